// The program itself under a real X server with a window manager (openbox under xvfb-run): at a first start, whose
// question about the default settings is answered Yes, and at the starts after it, the main window and the control
// window are inside the screen, title bars and all, and do not overlap; the next start puts them where the one
// before left them. The frames are read from the X server (the client area's place and the frame extents the window
// manager set), as a user sees them.
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.left << ", " << r.top << ") " << r.width << " x " << r.height;
}

bool Overlap(const Rect& a, const Rect& b)
{
    return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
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
std::string FirstLine(const std::string& command)
{
    const std::string out = SxTest::Output(command + " 2>/dev/null");
    return out.substr(0, out.find('\n'));
}

// The viewable top-level window of the process with exactly that title; empty when there is none (yet). The titles
// are compared here, whatever the locale the search tool would match them in.
std::string WindowOf(int pid, const std::string& title)
{
    std::istringstream ids(
        SxTest::Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " '' 2>/dev/null"));
    for (std::string id; ids >> id;)
        if (FirstLine("xdotool getwindowname " + id) == title)
            return id;
    return {};
}

// Waits for the window (at most two minutes: the program starts slowly on a machine busier than its processors).
std::string WaitForWindow(int pid, const std::string& title)
{
    const auto until = std::chrono::steady_clock::now() + 120s;
    std::string id;
    while ((id = WindowOf(pid, title)).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    return id;
}

// The number after `label` in the text.
std::optional<int> NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str() + at + label.size());
}

// The window's frame: its client area in root coordinates grown by the frame extents its window manager set.
std::optional<Rect> FrameOf(const std::string& window)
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

Rect Screen()
{
    const std::string info = SxTest::Output("xwininfo -root 2>/dev/null");
    return Rect{0, 0, NumberAfter(info, "Width:").value_or(0), NumberAfter(info, "Height:").value_or(0)};
}

struct Frames {
    Rect main, control;
};

// Both windows' frames once they stopped moving (the same for half a second).
std::optional<Frames> SettledFrames(const std::string& main, const std::string& control)
{
    std::optional<Frames> last;
    int same = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        const auto m = FrameOf(main), c = FrameOf(control);
        if (m && c) {
            const Frames now{*m, *c};
            same = last && last->main == now.main && last->control == now.control ? same + 1 : 0;
            last = now;
            if (same >= 5)
                return last;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

class WindowsUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        for (const char* tool : {"openbox", "xdotool", "xwininfo", "xprop"})
            if (!SxTest::HaveTool(tool))
                GTEST_SKIP() << tool << " is not installed";
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("SONATRIX_AUDIO", "null", 1);
        manager_.emplace(std::vector<std::string>{"openbox"});
        // The window manager runs once it has said so on the root window.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (FirstLine("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(100ms);
    }

    // Starts the program, answers the first start's question when asked to, reads both frames, closes the program
    // as a user does (Alt+F4 on the main window) and checks that it ended well.
    std::optional<Frames> Start(bool answerQuestion)
    {
        Child program({SX_PROGRAM, "-nosplash"});
        EXPECT_GT(program.Pid(), 0);
        if (answerQuestion) {
            const std::string question = WaitForWindow(program.Pid(), "错误");
            EXPECT_FALSE(question.empty()) << "the first start asks about the default settings";
            SxTest::Shell("xdotool windowactivate --sync " + question + " key --clearmodifiers Return");
        }
        const std::string main = WaitForWindow(program.Pid(), "Sonatrix");
        const std::string control = WaitForWindow(program.Pid(), "控制器");
        EXPECT_FALSE(main.empty());
        EXPECT_FALSE(control.empty());
        std::optional<Frames> frames;
        if (!main.empty() && !control.empty())
            frames = SettledFrames(main, control);
        if (const char* folder = std::getenv("SX_SHOT_DIR"))
            SxTest::Shell(std::string("import -window root '") + folder + "/windows-start-" +
                          std::to_string(++starts_) + ".png'");
        SxTest::Shell("xdotool windowactivate --sync " + main + " key --clearmodifiers alt+F4");
        EXPECT_TRUE(program.WaitFor(60s)) << "the program closes";
        EXPECT_TRUE(WIFEXITED(program.Status()) && WEXITSTATUS(program.Status()) == 0);
        return frames;
    }

    std::optional<Child> manager_;
    int starts_ = 0;
};

} // namespace

TEST_F(WindowsUnderX, BothWindowsStartOnTheScreenAndApartAtTheFirstStartAndTheNext)
{
    const Rect screen = Screen();
    ASSERT_GT(screen.width, 0);
    std::vector<Frames> starts;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "a later start");
        const std::optional<Frames> frames = Start(start == 0);
        ASSERT_TRUE(frames) << "both windows shown and settled";
        for (const Rect& r : {frames->main, frames->control}) {
            EXPECT_GE(r.left, screen.left) << r;
            EXPECT_GE(r.top, screen.top) << r << ": the title bar is on the screen";
            EXPECT_LE(r.Right(), screen.Right()) << r;
            EXPECT_LE(r.Bottom(), screen.Bottom()) << r;
        }
        EXPECT_FALSE(Overlap(frames->main, frames->control)) << frames->main << " and " << frames->control;
        starts.push_back(*frames);
    }
    // Each start puts them where the one before left them.
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i].main, starts[i - 1].main);
        EXPECT_EQ(starts[i].control, starts[i - 1].control);
    }
}
