#include "shell/startup/HandOverServer.h"

#include "platform/system/ByteOrder.h"
#include "shell/startup/HandOver.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Only a process of the same user may hand files over.
bool PeerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

// What a message that begins with `buffer` is: too long or malformed already, whole, or still coming.
enum class Message { Bad, Whole, Coming };
Message Examine(const std::string& buffer)
{
    if (buffer.size() < 4)
        return Message::Coming;
    const uint32_t size = SxSys::GetLe32(reinterpret_cast<const uint8_t*>(buffer.data()));
    if (size == 0 || size > kHandOverLimit || buffer.size() > 4 + uint64_t{size})
        return Message::Bad;
    return buffer.size() == 4 + uint64_t{size} ? Message::Whole : Message::Coming;
}

} // namespace

// One sender's connection: what it sent so far, the watch on its socket and the time it has to send the rest. The
// watch and the timer go later, not at once: the connection ends from their own signals.
struct HandOverServer::Connection {
    Connection(int fd, QObject* owner)
        : fd(fd), readable(new QSocketNotifier(fd, QSocketNotifier::Read, owner)), timer(new QTimer(owner))
    {
        timer->setSingleShot(true);
    }
    ~Connection()
    {
        readable->setEnabled(false);
        readable->deleteLater();
        timer->stop();
        timer->deleteLater();
        close(fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd;
    std::string buffer;
    QSocketNotifier* readable;
    QTimer* timer;
};

HandOverServer::HandOverServer(std::function<int(const std::string& text)> receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)), receiveMs_(kHandOverReceiveMs)
{
}

HandOverServer::~HandOverServer()
{
    Close();
}

bool HandOverServer::Listen(const QString& path)
{
    Close();
    const std::string name = path.toStdString();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket left by a copy that ended without removing it; anything else there stays, and the bind fails.
    struct stat left {};
    if (lstat(name.c_str(), &left) == 0 && S_ISSOCK(left.st_mode))
        unlink(name.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    // User-only before anyone may connect.
    if (chmod(name.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        unlink(name.c_str());
        return false;
    }
    listening_ = fd;
    path_ = name;
    incoming_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void HandOverServer::Close()
{
    connections_.clear();
    if (listening_ < 0)
        return;
    incoming_->setEnabled(false);
    incoming_->deleteLater();
    incoming_ = nullptr;
    close(listening_);
    listening_ = -1;
    unlink(path_.c_str());
    path_.clear();
}

void HandOverServer::Accept()
{
    for (;;) {
        const int fd = accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // none waits any more
        }
        auto connection = std::make_unique<Connection>(fd, this);
        if (!PeerIsThisUser(fd)) {
            ++dropped_;
            continue;
        }
        Connection* served = connection.get();
        // A sender that stalls is not waited for.
        connect(served->timer, &QTimer::timeout, this, [this, served] { Drop(served); });
        connect(served->readable, &QSocketNotifier::activated, this, [this, served] { Read(served); });
        served->timer->start(receiveMs_);
        connections_.push_back(std::move(connection));
        Read(served);
    }
}

void HandOverServer::Read(Connection* connection)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = recv(connection->fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest is still coming
        if (n <= 0) {
            Drop(connection); // the sender went before its message was whole
            return;
        }
        connection->buffer.append(chunk, static_cast<size_t>(n));
        const Message message = Examine(connection->buffer);
        if (message == Message::Bad) {
            Drop(connection);
            return;
        }
        if (message == Message::Whole)
            break;
    }
    // Complete: no more reading, no more timer. Opening the files may run event loops of their own, in which the
    // sender may go away and this server may close; the connection is no longer among those it serves.
    const std::unique_ptr<Connection> taken = Release(connection);
    ++accepted_;
    const int answer = receiver_(taken->buffer.substr(4));
    const char byte = static_cast<char>(answer);
    (void)send(taken->fd, &byte, 1, MSG_NOSIGNAL);
}

void HandOverServer::Drop(Connection* connection)
{
    if (Release(connection))
        ++dropped_;
}

std::unique_ptr<HandOverServer::Connection> HandOverServer::Release(Connection* connection)
{
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [connection](const auto& served) { return served.get() == connection; });
    if (found == connections_.end())
        return nullptr;
    std::unique_ptr<Connection> released = std::move(*found);
    connections_.erase(found);
    released->readable->setEnabled(false);
    released->timer->stop();
    return released;
}
