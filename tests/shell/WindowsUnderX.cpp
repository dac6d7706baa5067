// The program itself under a real X server with a window manager (openbox under xvfb-run, or the one
// SX_WINDOW_MANAGER names): at a first start, whose question about the default settings is answered either way, and at
// the starts after it, the main window and the control window are inside the screen, title bars and all, side by side
// and not maximised; the next start puts them where the one before left them. The frames are read from the X server
// (the client area's place and the frame extents the window manager set), as a user sees them.
#include "XFrames.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace XFrames;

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

struct Frames {
    Rect main, control;
};

// Where the program puts both windows at a start, whatever came before: whole on the screen and apart.
bool PlacedApart(const Frames& frames)
{
    const Rect screen = Screen();
    return Inside(frames.main, screen) && Inside(frames.control, screen) && !Overlap(frames.main, frames.control);
}

// Both windows' frames once they have stopped moving (the same for half a second) where the program puts them. A
// placement finished without a frame that is slow to come (a busy window manager's) is finished again when the
// frame comes, which may be after a still half second: frames that hold still elsewhere are waited past until the
// deadline, and are then what is returned (for the checks to show).
std::optional<Frames> SettledFrames(const std::string& main, const std::string& control)
{
    std::optional<Frames> last, still;
    int same = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        const auto m = FrameOf(main), c = FrameOf(control);
        if (m && c) {
            const Frames now{*m, *c};
            same = last && last->main == now.main && last->control == now.control ? same + 1 : 0;
            last = now;
            if (same >= 5) {
                still = now;
                if (PlacedApart(now))
                    return now;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return still;
}

// What the user does with the main window before closing the program.
enum class Move { Nothing, HalfOffTheScreen, UnderTheControlWindow };

// The window manager's maximised states of the window, as _NET_WM_STATE lists them; empty when it has none.
std::string MaximisedStates(const std::string& window)
{
    const std::string states = FirstLine("xprop -id " + window + " _NET_WM_STATE");
    std::string found;
    for (const char* state : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
        if (states.find(state) != std::string::npos)
            found += std::string(found.empty() ? "" : " ") + state;
    return found;
}

// Asks for the main window's frame to go half off the screen's right edge, or over the control window's left half,
// as a program or a user's move does, and waits until the window manager has taken the request: done, or refused
// (which leaves the frame where it was), it is taken before the probe window mapped after it.
void MoveMain(const std::string& main, const Frames& frames, Move move)
{
    const Rect screen = Screen();
    const Rect m = frames.main, c = frames.control;
    const int left = move == Move::HalfOffTheScreen ? screen.Right() - m.width / 2 : c.left - m.width / 2;
    const int top = move == Move::HalfOffTheScreen ? m.top : m.top + 20;
    SxTest::Shell("xdotool windowmove " + main + " " + std::to_string(left) + " " + std::to_string(top));
    EXPECT_TRUE(WindowManager::FramesAProbe(std::chrono::steady_clock::now() + 60s)) << "the window manager goes on";
}

class WindowsUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        if (const std::string missing = MissingTool(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("SONATRIX_AUDIO", "null", 1);
        if (!manager_)
            manager_.emplace();
        if (!manager_->Ready())
            GTEST_SKIP() << ManagerName() << " did not start on the display, or framed no window";
    }
    // One window manager serves the whole suite: the desktops' managers take many seconds to start, and one started
    // on a display another has just left may not take it over.
    static void TearDownTestSuite() { manager_.reset(); }

    // Starts the program, answers the first start's question when asked to (是 with Return, 否 with Tab and space),
    // reads both frames, maximises the control window when asked to (a double click on its title bar), closes the
    // program as a user does (Alt+F4 on the main window) and checks that it ended well.
    std::optional<Frames> Start(bool answerQuestion, bool yes = true, bool maximiseControl = false,
                                Move move = Move::Nothing)
    {
        Child program({SX_PROGRAM, "-nosplash"});
        EXPECT_GT(program.Pid(), 0);
        if (answerQuestion) {
            const std::string question = WaitForWindow(program.Pid(), "错误");
            EXPECT_FALSE(question.empty()) << "the first start asks about the default settings";
            SxTest::Shell("xdotool windowactivate --sync " + question + " key --clearmodifiers " +
                          (yes ? "Return" : "Tab space"));
        }
        const std::string main = WaitForWindow(program.Pid(), "Sonatrix");
        const std::string control = WaitForWindow(program.Pid(), "控制器");
        EXPECT_FALSE(main.empty());
        EXPECT_FALSE(control.empty());
        std::optional<Frames> frames;
        if (!main.empty() && !control.empty())
            frames = SettledFrames(main, control);
        if (frames) {
            const std::string m = MaximisedStates(main), c = MaximisedStates(control);
            maximised_ = (m.empty() ? "" : "the main window: " + m) + (c.empty() ? "" : " the control window: " + c);
        }
        if (const char* folder = std::getenv("SX_SHOT_DIR"))
            SxTest::Shell(std::string("import -window root '") + folder + "/windows-start-" +
                          std::to_string(++starts_) + ".png'");
        if (frames && maximiseControl) {
            const Rect c = frames->control;
            SxTest::Shell("xdotool mousemove " + std::to_string(c.left + c.width / 2) + " " +
                          std::to_string(c.top + 8) + " click --repeat 2 --delay 80 1");
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (FirstLine("xprop -id " + control + " _NET_WM_STATE").find("MAXIMIZED_VERT") == std::string::npos &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(100ms);
            EXPECT_NE(FirstLine("xprop -id " + control + " _NET_WM_STATE").find("MAXIMIZED_VERT"), std::string::npos)
                << "the control window is maximised";
        }
        if (frames && move != Move::Nothing)
            MoveMain(main, *frames, move);
        SxTest::Shell("xdotool windowactivate --sync " + main + " key --clearmodifiers alt+F4");
        EXPECT_TRUE(program.WaitFor(60s)) << "the program closes";
        EXPECT_TRUE(WIFEXITED(program.Status()) && WEXITSTATUS(program.Status()) == 0);
        return frames;
    }

    static inline std::optional<WindowManager> manager_;
    int starts_ = 0;
    std::string maximised_; // the maximised states both windows had at the last start, once settled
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

namespace {

// The rectangle as the settings store keeps it, "(left, top)-(right, bottom)".
std::string StoredRect(int left, int top, int right, int bottom)
{
    return "(" + std::to_string(left) + ", " + std::to_string(top) + ")-(" + std::to_string(right) + ", " +
           std::to_string(bottom) + ")";
}

// Writes the main window's and the control window's stored places into the settings store, as a run would leave them.
bool StorePlaces(const std::string& store, const std::string& main, const std::string& control)
{
    const auto text = [](const std::string& t) { return "CAST('" + t + "' || char(0) AS BLOB)"; };
    const std::string sql =
        "UPDATE vals SET data = " + text(main) +
        " WHERE name = 'MainWindowLocation'; UPDATE vals SET data = " + text(control) +
        " WHERE name = 'Location' AND key IN (SELECT c.id FROM keys c JOIN keys o ON o.parent = c.parent "
        "WHERE c.name = 'Control' AND o.name = 'Options');";
    const std::string script = store + ".sql";
    std::ofstream(script) << sql;
    return SxTest::Shell("sqlite3 " + SxTest::Quote(store) + " < " + SxTest::Quote(script));
}

} // namespace

// Whatever was answered or stored, each start shows both windows whole on the screen (title bars and all) and apart,
// and a start without a usable stored place puts the main window where 是 puts it: at the screen's top-left corner.
TEST_F(WindowsUnderX, EveryStartPlacesBothWindowsWholeOnTheScreen)
{
    if (!SxTest::HaveTool("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    const Rect screen = Screen();
    ASSERT_GT(screen.width, 0);
    enum class Before { Nothing, NoAndMaximisedControl, YesThenStoredBeyondTheScreen };
    struct Case {
        const char* what;
        Before before;
        bool answerNo; // the start checked answers the first start's question 否
    } cases[] = {
        {"the first start answered 否", Before::Nothing, true},
        {"a start after a run that ended with the control window maximised", Before::NoAndMaximisedControl, true},
        {"stored places beyond the screen and as large as the screen", Before::YesThenStoredBeyondTheScreen, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string store = SxTest::ScratchPath("placement-" + std::to_string(++run) + ".db");
        setenv("SONATRIX_REGISTRY", store.c_str(), 1);
        if (c.before == Before::NoAndMaximisedControl) {
            ASSERT_TRUE(Start(true, false, true));
        }
        if (c.before == Before::YesThenStoredBeyondTheScreen) {
            ASSERT_TRUE(Start(true, true));
            // The main window's client area the size of the screen (its frame beyond it), the control window a few
            // pixels over the right edge.
            ASSERT_TRUE(StorePlaces(store, StoredRect(0, 0, screen.width, screen.height),
                                    StoredRect(screen.width - 210, 0, screen.width + 7, 500)));
        }
        const std::optional<Frames> frames = Start(c.answerNo, false);
        ASSERT_TRUE(frames) << "both windows shown and settled";
        for (const Rect& r : {frames->main, frames->control})
            EXPECT_TRUE(Inside(r, screen)) << r << " on a screen of " << screen;
        EXPECT_FALSE(Overlap(frames->main, frames->control)) << frames->main << " and " << frames->control;
        EXPECT_EQ(frames->main.left, screen.left) << frames->main;
        EXPECT_EQ(frames->main.top, screen.top) << frames->main;
    }
    unsetenv("SONATRIX_REGISTRY");
}

namespace {

struct PlacedStart {
    const char* name; // the case's name in the test's name
    bool yes;         // the first start's answer
    Move move;        // what the run before the start checked did; nothing: the first start is the one checked
};

void PrintTo(const PlacedStart& start, std::ostream* out)
{
    *out << start.name;
}

class StartsUnderX : public WindowsUnderX, public ::testing::WithParamInterface<PlacedStart> {};

} // namespace

// Whoever the window manager is and whatever the start follows (a first start answered either way; a restart after
// the main window was moved half off the screen, or partly under the control window), both windows come up whole on
// the screen, side by side, of a usable size, and neither maximised: the program never asks for that at a start, and a
// manager that maximises a window mapped as large as its work area must not be given one.
TEST_P(StartsUnderX, ShowBothWindowsWholeAndSideBySide)
{
    const Rect screen = Screen();
    ASSERT_GT(screen.width, 0);
    const PlacedStart& c = GetParam();
    setenv("SONATRIX_REGISTRY", SxTest::ScratchPath("places.db").c_str(), 1);
    std::optional<Frames> frames = Start(true, c.yes, false, c.move);
    if (c.move != Move::Nothing)
        frames = Start(false);
    unsetenv("SONATRIX_REGISTRY");
    ASSERT_TRUE(frames) << "both windows shown and settled";
    for (const Rect& r : {frames->main, frames->control})
        EXPECT_TRUE(Inside(r, screen)) << r << " on a screen of " << screen;
    EXPECT_FALSE(Overlap(frames->main, frames->control)) << frames->main << " and " << frames->control;
    // Beside each other: the control window right of the main window or below it, as its layouts put it.
    EXPECT_TRUE(frames->control.left >= frames->main.Right() || frames->control.top >= frames->main.Bottom())
        << frames->main << " and " << frames->control;
    // Usable: the main window at least half the screen each way, the control window its layout's width and more
    // than half the screen high.
    EXPECT_GE(frames->main.width, screen.width / 2) << frames->main;
    EXPECT_GE(frames->main.height, screen.height / 2) << frames->main;
    EXPECT_GE(frames->control.width, 217) << frames->control;
    EXPECT_GE(frames->control.height, screen.height / 2) << frames->control;
    EXPECT_EQ(maximised_, "") << "a window left maximised by " << ManagerName();
}

INSTANTIATE_TEST_SUITE_P(Starts, StartsUnderX,
                         ::testing::Values(PlacedStart{"FirstAnsweredYes", true, Move::Nothing},
                                           PlacedStart{"FirstAnsweredNo", false, Move::Nothing},
                                           PlacedStart{"AfterMainHalfOffTheScreen", true, Move::HalfOffTheScreen},
                                           PlacedStart{"AfterMainUnderTheControlWindow", true,
                                                       Move::UnderTheControlWindow}),
                         [](const ::testing::TestParamInfo<PlacedStart>& info) { return info.param.name; });
