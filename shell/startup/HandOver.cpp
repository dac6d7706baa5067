/*
 * Passes the file names of a later start to the copy already running. ForwardToRunningInstance
 * tries the lock first; only when another copy holds it does HandOverText build the text that
 * SendHandOver frames, writes and waits on for a one-byte answer. HandOverText and
 * ParseHandOverText are two ends of one quoting scheme and must change together. Both paths come
 * from RuntimeFolder, and an empty folder gives empty paths, which Acquire and SendHandOver treat
 * as failure.
 */
#include "shell/startup/HandOver.h"

#include "engine/File.h"
#include "engine/Switches.h"
#include "platform/system/ByteOrder.h"
#include "platform/system/PosixFile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A folder of this user that no one else can enter or write.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st;
    // lstat looks at the path itself, so a symbolic link fails S_ISDIR even when it leads to a
    // folder.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Closes a descriptor on every way out.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as waiting without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out again each round, so a signal that interrupts poll does not
        // lengthen the wait.
        const int n = poll(&p, 1, MillisecondsLeft(deadline));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

std::string HandOverText()
{
    std::string text;
    const auto& parameters = CommandLine();
    // IsFileParameter counts from 1 and the vector from 0: parameter 1 is parameters[0].
    for (int i = 1; i <= static_cast<int>(parameters.size()); ++i) {
        if (!IsFileParameter(i))
            continue;
        const char* name = parameters[i - 1].c_str();
        std::string path;
        if (!DoesFileExist(name) || !LongFullPathName(name, path))
            continue;
        text += '"';
        // A quote inside the path is doubled: /a"b goes out as "/a""b".
        for (char c : path) {
            text += c;
            if (c == '"')
                text += '"';
        }
        text += "\" ";
    }
    // Checked before the play switch is added, so a start with no file never yields a text holding
    // only " -play".
    if (text.empty())
        return {};
    if (FindSwitch("play", true))
        text += " -play";
    return text;
}

HandOverRequest ParseHandOverText(const char* data, size_t size)
{
    HandOverRequest request;
    const size_t length = data ? strnlen(data, size) : 0;
    const std::string_view text(data ? data : "", length);
    static constexpr std::string_view kPlay = " -play";
    // A quoted name that itself ends in -play does not match, since its closing quote comes after
    // it.
    request.Play = text.size() >= kPlay.size() && text.substr(text.size() - kPlay.size()) == kPlay;

    size_t pos = 0;
    while (pos < text.size() && text[pos] == '"') {
        std::string name;
        bool closed = false;
        // From "/a""b" the doubled quote adds one quote and moves on by two, giving /a"b; the next
        // single quote closes the name.
        for (++pos; pos < text.size();) {
            if (text[pos] != '"') {
                name += text[pos++];
            } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
                name += '"';
                pos += 2;
            } else {
                ++pos;
                closed = true;
                break;
            }
        }
        // A name without its closing quote was cut short: it is not taken.
        if (!closed || name.empty())
            break;
        // Only one blank is skipped. Before " -play" the sender leaves two, and the second ends
        // the outer loop.
        if (pos < text.size() && text[pos] == ' ')
            ++pos;
        // A relative name would be resolved against this process's current folder, not the
        // sender's; it is skipped and the loop goes on.
        if (name[0] == '/')
            request.Files.push_back(std::move(name));
    }
    return request;
}

std::string HandOverMessage(const std::string& text)
{
    std::string message(4, '\0');
    // The length counts the text and its zero byte but not its own four bytes: "abc" gives 4 in a
    // message of 8 bytes.
    SxSys::PutLe32(reinterpret_cast<uint8_t*>(message.data()), static_cast<uint32_t>(text.size() + 1));
    message += text;
    message += '\0';
    return message;
}

std::string RuntimeFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && IsPrivateFolder(runtime))
        return runtime;
    std::string folder = SxSys::SystemTempFolder() + "sonatrix-" + std::to_string(getuid());
    // EEXIST is no failure here: the folder usually remains from an earlier run.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made it first: use it only when it is ours and closed to others.
    return IsPrivateFolder(folder) ? folder : std::string();
}

std::string InstanceLockPath()
{
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/sonatrix.lock";
}

std::string InstanceSocketPath()
{
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/sonatrix.socket";
}

InstanceLock::~InstanceLock()
{
    Release();
}

InstanceLock::Result InstanceLock::Acquire(const std::string& path)
{
    // Any earlier lock goes first, so a second call neither leaks its descriptor nor keeps it when
    // this attempt fails.
    Release();
    if (path.empty())
        return Result::Failed;
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock held after this process ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return Result::Held;
    }
    // Saved before close, which may change errno.
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? Result::TakenByAnother : Result::Failed;
}

void InstanceLock::Release()
{
    if (fd_ >= 0) {
        // Closing drops the lock. The file stays: removing it could let two copies each lock a
        // different file at the same path.
        close(fd_);
        fd_ = -1;
    }
}

bool ForwardToRunningInstance(InstanceLock& lock)
{
    // Held and Failed both mean a normal start; when Held, the caller's object keeps the lock.
    if (lock.Acquire(InstanceLockPath()) != InstanceLock::Result::TakenByAnother)
        return false;
    if (CommandLine().empty() || FindSwitch("same", true) == 0)
        return false;
    const std::string text = HandOverText();
    if (text.empty())
        return false;
    return SendHandOver(InstanceSocketPath(), text);
}

bool SendHandOver(const std::string& socketPath, const std::string& text, int answerMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, and the text's own zero byte counts towards
    // the limit.
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path) || text.size() + 1 > kHandOverLimit)
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    Socket s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.Get() < 0 || connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;

    // One deadline covers the whole message, not each piece, to match the receiver's single timer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandOverReceiveMs);
    const std::string message = HandOverMessage(text);
    size_t sent = 0;
    while (sent < message.size()) {
        if (!WaitFor(s.Get(), POLLOUT, deadline))
            return false;
        // A send may take only part of the message, so the loop goes on from sent. MSG_NOSIGNAL
        // turns a vanished peer into an error instead of SIGPIPE.
        const ssize_t n = send(s.Get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            sent += static_cast<size_t>(n);
    }

    // The first copy answers once it has opened every file.
    const auto answerBy = Clock::now() + std::chrono::milliseconds(answerMs);
    for (;;) {
        if (!WaitFor(s.Get(), POLLIN, answerBy))
            return false;
        char answer = 0;
        const ssize_t n = recv(s.Get(), &answer, 1, MSG_DONTWAIT);
        if (n == 1)
            return answer == 1;
        // Zero bytes means the other side closed without answering, as it does when it drops a
        // message.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
}
