// The network module (TcpLink.h): Qt's TCP socket behind the program's TcpLink, built as a library of its own that the
// program loads at its first connection. It holds nothing else, so that it links Qt Network and the program does not.
#include "tools/net/TcpLink.h"

#include <QString>
#include <QTcpSocket>

#include <memory>
#include <utility>
#include <vector>

namespace {

TcpLink::Failure FailureOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return TcpLink::Failure::HostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
        return TcpLink::Failure::RemoteClosed;
    case QAbstractSocket::SocketTimeoutError:
        return TcpLink::Failure::TimedOut;
    default:
        return TcpLink::Failure::Other;
    }
}

class QtTcpLink final : public TcpLink {
public:
    QtTcpLink(Events events, int64_t readBuffer) : events_(std::move(events))
    {
        socket_.setReadBufferSize(readBuffer);
        connections_ = {
            QObject::connect(&socket_, &QAbstractSocket::hostFound, [this] { Tell(events_.HostFound); }),
            QObject::connect(&socket_, &QAbstractSocket::connected, [this] { Tell(events_.Connected); }),
            QObject::connect(&socket_, &QIODevice::readyRead, [this] { Tell(events_.ReadyRead); }),
            QObject::connect(&socket_, &QAbstractSocket::disconnected, [this] { Tell(events_.Disconnected); }),
            QObject::connect(&socket_, &QAbstractSocket::errorOccurred,
                             [this](QAbstractSocket::SocketError error) {
                                 if (events_.Failed)
                                     events_.Failed(FailureOf(error));
                             }),
        };
    }
    ~QtTcpLink() override { Abort(); }

    void Connect(const std::string& host, uint16_t port) override
    {
        socket_.connectToHost(QString::fromStdString(host), port);
    }
    int64_t Read(char* into, int64_t most) override { return socket_.read(into, most); }
    void Write(const char* bytes, int64_t size) override { socket_.write(bytes, size); }
    void Abort() override
    {
        // Dropping the connection reports its states; nobody listens any more.
        for (const QMetaObject::Connection& connection : connections_)
            QObject::disconnect(connection);
        socket_.abort();
    }

private:
    static void Tell(const std::function<void()>& event)
    {
        if (event)
            event();
    }

    Events events_;
    QTcpSocket socket_;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) TcpLink* SxMakeTcpLink(const TcpLink::Events* events,
                                                                         int64_t readBuffer)
{
    // The program owns the link from here on (TcpLink.cpp wraps it at once).
    return std::make_unique<QtTcpLink>(*events, readBuffer).release();
}
