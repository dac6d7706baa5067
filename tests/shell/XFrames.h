// Windows on a real X server as a user sees them: their frames read from the X server (the client area's place and
// the frame extents the window manager set, with xwininfo and xprop), and a window manager (openbox) that the test
// starts, may stop for a while, as a busy machine does, and ends. Called from the test's main thread only.
#pragma once

#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace XFrames {

using namespace std::chrono_literals;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.left << ", " << r.top << ") " << r.width << " x " << r.height;
}

inline bool Overlap(const Rect& a, const Rect& b)
{
    return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
}

inline bool Inside(const Rect& r, const Rect& screen)
{
    return r.left >= screen.left && r.top >= screen.top && r.Right() <= screen.Right() && r.Bottom() <= screen.Bottom();
}

// A process of its own, ended (politely, then not) when the object goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Child()
    {
        if (Running()) {
            kill(pid_, SIGTERM);
            if (!WaitFor(3s))
                kill(pid_, SIGKILL);
        }
        if (pid_ > 0 && !ended_)
            waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int Pid() const { return pid_; }
    bool Running()
    {
        if (pid_ <= 0 || ended_)
            return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return !ended_;
    }
    // Whether it ended within the time.
    bool WaitFor(std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        return !Running();
    }
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// The first line a command prints; empty when it printed none or failed.
inline std::string FirstLine(const std::string& command)
{
    const std::string out = SxTest::Output(command + " 2>/dev/null");
    return out.substr(0, out.find('\n'));
}

// The number after `label` in the text.
inline std::optional<int> NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str() + at + label.size());
}

// Whether the window manager has framed the window (it set the frame extents).
inline bool Framed(const std::string& window)
{
    return FirstLine("xprop -id " + window + " _NET_FRAME_EXTENTS").find('=') != std::string::npos;
}

// The window's frame: its client area in root coordinates grown by the frame extents its window manager set.
inline std::optional<Rect> FrameOf(const std::string& window)
{
    const std::string info = SxTest::Output("xwininfo -id " + window + " 2>/dev/null");
    const auto x = NumberAfter(info, "Absolute upper-left X:"), y = NumberAfter(info, "Absolute upper-left Y:");
    const auto w = NumberAfter(info, "Width:"), h = NumberAfter(info, "Height:");
    if (!x || !y || !w || !h)
        return std::nullopt;
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::string extents = FirstLine("xprop -id " + window + " _NET_FRAME_EXTENTS");
    if (const size_t eq = extents.find('='); eq != std::string::npos)
        std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
    return Rect{*x - left, *y - top, *w + left + right, *h + top + bottom};
}

inline Rect Screen()
{
    const std::string info = SxTest::Output("xwininfo -root 2>/dev/null");
    return Rect{0, 0, NumberAfter(info, "Width:").value_or(0), NumberAfter(info, "Height:").value_or(0)};
}

// The X utilities the frames are read with, and the window manager; empty when all are installed, else the name of
// one that is missing.
inline std::string MissingTool()
{
    for (const char* tool : {"openbox", "xdotool", "xwininfo", "xprop"})
        if (!SxTest::HaveTool(tool))
            return tool;
    return {};
}

// openbox on the test's display, running once it has run its start-up command, which it does only after it has
// taken over the windows there are and is ready for new ones (at most a minute: it starts slowly on a busy machine).
// It also says it runs on the root window earlier, while a window mapped then may still be lost to it. Stop and
// Resume freeze and thaw it, as a window manager starved of the processor; it goes on before it is ended.
class WindowManager {
public:
    WindowManager()
        : ready_(SxTest::ScratchPath("openbox.ready")),
          process_({"openbox", "--startup", "touch " + SxTest::Quote(ready_)})
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(ready_) && process_.Running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(100ms);
    }
    ~WindowManager() { Resume(); }
    WindowManager(const WindowManager&) = delete;

    // Whether it ran its start-up command, so takes new windows.
    bool Ready() const { return std::filesystem::exists(ready_); }
    WindowManager& operator=(const WindowManager&) = delete;

    void Stop()
    {
        if (process_.Pid() > 0)
            kill(process_.Pid(), SIGSTOP);
    }
    void Resume()
    {
        if (process_.Pid() > 0)
            kill(process_.Pid(), SIGCONT);
    }

private:
    std::string ready_;
    Child process_;
};

} // namespace XFrames
