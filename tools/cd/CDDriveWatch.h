// Notices discs put into or taken out of the drive the CD reader window shows. Linux sends no message when a tray
// closes on a new disc, so a worker thread asks the drive about once a second whether a disc is ready, through a
// reader of its own (its own transport from the installed factory, the same drive index): a drive command may block
// for seconds and must never freeze the window, and no reader object is ever shared between two threads.
//
// The changed callback runs on the worker thread; the window posts it to itself. Every other call is made by the
// thread that owns the watch (the main thread). The destructor stops the worker and waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CDDriveWatch {
public:
    // Called with true when a disc became ready, false when the drive stopped reporting one.
    using Changed = std::function<void(bool ready)>;

    explicit CDDriveWatch(Changed changed, std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~CDDriveWatch();
    CDDriveWatch(const CDDriveWatch&) = delete;
    CDDriveWatch& operator=(const CDDriveWatch&) = delete;

    // Watches drive `index` of the transport kind from now on; `ready` is what the owner itself just found, so a
    // change is reported against it (a disc that comes or goes between the owner's test and the first poll counts).
    void Watch(int kind, unsigned index, bool ready);
    // Watches nothing until the next Watch.
    void Forget();
    // The owner learnt the drive's state itself (it read or cleared the disc): later changes count from it.
    void SetReady(bool ready);

    // Holds the polls while the owner works the drive hard (saving tracks), so no test command lands between its
    // reads; polls go on when the last hold ends.
    class Hold {
    public:
        explicit Hold(CDDriveWatch* watch);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CDDriveWatch* watch_;
    };

private:
    struct Target {
        int kind = 0; // 0: no drive
        unsigned index = 0;
        int generation = 0; // moves on with every Watch and Forget, so the worker reopens its drive
    };

    void Run();

    Changed changed_;
    std::chrono::milliseconds period_;
    std::mutex lock_;
    std::condition_variable wake_;
    Target target_;
    bool ready_ = false;
    int stamp_ = 0; // moves on whenever the owner states the drive's state: a poll begun before it is stale
    int holds_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};
