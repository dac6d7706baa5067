// A program started as a script that reads its output starts one ($(...), a pipe, a CI runner's log): its standard
// input, output and error and one more descriptor are pipes of the test's, whose other ends the test reads. A pipe
// ends when every process that holds its writing end has closed it, so one that is still open after the program
// ended shows that something the program left behind holds it. Header only.
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace SxTest {

// A pipe whose ends are closed on exec: a program started gets its end through the spawn's file actions only.
class Pipe {
public:
    Pipe() { (void)!::pipe2(ends_, O_CLOEXEC); }
    ~Pipe()
    {
        CloseReading();
        CloseWriting();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int Reading() const { return ends_[0]; }
    int Writing() const { return ends_[1]; }
    void CloseReading() { Close(ends_[0]); }
    void CloseWriting() { Close(ends_[1]); }

private:
    static void Close(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int ends_[2] = {-1, -1};
};

// What a pipe holds now, read without waiting, and whether it has ended. A pipe that is still open reads "would
// block" once it is empty.
struct Drained {
    std::string text;
    bool ended = false;
};
inline Drained DrainWithoutWaiting(int fd)
{
    Drained drained;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            drained.text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            drained.ended = true;
            return drained;
        } else if (errno != EINTR) {
            return drained;
        }
    }
}

class ScriptedProcess {
public:
    // Where the program is given its caller's other descriptor, as a shell's "5>" gives one.
    static constexpr int OtherDescriptor = 5;

    // Starts the program arguments[0] with the test's environment, less the variables named in `changes` and with
    // those given there as "NAME=value". The pipes' ends that are the program's are closed here at once.
    ScriptedProcess(std::vector<std::string> arguments, const std::vector<std::string>& changes)
    {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            bool changed = false;
            for (const std::string& change : changes)
                changed = changed || entry.rfind(change.substr(0, change.find('=')) + "=", 0) == 0;
            if (!changed)
                environment.push_back(entry);
        }
        for (const std::string& change : changes)
            if (change.find('=') != std::string::npos)
                environment.push_back(change);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input.Reading(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output.Writing(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors.Writing(), STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, other.Writing(), OtherDescriptor);
        if (::posix_spawn(&pid_, arguments[0].c_str(), &actions, nullptr, Pointers(arguments).data(),
                          Pointers(environment).data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        input.CloseReading();
        output.CloseWriting();
        errors.CloseWriting();
        other.CloseWriting();
    }
    ~ScriptedProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    ScriptedProcess(const ScriptedProcess&) = delete;
    ScriptedProcess& operator=(const ScriptedProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits for the end: the exit status, or -1 when it did not end by itself.
    int Wait()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Pipe input, output, errors, other;

private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    pid_t pid_ = -1;
};

// Waits until no process measures transform plans for the cache folder: the measuring lock is free. A program that
// has ended either handed the lock to a measuring child or never will.
inline void WaitForNoMeasuring(const std::string& cacheHome)
{
    const int fd = ::open((cacheHome + "/sonatrix/fftwf.wisdom.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

} // namespace SxTest
