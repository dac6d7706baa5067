// One TCP connection of an HTTP exchange. Qt's socket stands behind it in a module of the program's own
// (libsonatrix-net.so beside the program, NetModule.cpp) that is loaded at the first connection: Qt Network and the
// libraries it brings load then, not when the program starts, so a start, an editing session or a command-line batch
// that never connects does without them. Without the module there is no connection, which is said once on the
// standard error stream.
//
// Main thread: the events come from the event loop of the thread that made the link; none comes after Abort.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TcpLink {
public:
    enum class Failure {
        HostNotFound, // the name could not be looked up
        RemoteClosed, // the server closed the connection
        TimedOut,
        Other, // refused, unreachable, and the rest
    };
    struct Events {
        std::function<void()> HostFound; // the name is looked up; connecting
        std::function<void()> Connected;
        std::function<void()> ReadyRead;
        std::function<void()> Disconnected;
        std::function<void(Failure)> Failed;
    };

    virtual ~TcpLink() = default;
    // Looks the host up and connects, in the event loop.
    virtual void Connect(const std::string& host, uint16_t port) = 0;
    // Up to `most` bytes of what has arrived; 0 when nothing is there, negative after a failure.
    virtual int64_t Read(char* into, int64_t most) = 0;
    virtual void Write(const char* bytes, int64_t size) = 0;
    // Drops the connection at once; no event comes after.
    virtual void Abort() = 0;
};

// A link whose events go to `events`, keeping at most `readBuffer` bytes of unread data (the rest waits in the
// network); null when the network module cannot be loaded.
std::unique_ptr<TcpLink> MakeTcpLink(TcpLink::Events events, int64_t readBuffer);

// Whether the network module is loaded, without loading it.
bool NetworkLoaded();
// Before the first link: the module to load instead of the program's own (a test names one that is not there).
void UseNetworkModule(const std::string& path);
