// The control window's panes and the rest of its window: where the four panes lie in each layout, the Status and
// Level panes lent to the main window's tool bars while the window is hidden, the visual feed from the playing
// device, a shutdown while the refresh thread runs, the speed and balance popups, the joystick and foot pedal, and
// the setup command.
#include "../playback/PlaybackFixtures.h"
#include "ShellFixtures.h"
#include "components/Action.h"
#include "components/Fader.h"
#include "display/WaveView.h"
#include "engine/Fourier.h"
#include "engine/MemoryStorage.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/audio/AudioClock.h"
#include "platform/input/FakeJoystick.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/PluginManager.h"
#include "shell/MainForm.h"
#include "shell/control/ControlView.h"
#include "shell/startup/StartupRequest.h"
#include "visuals/PaneLevels.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

using namespace PlaybackTest;

// Every allocation of the program counts, so a test can see that a stretch of code allocates nothing.
namespace {
std::atomic<uint64_t> allocations{0};
uint64_t AllocationCount()
{
    return allocations.load();
}
} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int kRate = 8192;
// Exact bins of a 2048-point transform at 8192 Hz: 4 Hz a bin.
constexpr int kLeftBin = 100;
constexpr int kRightBin = 300;

// Two seconds of a sine of bin kLeftBin on the left and of bin kRightBin on the right.
std::unique_ptr<AudioEditor> TwoSines()
{
    const int64_t frames = 2 * kRate;
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(2);
    sound->SetRate(kRate);
    auto storage = MakeRegion<MemoryStorage>(frames, 2, false);
    std::vector<float> data(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i) {
        data[static_cast<size_t>(2 * i)] =
            0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * kLeftBin * i / 2048));
        data[static_cast<size_t>(2 * i + 1)] =
            0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * kRightBin * i / 2048));
    }
    storage->Write(data.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    sound->SetStart(0);
    sound->SetFinish(frames);
    return sound;
}

struct ControlRig : ShellTest::ControlWindowRig {
    // fresh: the key "Control" starts empty, as at a first start.
    explicit ControlRig(bool fresh = true) : ControlWindowRig(fresh) { Show(TwoSines()); }
};

// A pane that keeps the last frame with new data handed to it.
class ProbePane : public VisualPane {
public:
    void HandOver(double time, const float* samples, const float* spectrum, int dataState) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++handOvers_;
        if (dataState != Svp::DataRunning || !samples || !spectrum)
            return;
        time_ = time;
        samples_.assign(samples, samples + 2 * Svp::SampleFrames);
        spectrum_.assign(spectrum, spectrum + 2 * Svp::SpectrumBins);
    }
    void Blit() override {}
    void SetPlayState(int state) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        playState_ = state;
    }
    void SetRecordState(int) override {}
    void SetFrameRate(int) override {}

    std::vector<float> Spectrum()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return spectrum_;
    }
    std::vector<float> Samples()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return samples_;
    }
    double Time()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return time_;
    }
    int PlayState()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return playState_;
    }
    int HandOvers()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return handOvers_;
    }

private:
    std::mutex lock_;
    std::vector<float> samples_, spectrum_;
    double time_ = -1;
    int playState_ = -1;
    int handOvers_ = 0;
};

// The slot (0-based) of the largest value among every second float from `first`.
int Peak(const std::vector<float>& interleaved, int first)
{
    int best = 0;
    for (int i = 0; 2 * i + first < static_cast<int>(interleaved.size()); ++i)
        if (interleaved[static_cast<size_t>(2 * i + first)] > interleaved[static_cast<size_t>(2 * best + first)])
            best = i;
    return best;
}

QRect Bounds(QWidget* w)
{
    return w->geometry();
}

} // namespace

TEST(ControlPanes, EachLayoutPlacesThePanelAndThePanesByItsTable)
{
    struct Case {
        int layout;
        bool reset;
        int width, height; // the client size before the layout
    };
    const Case cases[] = {{0, false, 300, 260}, {0, true, 300, 260}, {0, false, 150, 40},  {1, false, 700, 300},
                          {1, true, 300, 86},   {1, false, 900, 86}, {2, false, 260, 500}, {2, true, 260, 500},
                          {2, false, 100, 50},  {2, false, 217, 133}};
    ControlRig t;
    TControlView& c = *t.control;
    const int h = 56;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << k.layout << " reset " << k.reset << " from " << k.width << "x"
                                        << k.height);
        c.SetLayout(TControlView::LayoutVertical, false); // free of the horizontal layout's fixed height
        c.resize(k.width, k.height);
        c.SetLayout(k.layout, k.reset);
        const int cw = c.width(), ch = c.height();
        // The window's own size rules.
        switch (k.layout) {
        case 0:
            EXPECT_EQ(c.minimumWidth(), 217);
            EXPECT_EQ(c.minimumHeight(), h + 27);
            EXPECT_EQ(QSize(cw, ch),
                      k.reset ? QSize(250, 220) : QSize(std::max(k.width, 217), std::max(k.height, h + 27)));
            break;
        case 1:
            EXPECT_EQ(ch, h + 30);
            EXPECT_EQ(c.minimumHeight(), h + 30);
            EXPECT_EQ(c.maximumHeight(), h + 30);
            EXPECT_EQ(c.minimumWidth(), 2 * h + 60 + 217);
            EXPECT_EQ(cw, std::max(k.width, 2 * h + 60 + 225));
            break;
        default:
            EXPECT_EQ(c.minimumWidth(), 217);
            EXPECT_EQ(cw, k.reset || k.width < 217 ? 217 : k.width);
            EXPECT_EQ(ch, std::max(k.height, h + 76));
            break;
        }
        const QRect panel = k.layout == 1 ? QRect(h + 34, 2, cw - (2 * h + 60) - 8, h) : QRect(0, 0, cw, h);
        ASSERT_EQ(Bounds(c.Panel), panel);
        const int pl = panel.left(), pw = panel.width();
        const int v = panel.top() + h + 5;
        EXPECT_EQ(Bounds(c.VisualWindows[PaneStatus]), QRect(pl + 1, v, 100, 20));
        EXPECT_EQ(Bounds(c.VisualWindows[PaneLevel]), QRect(pl + 108, v, pw - 109, 20));
        // Sizes that the table makes negative in a small window are empty.
        auto box = [](int x, int y, int w, int hh) { return QRect(x, y, std::max(0, w), std::max(0, hh)); };
        QRect left, right;
        if (k.layout == 0) {
            const int half = (cw - 8) / 2;
            left = box(1, v + 27, half, ch - (v + 27) - 2);
            right = box(cw - half - 1, v + 27, half, ch - (v + 27) - 2);
        } else if (k.layout == 1) {
            const int half = (cw - pw - 12) / 2;
            left = box(1, 1, half, ch - 2);
            right = box(pl + pw + 5, 1, half, ch - 2);
        } else {
            const int f = std::max(0, (ch - v - 35) / 2);
            left = box(1, v + 27, cw - 2, (ch - (v + 27) - 8) / 2);
            right = box(1, ch - f - 1, cw - 2, f);
        }
        EXPECT_EQ(Bounds(c.VisualWindows[PaneLeft]), left);
        EXPECT_EQ(Bounds(c.VisualWindows[PaneRight]), right);
        // The faders reach the panel's right edge.
        EXPECT_EQ(c.SpeedBar->geometry().right() + 1, pw);
    }
}

TEST(ControlPanes, ResizingKeepsThePanesInPlaceAndAStartWithoutSettingsIsVertical)
{
    ControlRig t;
    TControlView& c = *t.control;
    // A first start: the vertical layout, whose default placement (the main window's) makes it 217 wide.
    EXPECT_EQ(c.Layout(), TControlView::LayoutVertical);
    EXPECT_TRUE(c.StartLayoutWanted());
    c.SetLayout(c.Layout(), true);
    EXPECT_EQ(c.width(), 217);
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    c.resize(400, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.size() == QSize(400, 600); }, 30000));
    EXPECT_EQ(Bounds(c.VisualWindows[PaneLeft]), QRect(1, 61 + 27, 398, (600 - 88 - 8) / 2));
    const int f = (600 - 61 - 35) / 2;
    EXPECT_EQ(Bounds(c.VisualWindows[PaneRight]), QRect(1, 600 - f - 1, 398, f));
    // The panes are built in their order, each with its channels, and the built-in defaults that this program
    // does not construct leave their panes blank.
    t.control->Timer(); // the first tick binds the panes to the active sound
    const char* names[] = {"StatusWindow", "LevelWindow", "LeftWindow", "RightWindow"};
    const int selectors[] = {3, 3, 1, 2};
    for (int pane = 0; pane < PaneCount; ++pane) {
        SCOPED_TRACE(pane);
        EXPECT_EQ(c.VisualWindows[pane]->objectName(), names[pane]);
        EXPECT_EQ(c.VisualWindows[pane]->State().channelSelector, selectors[pane]);
        EXPECT_EQ(c.VisualWindows[pane]->State().rate, kRate); // bound to the active sound
    }
}

TEST(ControlPanes, HidingLendsStatusAndLevelToTheMainWindowsBarsAndShowingTakesThemBack)
{
    ShellTest::MainProgram program;
    std::unique_ptr<TMainForm>& form = program.form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TControlView& c = *form->Control();
    VisualWindow* status = c.VisualWindows[PaneStatus];
    VisualWindow* level = c.VisualWindows[PaneLevel];
    c.show();
    const QRect statusHome = status->geometry(), levelHome = level->geometry();
    ASSERT_EQ(status->parentWidget(), &c);
    EXPECT_FALSE(form->StatusToolBar()->isVisible());
    EXPECT_FALSE(form->LevelToolBar()->isVisible());

    struct Round {
        bool statusBar, levelBar; // the bars' stored "Visible"
    };
    for (const Round& r : {Round{true, true}, Round{false, true}}) {
        SXRegistry("Tool Bar", "StatusToolBar").WriteBool("Visible", r.statusBar);
        SXRegistry("Tool Bar", "LevelToolBar").WriteBool("Visible", r.levelBar);
        c.hide();
        EXPECT_TRUE(form->StatusToolBar()->isAncestorOf(status));
        EXPECT_TRUE(form->LevelToolBar()->isAncestorOf(level));
        EXPECT_EQ(status->pos(), QPoint(1, 1));
        EXPECT_EQ(level->pos(), QPoint(1, 1));
        EXPECT_EQ(status->size(), statusHome.size());
        EXPECT_EQ(form->StatusToolBar()->isVisible(), r.statusBar);
        EXPECT_EQ(form->LevelToolBar()->isVisible(), r.levelBar);
        // The other two panes stay with the hidden window.
        EXPECT_EQ(c.VisualWindows[PaneLeft]->parentWidget(), &c);
        c.show();
        EXPECT_EQ(status->parentWidget(), &c);
        EXPECT_EQ(level->parentWidget(), &c);
        EXPECT_EQ(status->geometry(), statusHome);
        EXPECT_EQ(level->geometry(), levelHome);
        EXPECT_TRUE(status->isVisibleTo(&c));
        EXPECT_FALSE(form->StatusToolBar()->isVisible());
        EXPECT_FALSE(form->LevelToolBar()->isVisible());
    }
    // The program ends with the panes lent out: the control window still deletes them.
    c.hide();
    form.reset();
}

TEST(ControlPanes, PaneVisualsAreChosenStoredAndOfferedInTheQuickList)
{
    const std::string blank = MakePluginLocation(BuiltinModuleName, BuiltinVisualName(VisualBlank));
    auto identity = [](int entry) { return MakePluginLocation(BuiltinModuleName, BuiltinVisualName(entry)); };
    const int defaults[PaneCount] = {VisualInfo, VisualLevel, VisualInferno, VisualBarFlat};
    auto stored = [](const char* pane) { return SXRegistry("Control\\Visual").ReadString(pane, "none"); };
    {
        // A first start: the four default visuals, and nothing stored; the quick list holds the first 16 entries
        // of the modules (the 15 built-in ones here).
        ControlRig t;
        TControlView& c = *t.control;
        for (int pane = 0; pane < PaneCount; ++pane) {
            EXPECT_EQ(c.VisualWindows[pane]->Identity(), identity(defaults[pane])) << pane;
            EXPECT_NE(c.VisualWindows[pane]->Visual(), nullptr) << pane;
        }
        EXPECT_EQ(stored("Left"), "none");
        for (int slot = 0; slot < BuiltinVisualCount; ++slot) {
            EXPECT_EQ(c.Settings().quickList[slot].identity, identity(slot)) << slot;
            EXPECT_EQ(c.Settings().quickList[slot].flags, static_cast<int32_t>(BuiltinVisualFlags(slot))) << slot;
        }
        EXPECT_EQ(c.Settings().quickList[15].flags, 0);
        // A quick item offers itself only for the panes its flags name.
        c.SetupVisualPopup(PaneRight, TControlView::PaneMask(PaneRight));
        EXPECT_TRUE(c.VisualQuickItems[VisualBar3D]->isVisible());
        EXPECT_FALSE(c.VisualQuickItems[VisualInfo]->isVisible());
        EXPECT_FALSE(c.VisualQuickItems[15]->isVisible());
        EXPECT_FALSE(c.VisualPopupProperties->isEnabled()) << "the flat bars have no settings";
        c.SetupVisualPopup(PaneStatus, TControlView::PaneMask(PaneStatus));
        EXPECT_FALSE(c.VisualQuickItems[VisualBar3D]->isVisible());
        EXPECT_TRUE(c.VisualQuickItems[VisualInfo]->isVisible());
        EXPECT_FALSE(c.VisualPopupProperties->isEnabled()) << "time and status has no settings";
        c.SetupVisualPopup(PaneLevel, TControlView::PaneMask(PaneLevel));
        EXPECT_TRUE(c.VisualPopupProperties->isEnabled()) << "the VU meter has settings";
        // Choosing through the popup installs and stores; choosing it again changes nothing.
        c.SetupVisualPopup(PaneRight, TControlView::PaneMask(PaneRight));
        c.VisualQuickItems[VisualBlank]->trigger();
        EXPECT_EQ(c.VisualWindows[PaneRight]->Identity(), blank);
        EXPECT_NE(c.VisualWindows[PaneRight]->Visual(), nullptr);
        EXPECT_EQ(stored("Right"), blank);
        c.SetupVisualPopup(PaneRight, TControlView::PaneMask(PaneRight));
        EXPECT_FALSE(c.VisualPopupProperties->isEnabled()); // the blank visual has no settings
        EXPECT_FALSE(c.SetPaneVisual(PaneRight, blank, true));
        for (const char* bad : {"", "空白", "nothing <Sonatrix*>", "空白 <Elsewhere>"})
            EXPECT_FALSE(c.SetPaneVisual(PaneLeft, bad, true)) << bad;
        EXPECT_EQ(c.VisualWindows[PaneLeft]->Identity(), identity(VisualInferno));
        EXPECT_EQ(stored("Left"), "none");
    }
    // The next start: the stored choice comes back; a stored name that resolves no more gives way to the default,
    // which is stored.
    SXRegistry("Control\\Visual").WriteString("Left", "gone <Elsewhere>");
    SXRegistry reg(kControlKey);
    reg.WriteInteger(ControlValue::QuickCount, 3);
    reg.WriteString("Visual Quick Name 0", blank);
    reg.WriteString("Visual Quick Name 1", "gone <Elsewhere>");
    reg.WriteString("Visual Quick Name 2", blank);
    ControlRig t(false);
    TControlView& c = *t.control;
    EXPECT_EQ(c.VisualWindows[PaneRight]->Identity(), blank);
    EXPECT_EQ(c.VisualWindows[PaneLeft]->Identity(), identity(VisualInferno));
    EXPECT_EQ(stored("Left"), identity(VisualInferno));
    // Names that do not resolve are skipped and later ones move up.
    EXPECT_EQ(c.Settings().quickList[0].identity, blank);
    EXPECT_EQ(c.Settings().quickList[1].identity, blank);
    EXPECT_EQ(c.Settings().quickList[2].flags, 0);
    EXPECT_TRUE(c.VisualQuickItems[1]->isVisible());
    EXPECT_FALSE(c.VisualQuickItems[2]->isVisible());
    SXRegistry("Control\\Visual").ClearKey();
}

// The pop-up menu of a pane, opened as a right click does, marks the visual the pane shows with a radio mark, and only
// that one; a pane whose visual the quick list does not hold marks none.
TEST(ControlPanes, ThePanesPopupMarksTheVisualItShows)
{
    auto identity = [](int entry) { return MakePluginLocation(BuiltinModuleName, BuiltinVisualName(entry)); };
    // The texts of the items the pop-up offers with a mark, once it is open over the pane.
    auto marked = [](TControlView& c, int pane) {
        VisualWindow* w = c.VisualWindows[pane];
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), w->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(w, &click);
        EXPECT_TRUE(c.VisualPopup->isVisible());
        std::vector<std::string> texts;
        for (QAction* item : c.VisualPopup->actions())
            if (item->isVisible() && item->isCheckable() && item->isChecked())
                texts.push_back(item->text().toStdString());
        c.VisualPopup->hide();
        return texts;
    };
    {
        ControlRig t;
        TControlView& c = *t.control;
        const int defaults[PaneCount] = {VisualInfo, VisualLevel, VisualInferno, VisualBarFlat};
        for (int pane = 0; pane < PaneCount; ++pane)
            EXPECT_EQ(marked(c, pane), std::vector<std::string>{identity(defaults[pane])}) << pane;
        // Another visual chosen through the pop-up moves the mark.
        c.SetupVisualPopup(PaneRight, TControlView::PaneMask(PaneRight));
        c.VisualQuickItems[VisualBlank]->trigger();
        EXPECT_EQ(marked(c, PaneRight), std::vector<std::string>{identity(VisualBlank)});
        EXPECT_EQ(marked(c, PaneLeft), std::vector<std::string>{identity(VisualInferno)});
    }
    // A quick list that holds the blank visual twice and not the left pane's visual.
    SXRegistry reg(kControlKey);
    reg.WriteInteger(ControlValue::QuickCount, 2);
    reg.WriteString("Visual Quick Name 0", identity(VisualBlank));
    reg.WriteString("Visual Quick Name 1", identity(VisualBlank));
    SXRegistry("Control\\Visual").WriteString("Right", identity(VisualBlank));
    ControlRig t(false);
    TControlView& c = *t.control;
    EXPECT_EQ(marked(c, PaneRight), std::vector<std::string>{identity(VisualBlank)}) << "one mark for two items";
    EXPECT_EQ(marked(c, PaneLeft), std::vector<std::string>{});
    SXRegistry("Control\\Visual").ClearKey();
}

TEST(ControlPanes, ThePlayingDevicesNewestFramesAndTheirSpectrumReachThePanes)
{
    ControlRig t;
    ProbePane probe;
    t.control->Visuals().SetPane(PaneLeft, &probe);
    t.control->Settings().greenRegion = 0;
    t.control->PlayGreen();
    ASSERT_TRUE(t.control->IsPlaying());
    t.Step(40); // 0.6 s: more than 2048 frames have been heard
    t.control->Visuals().Compute();
    EXPECT_EQ(probe.PlayState(), Svp::Playing);
    const std::vector<float> spectrum = probe.Spectrum();
    const std::vector<float> samples = probe.Samples();
    ASSERT_EQ(spectrum.size(), 2048u);
    ASSERT_EQ(samples.size(), 4096u);
    // Even slots are the left channel's bins, odd slots the right's.
    EXPECT_EQ(Peak(spectrum, 0), kLeftBin);
    EXPECT_EQ(Peak(spectrum, 1), kRightBin);
    // The samples are the sines: 512 frames hold whole cycles of both.
    for (int i = 0; i + 512 < 2048; i += 97) {
        EXPECT_NEAR(samples[static_cast<size_t>(2 * (i + 512))], samples[static_cast<size_t>(2 * i)], 1e-4) << i;
        EXPECT_NEAR(samples[static_cast<size_t>(2 * (i + 512) + 1)], samples[static_cast<size_t>(2 * i + 1)], 1e-4)
            << i;
    }
    EXPECT_GT(probe.Time(), 0.0);
    t.control->StopPlay();
    t.control->Visuals().Compute();
    EXPECT_EQ(probe.PlayState(), Svp::PlayStopped);
    t.control->Visuals().SetPane(PaneLeft, t.control->VisualWindows[PaneLeft]);
}

TEST(ControlPanes, TheWindowGoesCleanlyWhileTheRefreshThreadRuns)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ControlRig t;
        t.control->show();
        t.control->Settings().greenRegion = 0;
        t.control->PlayGreen();
        t.Step(20);
        const uint64_t before = t.control->Visuals().Thread().Frames();
        EXPECT_TRUE(QTest::qWaitFor([&] { return t.control->Visuals().Thread().Frames() >= before + 3; }, 30000));
        EXPECT_TRUE(t.control->IsPlaying());
        t.control.reset(); // playing, thread running
    }
}

TEST(ControlPanes, TheSpeedAndBalancePopupsCheckTheirItemAndMoveTheFaderQuietly)
{
    ControlRig t;
    TControlView& c = *t.control;
    struct SpeedCase {
        double position;
        int checked; // index of the checked item, -1 none
    };
    const int speedTags[] = {100, 25, 50, 200, 300, 400, 500};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(c.SpeedPopupItems[i]->property("tag").toInt(), speedTags[i]);
    EXPECT_EQ(c.SpeedPopupItems[0]->text(), QStringLiteral("正常速度(&1.0)"));
    EXPECT_EQ(c.SpeedPopupItems[6]->text(), QStringLiteral("五倍速(&5.0)"));
    for (const SpeedCase& k : {SpeedCase{1.0, 0}, SpeedCase{0.25, 1}, SpeedCase{2.0, 3}, SpeedCase{1.37, -1},
                               SpeedCase{5.0, 6}, SpeedCase{0.5, 2}, SpeedCase{0.29, -1}}) {
        SCOPED_TRACE(k.position);
        c.SpeedBar->MovePosition(k.position);
        c.SpeedPopupSetup();
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(c.SpeedPopupItems[i]->isChecked(), i == k.checked) << i;
    }
    struct BalanceCase {
        double position;
        int checked;
    };
    for (const BalanceCase& k :
         {BalanceCase{0, 0}, BalanceCase{-100, 1}, BalanceCase{100, 2}, BalanceCase{40, -1}, BalanceCase{-1, -1}}) {
        SCOPED_TRACE(k.position);
        c.BalanceBar->MovePosition(k.position);
        c.BalancePopupSetup();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.BalancePopupItems[i]->isChecked(), i == k.checked) << i;
    }
    // A click moves the fader without its change event and sets the device from it.
    int changes = 0;
    c.SpeedBar->OnChange = [&] { ++changes; };
    c.BalanceBar->OnChange = [&] { ++changes; };
    c.SpeedPopupItems[3]->trigger();
    EXPECT_DOUBLE_EQ(c.SpeedBar->Position(), 2.0);
    EXPECT_EQ(c.PlayDevice().EffectiveSpeed(), 2000);
    c.SpeedPopupItems[1]->trigger();
    EXPECT_EQ(c.PlayDevice().EffectiveSpeed(), 250);
    c.BalancePopupItems[1]->trigger();
    EXPECT_DOUBLE_EQ(c.BalanceBar->Position(), -100);
    c.BalancePopupItems[0]->trigger();
    EXPECT_DOUBLE_EQ(c.BalanceBar->Position(), 0);
    EXPECT_EQ(changes, 0);
}

// The wheel over a fader focuses it and moves it by a page; over other controls it focuses nothing.
TEST(ControlPanes, TheWheelOverAFaderFocusesItAndMovesIt)
{
    ControlRig t;
    TControlView& c = *t.control;
    c.show();
    c.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    const auto wheel = [](QWidget* w, int delta) {
        QWheelEvent event(QPointF(w->width() / 2.0, w->height() / 2.0), QPointF(w->mapToGlobal(w->rect().center())),
                          QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    };
    for (TFader* f : {c.VolumeBar, c.BalanceBar, c.SpeedBar}) {
        SCOPED_TRACE(f->objectName().toStdString());
        const double middle = (f->GetMin() + f->GetMax()) / 2;
        f->MovePosition(middle);
        wheel(f, 120);
        EXPECT_TRUE(f->hasFocus());
        EXPECT_NE(f->Position(), middle);
    }
    wheel(c.PlayButtonGreen, 120);
    EXPECT_TRUE(c.SpeedBar->hasFocus()) << "the last fader keeps the focus";
}

TEST(ControlPanes, AMissingJoystickSwitchesTheModeOffWithOneMessage)
{
    struct Case {
        int mode;
        int devices;
        int acquireError;
        int modeAfter;
        bool message;
        bool buttonsOnly;
    };
    const Case cases[] = {{0, 0, 0, 0, false, false}, {1, 1, 0, 1, false, false}, {2, 1, 0, 2, false, true},
                          {3, 1, 0, 3, false, true},  {2, 0, 0, 0, true, false},  {1, 1, -5, 0, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " devices " << k.devices);
        FakeJoysticks joysticks;
        std::shared_ptr<FakeJoystickControls> device;
        for (int i = 0; i < k.devices; ++i)
            device = joysticks.Attach();
        if (device)
            device->AcquireError = k.acquireError;
        SXRegistry(kControlKey).ClearKey();
        SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, k.mode);
        ScriptedMessageSink boxes;
        ControlRig t(false);
        EXPECT_EQ(t.control->JoystickMode(), k.modeAfter);
        EXPECT_EQ(t.control->HasJoystick(), k.modeAfter != 0);
        EXPECT_EQ(SXRegistry(kControlKey).ReadInteger(ControlValue::JoystickMode, -1), k.modeAfter);
        ASSERT_EQ(boxes.Shown.size(), k.message ? 1u : 0u);
        if (k.message) {
            EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::NoJoystick));
            EXPECT_EQ(boxes.Shown[0].Type, mtError);
        }
        if (device && k.modeAfter) {
            EXPECT_EQ(device->ButtonsOnly, k.buttonsOnly);
        }
    }
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 0);
}

TEST(ControlPanes, FootPedalPressesPlayRewindFastForwardAndReleasePauses)
{
    FakeJoysticks joysticks;
    auto pedal = joysticks.Attach();
    SXRegistry(kControlKey).ClearKey();
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 2); // holding; the pedal mask's default 0x20103
    ControlRig t(false);
    t.control->Settings().greenRegion = 0;
    ASSERT_TRUE(t.control->HasJoystick());
    struct Step {
        uint8_t buttons;
        bool playing;
        int mode;
    };
    const Step steps[] = {{0x3, true, TControlView::ModePlay},   {0x3, true, TControlView::ModePlay},
                          {0x0, true, TControlView::ModePaused}, {0x1, true, TControlView::ModeRewind},
                          {0x2, true, TControlView::ModeFast},   {0x0, true, TControlView::ModePaused},
                          {0x3, true, TControlView::ModePlay},   {0x4, true, TControlView::ModePaused}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "buttons " << int(s.buttons));
        pedal->Mask = s.buttons;
        t.Step();
        EXPECT_EQ(t.control->IsPlaying(), s.playing);
        EXPECT_EQ(t.control->PlayDevice().Mode(), s.mode);
    }
    // The mask the pedal dialog sets is kept.
    t.control->SetPedalMask(0x040201);
    EXPECT_EQ(SXRegistry(kControlKey).ReadInteger(ControlValue::PedalMask, 0), 0x040201);
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 0);
}

TEST(ControlPanes, TheGameControllerStirsTheTransportWithItsAxesAndButtons)
{
    FakeJoysticks joysticks;
    auto stick = joysticks.Attach();
    SXRegistry(kControlKey).ClearKey();
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 1);
    ControlRig t(false);
    t.control->Settings().greenRegion = 0;
    t.control->Settings().yellowRegion = 0;
    ASSERT_TRUE(t.control->HasJoystick());
    EXPECT_FALSE(stick->ButtonsOnly);
    struct Step {
        int x, y;
        uint8_t buttons;
        bool playing;
        int mode;
    };
    const Step steps[] = {
        {0, 0, 0x1, true, TControlView::ModePlay},    // button 0 plays
        {0, 0, 0x1, true, TControlView::ModePlay},    // held: nothing more
        {1, 0, 0x0, true, TControlView::ModeFast},    // right: fast forward
        {0, 0, 0x0, true, TControlView::ModePlay},    // centred: back to play, once
        {0, 0, 0x0, true, TControlView::ModePlay},    //
        {-1, 0, 0x0, true, TControlView::ModeRewind}, // left: rewind
        {0, 0, 0x0, true, TControlView::ModePlay},    //
        {0, 1, 0x0, true, TControlView::ModePaused},  // down: pause
        {0, -1, 0x0, true, TControlView::ModePlay},   // up: resume
        {0, 0, 0x1, false, TControlView::ModePlay},   // button 0 while playing stops
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "x " << s.x << " y " << s.y << " buttons " << int(s.buttons));
        stick->X = s.x;
        stick->Y = s.y;
        stick->Mask = s.buttons;
        t.Step();
        EXPECT_EQ(t.control->IsPlaying(), s.playing);
        if (s.playing) {
            EXPECT_EQ(t.control->PlayDevice().Mode(), s.mode);
        }
    }
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 0);
}

TEST(ControlPanes, TheSetupCommandWaitsForAPropertiesDialogAndOpensItOnThePageShownLast)
{
    ControlRig t;
    TAction* setup = t.control->ControlSetup;
    EXPECT_EQ(setup->shortcut(), QKeySequence(Qt::Key_F11));
    IdleRunner::RunOnce();
    EXPECT_FALSE(setup->isEnabled());
    struct Dialog : ControlProperties {
        bool Available() override { return true; }
        bool Show(TControlView& control, int page) override
        {
            pages.push_back(page);
            return false;
        }
        std::vector<int> pages;
    } dialog;
    SetControlProperties(&dialog);
    IdleRunner::RunOnce();
    EXPECT_TRUE(setup->isEnabled());
    EXPECT_TRUE(setup->Execute());
    EXPECT_EQ(dialog.pages, std::vector<int>{-1});
    SetControlProperties(nullptr);
    IdleRunner::RunOnce();
    EXPECT_FALSE(setup->isEnabled());
}

// The popups change the settings in memory; a confirmed properties dialog stores them with its own values under
// the key "Control", where the next start reads them. A cancelled one stores nothing.
TEST(ControlPanes, APropertiesDialogConfirmedStoresThePopupsChoices)
{
    struct Dialog : ControlProperties {
        bool Available() override { return true; }
        bool Show(TControlView&, int) override { return answer; }
        bool answer = false;
    } dialog;
    SetControlProperties(&dialog);
    {
        ControlRig t;
        t.control->PopupFor(1);
        t.control->PlayPopupItems[6]->trigger();
        t.control->PlayPopupLoop->trigger(); // the yellow button's loop, on by default, goes off
        t.control->Settings().recordMode = ControlSet::RecordUnbounded;
        t.control->ShowProperties(-1);
        SXRegistry reg(kControlKey);
        EXPECT_EQ(reg.ReadInteger(ControlValue::YellowRegion, -1), -1) << "a cancelled dialog stores nothing";
        dialog.answer = true;
        t.control->ShowProperties(-1);
    }
    SetControlProperties(nullptr);
    ControlRig next(false);
    EXPECT_EQ(next.control->Settings().yellowRegion, 6);
    EXPECT_FALSE(next.control->Settings().yellowLoop);
    EXPECT_EQ(next.control->Settings().recordMode, ControlSet::RecordUnbounded);
    SXRegistry(kControlKey).ClearKey();
}

namespace {

// A pane that keeps every frame's data state, time and data, whatever the state.
class FeedProbe : public VisualPane {
public:
    void HandOver(double time, const float* samples, const float* spectrum, int dataState) override
    {
        state = dataState;
        this->time = time;
        hasSamples = samples != nullptr;
        hasSpectrum = spectrum != nullptr;
        if (samples)
            this->samples.assign(samples, samples + 2 * Svp::SampleFrames);
        if (spectrum)
            this->spectrum.assign(spectrum, spectrum + 2 * Svp::SpectrumBins);
    }
    void Blit() override {}
    void SetPlayState(int) override {}
    void SetRecordState(int) override {}
    void SetFrameRate(int) override {}

    int state = -1;
    double time = -1;
    bool hasSamples = false, hasSpectrum = false;
    std::vector<float> samples, spectrum;
};

// A sound whose frame i holds i / 10000 on the left and its negation on the right (one channel: the left only).
std::unique_ptr<AudioEditor> NumberedSound(int channels, int64_t frames = 4000, int rate = 8000)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(channels);
    sound->SetRate(rate);
    auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        data[static_cast<size_t>(i * channels)] = static_cast<float>(i) / 10000;
        if (channels == 2)
            data[static_cast<size_t>(i * 2 + 1)] = -static_cast<float>(i) / 10000;
    }
    storage->Write(data.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    return sound;
}

// The four panes replaced by probes for the test's length (the refresh thread stopped: the test runs the frames).
struct Probes {
    TControlView& control;
    FeedProbe panes[PaneCount];
    explicit Probes(TControlView& c) : control(c)
    {
        control.Visuals().Stop();
        for (int pane = 0; pane < PaneCount; ++pane)
            control.Visuals().SetPane(pane, &panes[pane]);
    }
    ~Probes()
    {
        for (int pane = 0; pane < PaneCount; ++pane)
            control.Visuals().SetPane(pane, control.VisualWindows[static_cast<size_t>(pane)]);
    }
    FeedProbe& Frame()
    {
        control.Visuals().Compute();
        return panes[PaneLeft];
    }
};

} // namespace

// The still picture of an idle sound: 2048 frames around the cursor (zeros before the start), computed once per
// window, position and edit.
TEST(ControlFeed, TheStillPictureShowsTheFramesAroundThePositionOnceAndAfterEachEdit)
{
    ShellTest::ControlWindowRig t(true);
    t.Show(NumberedSound(2));
    Probes probes(*t.control);
    EXPECT_EQ(probes.Frame().state, Svp::DataNone);

    t.control->VisualizePosition(t.view.get(), 100);
    FeedProbe& first = probes.Frame();
    ASSERT_EQ(first.state, Svp::DataStill);
    EXPECT_DOUBLE_EQ(first.time, 100.0 / 8000);
    for (int i = 0; i < 2048; ++i) {
        const float expected = i < 924 ? 0.0f : static_cast<float>(i - 924) / 10000;
        ASSERT_EQ(first.samples[static_cast<size_t>(2 * i)], expected) << i;
        ASSERT_EQ(first.samples[static_cast<size_t>(2 * i + 1)], -expected) << i;
    }
    EXPECT_EQ(probes.Frame().state, Svp::DataHeld) << "then held";
    t.control->VisualizePosition(t.view.get(), 100);
    EXPECT_EQ(probes.Frame().state, Svp::DataHeld) << "the same position computes nothing";

    // An edit under the unmoved cursor: the picture is read again.
    t.view->Sound().SetStart(0);
    t.view->Sound().SetFinish(1000);
    t.view->Sound().Delete(false);
    t.control->VisualizePosition(t.view.get(), 100);
    FeedProbe& edited = probes.Frame();
    ASSERT_EQ(edited.state, Svp::DataStill);
    EXPECT_EQ(edited.samples[2 * 1024], 0.11f) << "frame 100 now holds what was frame 1100";

    // Another window at the same time.
    TWaveView other(nullptr, NumberedSound(2));
    t.control->VisualizePosition(&other, 100);
    EXPECT_EQ(probes.Frame().state, Svp::DataStill);

    // Beyond the end: zeros. Null takes the picture away.
    t.control->VisualizePosition(t.view.get(), 3000);
    FeedProbe& late = probes.Frame();
    EXPECT_EQ(late.samples[2 * 2047], 0.0f);
    t.control->VisualizePosition(nullptr, 0);
    EXPECT_EQ(probes.Frame().state, Svp::DataNone);
}

TEST(ControlFeed, AMonoStillPictureHasEqualChannelsAndSpectrumHalves)
{
    ShellTest::ControlWindowRig t(true);
    t.Show(NumberedSound(1));
    Probes probes(*t.control);
    t.control->VisualizePosition(t.view.get(), 1500);
    FeedProbe& still = probes.Frame();
    ASSERT_EQ(still.state, Svp::DataStill);
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(still.samples[static_cast<size_t>(2 * i)], still.samples[static_cast<size_t>(2 * i + 1)]) << i;
        ASSERT_EQ(still.samples[static_cast<size_t>(2 * i)], static_cast<float>(1500 - 1024 + i) / 10000) << i;
    }
    for (int bin = 0; bin < 1024; ++bin)
        ASSERT_EQ(still.spectrum[static_cast<size_t>(2 * bin)], still.spectrum[static_cast<size_t>(2 * bin + 1)]);
}

// A sine of bin 46 at 44100 Hz played through the null device: the frames that end at the reported time, the
// spectrum's peak at its bin; the still picture gives way to playback and is not made while it runs.
TEST(ControlFeed, APlayedSineReachesThePanesAtItsTimeAndBin)
{
    constexpr int rate = 44100;
    const double frequency = 990.53; // bin 46 of 2048 points
    const int64_t frames = 2 * rate;
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(2);
    sound->SetRate(rate);
    auto storage = MakeRegion<MemoryStorage>(frames, 2, false);
    std::vector<float> data(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i)
        data[static_cast<size_t>(2 * i)] = data[static_cast<size_t>(2 * i + 1)] =
            0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    storage->Write(data.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    ShellTest::ControlWindowRig t(true);
    t.Show(std::move(sound));
    Probes probes(*t.control);
    t.control->VisualizePosition(t.view.get(), 5000);
    t.control->Settings().greenRegion = 0;
    t.control->PlayGreen();
    ASSERT_TRUE(t.control->IsPlaying());
    t.Step(40);
    FeedProbe& frame = probes.Frame();
    ASSERT_EQ(frame.state, Svp::DataRunning) << "the still picture gave way";
    EXPECT_NEAR(Peak(frame.spectrum, 0), 46, 1);
    EXPECT_NEAR(Peak(frame.spectrum, 1), 46, 1);
    const int64_t end = std::llround(frame.time * rate);
    ASSERT_GT(end, 2048);
    int offset = -1000;
    for (int d = -64; d <= 64 && offset == -1000; ++d) {
        bool same = true;
        for (int i = 0; i < 2048 && same; i += 7) {
            const int64_t at = end - 2048 + i + d;
            same = at >= 0 && at < frames &&
                   frame.samples[static_cast<size_t>(2 * i)] == data[static_cast<size_t>(2 * at)];
        }
        if (same)
            offset = d;
    }
    // The frames end at the reported time, within the frame that the time's rounding leaves open.
    EXPECT_LE(std::abs(offset), 1);

    t.control->VisualizePosition(t.view.get(), 7000);
    EXPECT_EQ(probes.Frame().state, Svp::DataRunning) << "no still picture while it plays";
    t.control->StopPlay();
}

// The spoken status text: made once accessibility is active; the state word and the time, with the peaks while
// Ctrl is held during playback, in percent or (after "d") in decibels.
TEST(ControlFeed, TheStatusTextSpeaksTheStateTimeAndPeaks)
{
    // Left: a sine of amplitude 0.5 for a second, then 0.25; right: silence.
    const int64_t frames = 2 * kRate;
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(2);
    sound->SetRate(kRate);
    auto storage = MakeRegion<MemoryStorage>(frames, 2, false);
    std::vector<float> data(static_cast<size_t>(frames * 2), 0.0f);
    for (int64_t i = 0; i < frames; ++i)
        data[static_cast<size_t>(2 * i)] =
            (i < kRate ? 0.5f : 0.25f) * static_cast<float>(std::sin(2 * std::numbers::pi * kLeftBin * i / 2048));
    storage->Write(data.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    ShellTest::ControlWindowRig t(true);
    t.Show(std::move(sound));
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    t.control->KeyModifiers = [&keys] { return keys; };
    EXPECT_EQ(t.control->StatusTextBox(), nullptr);
    QAccessible::setActive(true); // as when a screen reader starts
    QAccessible::setActive(false);
    QLineEdit* box = t.control->StatusTextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_FALSE(t.control->VisualWindows[PaneStatus]->isEnabled());
    EXPECT_EQ(box->text().toStdString(), "Stop 0.0 (0% 0%)");

    Probes probes(*t.control);
    t.control->Settings().greenRegion = 0;
    t.control->PlayGreen();
    keys = Qt::ControlModifier;
    t.Step(20);
    probes.Frame();
    t.control->UpdateStatusText();
    const std::string text = box->text().toStdString();
    EXPECT_EQ(text.substr(0, 5), "Play ");
    EXPECT_NE(text.find("(50% 0%)"), std::string::npos) << text;
    t.control->StatusKeyPress(QLatin1Char('D'));
    const std::string db = box->text().toStdString();
    EXPECT_NE(db.find(std::string("(-6.02, ") + InterfaceText(Text::NoPeak) + ")"), std::string::npos) << db;
    t.control->StatusKeyPress(QLatin1Char('x'));
    EXPECT_EQ(box->text().toStdString(), db);
    t.control->StatusKeyPress(QLatin1Char('d'));
    // Ctrl released and pressed again in the quieter second: the peaks start from 0.
    keys = Qt::NoModifier;
    t.Step(1);
    probes.Frame();
    t.Step(70);
    keys = Qt::ControlModifier;
    t.Step(1);
    probes.Frame();
    t.control->UpdateStatusText();
    EXPECT_NE(box->text().toStdString().find("(25% 0%)"), std::string::npos) << box->text().toStdString();
    t.control->StopPlay();
}

// The compute pass allocates nothing per frame: 600 frames of playback.
TEST(ControlFeed, SixHundredFramesAllocateNothing)
{
    ShellTest::ControlWindowRig t(true);
    t.Show(TwoSines());
    Probes probes(*t.control);
    for (FeedProbe& p : probes.panes) {
        p.samples.reserve(4096);
        p.spectrum.reserve(2048);
    }
    t.control->Settings().greenRegion = 0;
    t.control->Settings().greenLoop = true;
    t.control->PlayGreen();
    t.Step(20);
    probes.Frame();
    const uint64_t before = AllocationCount();
    for (int frame = 0; frame < 600; ++frame)
        t.control->Visuals().Compute();
    EXPECT_EQ(AllocationCount(), before);
    EXPECT_EQ(probes.panes[PaneLeft].state, Svp::DataRunning);
    t.control->StopPlay();
}

// The window function of the spectrum changed over and over while the compute pass runs on a thread of its own:
// every spectrum a pane gets is the spectrum of its frames under one of the four windows, never of a table half
// rewritten.
TEST(ControlFeed, ChangingTheWindowDuringPlaybackNeverTearsASpectrum)
{
    ShellTest::ControlWindowRig t(true);
    t.Show(TwoSines());
    Probes probes(*t.control);
    t.control->Settings().greenRegion = 0;
    t.control->Settings().greenLoop = true;
    t.control->PlayGreen();
    t.Step(20);
    const std::vector<float> samples = probes.Frame().samples;
    ASSERT_EQ(samples.size(), 2u * Svp::SampleFrames);
    // The clock stands still from here: every frame windows the same samples.
    std::vector<std::vector<float>> expected;
    for (int window = 0; window < 4; ++window) {
        Fourier fourier(11);
        fourier.SetWindow(window);
        std::vector<float> levels(2 * Svp::SpectrumBins);
        PaneLevels(fourier, samples.data(), 2, 100, levels.data());
        expected.push_back(levels);
    }
    constexpr int kFrames = 400;
    std::vector<std::vector<float>> seen;
    seen.reserve(kFrames);
    std::atomic<bool> done{false};
    std::thread refresh([&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            t.control->Visuals().Compute();
            seen.push_back(probes.panes[PaneLeft].spectrum);
        }
        done = true;
    });
    for (int change = 0; !done; ++change)
        t.control->SetFftWindow(change % 4);
    refresh.join();
    int torn = 0;
    for (const std::vector<float>& spectrum : seen) {
        bool matches = false;
        for (const std::vector<float>& levels : expected) {
            bool same = spectrum.size() == levels.size();
            for (size_t i = 0; same && i < levels.size(); ++i)
                same = std::fabs(spectrum[i] - levels[i]) < 1e-3f;
            matches = matches || same;
        }
        torn += !matches;
    }
    EXPECT_EQ(torn, 0) << "of " << seen.size() << " spectra";
    t.control->StopPlay();
}
