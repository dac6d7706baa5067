// The main window and the control window under a window manager that frames them late, as one starved of the
// processor on a busy machine does: openbox, started by the test on its own X server, is stopped while the windows
// are shown and goes on only once the program has waited for their frames in vain. Whenever the frames come, the
// control window ends up beside the main window as its layout says, and a later start puts both where the start
// before left them, and a dialog opened over the main window is centred on it, whatever frame Qt last heard of. The
// frames are read from the X server, as a user sees them.
#include "ShellFixtures.h"
#include "XFrames.h"
#include "components/Action.h"
#include "platform/registry/Registry.h"
#include "shell/WindowFrames.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace {

using XFrames::Framed;
using XFrames::FrameOf;
using XFrames::Inside;
using XFrames::MissingTool;
using XFrames::Overlap;
using XFrames::Rect;
using XFrames::Screen;
using XFrames::WindowManager;

struct Frames {
    Rect main, control;
    bool operator==(const Frames&) const = default;
};

bool Same(const QRect& frame, const Rect& r)
{
    return frame.left() == r.left && frame.top() == r.top && frame.width() == r.width && frame.height() == r.height;
}

std::ostream& operator<<(std::ostream& out, const Frames& f)
{
    return out << "main " << f.main << ", control " << f.control;
}

// The two windows of one start of the program, on a clocked device.
struct Start {
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend{clock, SxAudio::ClockedOptions{}};
    SxAudio::SteppedTicker* ticker = nullptr; // owned by the device
    StartupRequest requests;
    ScriptedMessageSink messages;
    std::unique_ptr<TMainForm> form;

    // Builds and shows the main window, answering the question about the default settings (which a first start
    // asks) with `answer`. With a window manager to stall, it is stopped before the windows are shown and goes on
    // once both have waited for their frames in vain; `duringStall` runs before it goes on.
    Start(TModalResult answer, WindowManager* stalled, const std::function<void(TMainForm&)>& duringStall = {})
    {
        messages.DefaultAnswer = answer;
        ControlEnvironment environment = ShellTest::SteppedEnvironment(backend, ticker);
        if (stalled)
            stalled->Stop();
        form = std::make_unique<TMainForm>(requests, &environment);
        form->show();
        if (stalled) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return FrameKnown(form.get()) && FrameKnown(form->Control()); }, 120000))
                << "both windows are shown and have waited for their frames";
            EXPECT_TRUE(FrameToCome(form.get()) && FrameToCome(form->Control())) << "the window manager stood still";
            if (duringStall)
                duringStall(*form);
            stalled->Resume();
        }
    }

    // Closes the main window as the user does, which stores where both windows are, once the program's own frames
    // are those the X server has: the window manager's last word on a frame can reach the program a moment after the
    // server shows it, and a close between the two stores the frame before.
    void Close()
    {
        FramesOnce([this](const Frames& f) {
            return Same(form->frameGeometry(), f.main) && Same(form->Control()->frameGeometry(), f.control);
        });
        EXPECT_TRUE(form->close());
        form.reset();
    }

    // Both frames as the X server has them, once the window manager has framed both windows and they are as
    // `wanted` says (at most two minutes: the window manager and the program are slow on a busy machine); else the
    // last ones read.
    Frames FramesOnce(const std::function<bool(const Frames&)>& wanted)
    {
        const std::string main = std::to_string(form->winId());
        const std::string control = std::to_string(form->Control()->winId());
        Frames last;
        // The X server is asked ten times a second at most; the program goes on between.
        QElapsedTimer paced;
        auto read = [&] {
            if (paced.isValid() && paced.elapsed() < 100)
                return false;
            paced.start();
            if (!Framed(main) || !Framed(control))
                return false;
            const std::optional<Rect> m = FrameOf(main), c = FrameOf(control);
            if (!m || !c)
                return false;
            last = Frames{*m, *c};
            return wanted(last);
        };
        EXPECT_TRUE(QTest::qWaitFor(read, 120000)) << last;
        return last;
    }
};

// The control window just right of the main window, as high and top-aligned (the vertical layout).
bool Beside(const Frames& f)
{
    return f.control.left == f.main.Right() && f.control.top == f.main.top && f.control.height == f.main.height;
}

// The control window just below the main window, as wide and left-aligned (the horizontal layout).
bool Below(const Frames& f)
{
    return f.control.top == f.main.Bottom() && f.control.left == f.main.left && f.control.width == f.main.width;
}

class LateFramesUnderX : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !MissingTool().empty())
            return;
        manager = std::make_unique<WindowManager>();
        // A window of the test's own is framed: the window manager serves windows.
        QWidget probe;
        probe.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !FrameMargins(&probe).isNull(); }, 120000))
            << "the window manager frames windows";
    }
    static void TearDownTestSuite() { manager.reset(); }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        if (const std::string missing = MissingTool(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        // Each test begins as the program's first start.
        Registry::DeleteKey(Registry::OpenKey("Software", false));
    }

    // Both windows on the screen, apart, and the program waiting for no frame any more.
    static void ExpectApart(const Start& start, const Frames& f)
    {
        const Rect screen = Screen();
        EXPECT_TRUE(Inside(f.main, screen)) << f.main;
        EXPECT_TRUE(Inside(f.control, screen)) << f.control;
        EXPECT_FALSE(Overlap(f.main, f.control)) << f;
        EXPECT_FALSE(FrameToCome(start.form.get()));
        EXPECT_FALSE(FrameToCome(start.form->Control()));
    }

    static std::unique_ptr<WindowManager> manager;
};

std::unique_ptr<WindowManager> LateFramesUnderX::manager;

} // namespace

TEST_F(LateFramesUnderX, AtTheFirstStartTheControlWindowGoesBesideTheMainWindowWhenTheFramesCome)
{
    Start first(mrYes, manager.get());
    const Frames frames = first.FramesOnce(Beside);
    EXPECT_TRUE(Beside(frames)) << frames;
    ExpectApart(first, frames);
}

TEST_F(LateFramesUnderX, ALaterStartPutsBothWindowsWhereTheStartBeforeLeftThem)
{
    Frames before;
    {
        Start first(mrYes, nullptr);
        before = first.FramesOnce(Beside);
        ExpectApart(first, before);
        first.Close();
    }
    Start later(mrNo, manager.get());
    const Frames frames = later.FramesOnce([&](const Frames& f) { return f == before; });
    EXPECT_EQ(frames, before);
    ExpectApart(later, frames);
}

TEST_F(LateFramesUnderX, ALayoutChosenBeforeTheFramesCameIsTheOneTheyGet)
{
    Start first(mrYes, manager.get(), [](TMainForm& form) {
        TAction* horizontal = form.FindAction(QStringLiteral("WindowHorizontalControls"));
        ASSERT_NE(horizontal, nullptr);
        horizontal->trigger();
    });
    const Frames frames = first.FramesOnce(Below);
    EXPECT_TRUE(Below(frames)) << frames;
    ExpectApart(first, frames);
}

// A manager may say how large its frame is (_NET_FRAME_EXTENTS) before it has taken the window into the frame, as
// fluxbox does on a busy machine: the frame's size is known while the window's place is still the one from before the
// frame. The frame is still to come then, and a placement made by it would be a frame's width and a title bar off;
// both windows are placed once the manager has them in their frames.
TEST_F(LateFramesUnderX, AFrameSaidBeforeTheWindowIsInItIsStillToCome)
{
    Start first(mrYes, manager.get(), [](TMainForm& form) {
        for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.Control())}) {
            SCOPED_TRACE(window->windowTitle().toStdString());
            ASSERT_TRUE(SxTest::Shell("xprop -id " + std::to_string(window->winId()) +
                                      " -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 1,1,20,1"));
            ASSERT_TRUE(QTest::qWaitFor([window] { return !FrameMargins(window).isNull(); }, 120000))
                << "the program heard of the frame's size";
            EXPECT_TRUE(FrameToCome(window)) << "the window is not in its frame yet";
        }
    });
    const Frames frames = first.FramesOnce(Beside);
    EXPECT_TRUE(Beside(frames)) << frames;
    ExpectApart(first, frames);
}

namespace {

// The frame extents as xprop sets them ("left,right,top,bottom"); a side less than nothing as the cardinal it is.
std::string Extents(long left, long right, long top, long bottom)
{
    const auto cardinal = [](long side) { return std::to_string(static_cast<uint32_t>(side)); };
    return cardinal(left) + "," + cardinal(right) + "," + cardinal(top) + "," + cardinal(bottom);
}

// Sets the window's frame extents as its window manager would, the manager stopped meanwhile so that it writes none of
// its own, and waits until Qt has heard them.
void SayFrame(WindowManager& manager, QWidget* window, const std::string& extents)
{
    manager.Stop();
    const std::string id = std::to_string(window->windowHandle()->winId());
    EXPECT_TRUE(SxTest::Shell("xprop -id " + id + " -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS " + extents));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QMargins m = FrameMargins(window);
            return Extents(m.left(), m.right(), m.top(), m.bottom()) == extents;
        },
        120000))
        << "Qt heard the frame " << extents;
    manager.Resume();
}

XFrames::Rect Centre(const XFrames::Rect& r)
{
    return XFrames::Rect{r.left + r.width / 2, r.top + r.height / 2, 0, 0};
}

} // namespace

// Qt keeps the size of a window's frame from the last time it heard the window move or resize. On a busy machine that
// can be while the window manager is still building the frame (openbox's first frame is a pixel at the window's
// corner), and the frame the manager says next comes without a move: Qt then holds a frame of 1 x 1 at the main
// window's corner. An effect's settings window opened then comes up centred on the main window as the X server shows
// it, never at the screen's corner.
TEST_F(LateFramesUnderX, AnEffectWindowIsCentredOnTheMainWindowWhateverFrameQtLastHeardOf)
{
    Start first(mrYes, nullptr);
    TMainForm& form = *first.form;
    ExpectApart(first, first.FramesOnce(Beside));
    SetMainForm(&form);
    const std::string path = SxTest::ScratchPath("late-frame-effect.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(path) + " synth 1 sine 300"));
    TWaveView* view = form.OpenFileWindow(path);
    ASSERT_NE(view, nullptr);
    view->SetSelection(0, view->Sound().TotalLength(), false);
    form.UpdateActions();
    TAction* fadeIn = form.FindAction(QStringLiteral("EffectFadeIn"));
    ASSERT_TRUE(fadeIn && fadeIn->isEnabled());

    // The frame as Qt measures it while the manager builds it, heard with a move of the window; then the manager's
    // real frame, heard without one.
    const QMargins real = FrameMargins(&form);
    SayFrame(*manager, &form, Extents(0, 1 - form.width(), 0, 1 - form.height()));
    form.move(form.pos() + QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.frameGeometry().size() == QSize(1, 1); }, 120000))
        << "Qt took the frame of a pixel with the move";
    SayFrame(*manager, &form, Extents(real.left(), real.right(), real.top(), real.bottom()));
    ASSERT_EQ(form.frameGeometry().size(), QSize(1, 1)) << "Qt holds the frame it heard with the move";

    const std::string mainId = std::to_string(form.winId());
    std::optional<XFrames::Rect> mainFrame, dialogFrame;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* dialog = qobject_cast<TEffectWrapper*>(QApplication::activeWindow());
        if (!dialog || !dialog->isVisible())
            return;
        const std::string id = std::to_string(dialog->windowHandle()->winId());
        if (!Framed(id))
            return;
        poll.stop();
        seen = true;
        mainFrame = FrameOf(mainId);
        dialogFrame = FrameOf(id);
        dialog->SetModalResult(mrCancel);
    });
    poll.start(50);
    fadeIn->trigger();
    SetMainForm(nullptr);
    ASSERT_TRUE(seen) << "the settings window showed, framed and active";
    ASSERT_TRUE(mainFrame && dialogFrame);
    const XFrames::Rect want = Centre(*mainFrame), got = Centre(*dialogFrame);
    // Until the manager frames the settings window its frame is taken to be the main window's, which a manager may
    // draw a few pixels apart (openbox's dialog frames lack the grip at the foot).
    EXPECT_LE(std::abs(want.left - got.left), 4) << "main " << *mainFrame << ", settings " << *dialogFrame;
    EXPECT_LE(std::abs(want.top - got.top), 4) << "main " << *mainFrame << ", settings " << *dialogFrame;
    view->Sound().SetModified(false);
}
