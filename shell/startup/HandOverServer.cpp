#include "shell/startup/HandOverServer.h"

#include "platform/system/ByteOrder.h"
#include "shell/startup/HandOver.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only a process of the same user may hand files over.
bool PeerIsThisUser(QLocalSocket* socket)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

const char* const kBufferProperty = "sxHandOverBuffer";

} // namespace

HandOverServer::HandOverServer(std::function<int(const std::string& text)> receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)), server_(new QLocalServer(this)), receiveMs_(kHandOverReceiveMs)
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::Connection);
}

HandOverServer::~HandOverServer()
{
    Close();
}

bool HandOverServer::Listen(const QString& path)
{
    if (path.isEmpty())
        return false;
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

void HandOverServer::Close()
{
    if (server_->isListening()) {
        const QString path = server_->fullServerName();
        server_->close();
        QLocalServer::removeServer(path);
    }
}

void HandOverServer::Connection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsThisUser(socket)) {
            Drop(socket);
            continue;
        }
        // A sender that stalls is not waited for.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] { Drop(socket); });
        timer->start(receiveMs_);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        Read(socket);
    }
}

void HandOverServer::Read(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() >= 4) {
        const uint32_t size = SxSys::GetLe32(reinterpret_cast<const uint8_t*>(buffer.constData()));
        if (size == 0 || size > kHandOverLimit || static_cast<uint64_t>(buffer.size()) > 4 + uint64_t{size}) {
            Drop(socket);
            return;
        }
        if (static_cast<uint64_t>(buffer.size()) == 4 + uint64_t{size}) {
            // Complete: no more reading, no more timer.
            socket->disconnect(this);
            for (QTimer* timer : socket->findChildren<QTimer*>())
                timer->stop();
            socket->setProperty(kBufferProperty, QVariant());
            ++accepted_;
            // Opening the files may run event loops of their own, in which the sender may go away.
            QPointer<QLocalSocket> alive(socket);
            const int answer = receiver_(std::string(buffer.constData() + 4, size));
            const char byte = static_cast<char>(answer);
            if (alive && socket->state() == QLocalSocket::ConnectedState) {
                socket->write(&byte, 1);
                socket->flush();
                socket->disconnectFromServer();
            }
            return;
        }
    }
    socket->setProperty(kBufferProperty, buffer);
}

void HandOverServer::Drop(QLocalSocket* socket)
{
    ++dropped_;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
