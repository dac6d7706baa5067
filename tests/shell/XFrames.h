// Windows on a real X server as a user sees them: their frames read from the X server (the client area's place and
// the frame extents the window manager set, with xwininfo and xprop), and a window manager (openbox, or the one
// SX_WINDOW_MANAGER names) that the test starts, may stop for a while, as a busy machine does, and ends. Called from
// the test's main thread only.
#pragma once

#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
    // With a group of its own, the signals reach what it starts too (a window manager under its own message bus).
    explicit Child(const std::vector<std::string>& arguments, bool ownGroup = false) : group_(ownGroup)
    {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (group_) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (posix_spawnp(&pid_, argv[0], nullptr, &attributes, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~Child()
    {
        if (Running()) {
            Signal(SIGTERM);
            if (!WaitFor(3s))
                Signal(SIGKILL);
        }
        if (pid_ > 0 && !ended_)
            waitpid(pid_, nullptr, 0);
        if (group_ && pid_ > 0)
            kill(-pid_, SIGKILL); // what it started and left behind
    }
    // To the process, or to its whole group when it has one.
    void Signal(int signal)
    {
        if (pid_ > 0)
            kill(group_ ? -pid_ : pid_, signal);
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
    bool group_ = false;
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

// The window manager's windows, bottom to top as the X server stacks them: each by the frame the manager put it in
// (its ancestor among the root window's children). The manager's own list (_NET_CLIENT_LIST_STACKING) names the
// windows it manages, but is not their stacking under every manager: fluxbox keeps it in the order they were mapped,
// whatever layer each is in.
inline std::vector<unsigned long> Stacking()
{
    std::istringstream said(SxTest::Output("xprop -root -notype _NET_CLIENT_LIST_STACKING 2>/dev/null"));
    std::vector<unsigned long> ids;
    for (std::string word; said >> word;)
        if (word.rfind("0x", 0) == 0)
            ids.push_back(std::strtoul(word.c_str(), nullptr, 16));
    // The tree lists the root's children top first, each followed by its descendants, indented deeper.
    std::istringstream tree(SxTest::Output("xwininfo -root -tree 2>/dev/null"));
    std::map<unsigned long, int> frameFromTop;
    size_t topIndent = std::string::npos;
    int frames = 0;
    for (std::string line; std::getline(tree, line);) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, 2, "0x") != 0)
            continue;
        if (topIndent == std::string::npos)
            topIndent = at;
        if (at == topIndent)
            ++frames;
        frameFromTop[std::strtoul(line.c_str() + at, nullptr, 16)] = frames;
    }
    std::erase_if(ids, [&](unsigned long id) { return !frameFromTop.count(id); });
    std::stable_sort(ids.begin(), ids.end(),
                     [&](unsigned long a, unsigned long b) { return frameFromTop[a] > frameFromTop[b]; });
    return ids;
}

inline Rect Screen()
{
    const std::string info = SxTest::Output("xwininfo -root 2>/dev/null");
    return Rect{0, 0, NumberAfter(info, "Width:").value_or(0), NumberAfter(info, "Height:").value_or(0)};
}

// The window manager the test runs under: SX_WINDOW_MANAGER names it (openbox, xfwm4, metacity, mutter, kwin_x11,
// icewm or fluxbox), openbox when it is unset.
inline std::string ManagerName()
{
    const char* name = std::getenv("SX_WINDOW_MANAGER");
    return name && *name ? name : "openbox";
}

// The X utilities the frames are read with, and the window manager; empty when all are installed, else the name of
// one that is missing.
inline std::string MissingTool()
{
    std::vector<std::string> tools = {ManagerName(), "xdotool", "xwininfo", "xprop", "xmessage"};
    if (ManagerName() != "openbox" && ManagerName() != "icewm" && ManagerName() != "fluxbox")
        tools.push_back("dbus-run-session");
    for (const std::string& tool : tools)
        if (!SxTest::HaveTool(tool))
            return tool;
    return {};
}

// The manager the root window names as the one that runs (_NET_SUPPORTING_WM_CHECK and its _NET_WM_NAME); empty
// while none does.
inline std::string RunningManager()
{
    const std::string check = FirstLine("xprop -root -notype _NET_SUPPORTING_WM_CHECK");
    const size_t hash = check.find('#');
    if (hash == std::string::npos)
        return {};
    const std::string name = FirstLine("xprop -notype -id " + check.substr(hash + 1) + " _NET_WM_NAME");
    const size_t quote = name.find('"');
    return quote == std::string::npos ? std::string() : name.substr(quote + 1, name.rfind('"') - quote - 1);
}

// A window manager on the test's display (ManagerName()), ready once it frames a new window: at most two minutes, as
// the desktops' managers start slowly on a busy machine. openbox says so by running its start-up command, which it
// does only after it has taken over the windows there are; the others by framing a window of the test's own. A
// manager may say it runs on the root window earlier, while a window mapped then may still be lost to it. Stop and
// Resume freeze and thaw it, as a manager starved of the processor; it goes on before it is ended.
class WindowManager {
public:
    WindowManager() : ready_(SxTest::ScratchPath(ManagerName() + ".ready")), process_(Command(), true)
    {
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (!Ready() && process_.Running() && std::chrono::steady_clock::now() < until) {
            if (ManagerName() != "openbox" && !RunningManager().empty() && FramesAProbe(until))
                std::ofstream(ready_).put('\n');
            else
                std::this_thread::sleep_for(100ms);
        }
    }
    ~WindowManager() { Resume(); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it takes new windows.
    bool Ready() const { return std::filesystem::exists(ready_); }

    void Stop() { process_.Signal(SIGSTOP); }
    void Resume() { process_.Signal(SIGCONT); }

    // Whether a window mapped now is framed before the time is up. A manager takes the requests made to it in turn:
    // once it has framed the probe, it has done what it does with every request made before (a move it may refuse).
    static bool FramesAProbe(std::chrono::steady_clock::time_point until)
    {
        const std::string title = "sx-probe-" + std::to_string(getpid());
        Child probe({"xmessage", "-title", title, "-geometry", "+0+0", "probe"});
        std::string id;
        while (probe.Running() && std::chrono::steady_clock::now() < until) {
            if (id.empty())
                id = FirstLine("xdotool search --name '^" + title + "$'");
            if (!id.empty() && Framed(id))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    // The desktops' managers read their settings over a session message bus, which a test has none of: each gets
    // one of its own. xfwm4 draws without its compositor, as on a machine without one.
    std::vector<std::string> Command() const
    {
        const std::string name = ManagerName();
        if (name == "openbox")
            return {"openbox", "--startup", "touch " + SxTest::Quote(ready_)};
        if (name == "fluxbox")
            return {name, "-rc", FluxboxSettings()};
        if (name == "icewm")
            return {name};
        std::vector<std::string> command = {"dbus-run-session", "--", name};
        if (name == "xfwm4")
            command.push_back("--compositor=off");
        else if (name == "mutter")
            command.push_back("--x11");
        return command;
    }

    // fluxbox's settings, in the test's own home. Its style's wallpaper is set by a helper that, lacking an image
    // program, shows a message box of its own at a random moment of the test, taking the activation from the
    // program's windows; the overlay's "unset" keeps fluxbox from calling the helper. Without its folder in the home,
    // fluxbox makes one from its defaults and writes them over the settings it was given.
    static std::string FluxboxSettings()
    {
        const char* home = std::getenv("HOME");
        const std::string folder = std::string(home ? home : ".") + "/.fluxbox";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/overlay") << "background: unset\n";
        std::ofstream(folder + "/init") << "session.configVersion: 13\nsession.styleOverlay: " << folder
                                        << "/overlay\n";
        return folder + "/init";
    }

    std::string ready_;
    Child process_;
};

} // namespace XFrames
