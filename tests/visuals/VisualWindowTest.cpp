// The visual pane with real widgets on the offscreen platform: what the visual is told and when, the frames it
// draws and what reaches the screen, resizing, the mouse, failures that stay inside the pane, a real module file
// drawing a known pattern, and four panes driven by the real refresh thread.
#include "visuals/VisualWindow.h"
#include "visuals/VisualManager.h"
#include "visuals/VisualPanes.h"

#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "plugins/PluginManager.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A visual that records everything the window does with it.
struct Probe final : Svp::Visual {
    explicit Probe(int* releasedCount = nullptr, uint32_t flags = Svp::VisualLeftPane)
        : released(releasedCount), abilities(flags)
    {
    }
    const char* GetName() override { return "探针"; }
    uint32_t GetAbilities() override { return abilities; }
    void SetState(const Svp::State* state, int mask) override
    {
        Visual::SetState(state, mask);
        std::lock_guard<std::mutex> hold(lock);
        masks.push_back(mask);
    }
    bool Draw(const Svp::DrawInfo* info) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++draws;
            last = *info;
        }
        return paint ? paint(*this, *info) : false;
    }
    int Input(const Svp::Event* event) override
    {
        events.push_back(*event);
        return 7;
    }
    void Release() override
    {
        if (released)
            ++*released;
        delete this;
    }
    int Draws()
    {
        std::lock_guard<std::mutex> hold(lock);
        return draws;
    }
    std::vector<int> TakeMasks()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<int> taken;
        taken.swap(masks);
        return taken;
    }
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const Svp::Event& e : events)
            codes.push_back(e.code);
        events.clear();
        return codes;
    }

    int* released;
    uint32_t abilities;
    std::function<bool(Probe&, const Svp::DrawInfo&)> paint; // the frame's drawing; none draws nothing
    std::mutex lock;
    std::vector<int> masks;
    std::vector<Svp::Event> events;
    int draws = 0;
    Svp::DrawInfo last{};
};

// Direct writes of a value per pixel: screen (x, y) gets value(x, y).
bool FillPixels(Probe& probe, const Svp::DrawInfo& info, uint16_t (*value)(int, int))
{
    for (int y = 0; y < probe.height; ++y) {
        uint16_t* row = Svp::SurfaceRow(info.pixels, probe.width, probe.height, y);
        for (int x = 0; x < probe.width; ++x)
            row[x] = value(x, y);
    }
    return true;
}

uint16_t Numbered(int x, int y)
{
    return static_cast<uint16_t>(1 + x + 100 * y);
}

uint16_t VisualWindowFrontPixel(const QImage& front, int x, int y)
{
    return reinterpret_cast<const uint16_t*>(front.constScanLine(y))[x];
}

// Text is drawn antialiased: its pixels count by brightness. The grey of the tests lies between the two.
bool Light(uint16_t p)
{
    return (p >> 11) >= 24 && ((p >> 5) & 0x3F) >= 48 && (p & 0x1F) >= 24;
}

bool Dark(uint16_t p)
{
    return (p >> 11) <= 6 && ((p >> 5) & 0x3F) <= 12 && (p & 0x1F) <= 6;
}

// Light pixels in the top-left corner, where the exception text goes.
int LightInCorner(const QImage& front)
{
    int n = 0;
    for (int y = 0; y < std::min(front.height(), 14); ++y)
        for (int x = 0; x < std::min(front.width(), 30); ++x)
            n += Light(VisualWindowFrontPixel(front, x, y));
    return n;
}

// A shown host window with one pane in it, as the control window holds its panes.
struct Pane {
    QWidget host;
    VisualWindow* window;

    explicit Pane(int width = 40, int height = 30, bool show = true)
    {
        host.resize(300, 200);
        window = new VisualWindow(&host);
        window->setGeometry(10, 10, width, height);
        if (show) {
            host.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
            QApplication::processEvents();
        }
    }
    // A frame as the refresh thread hands it over, then its blit.
    void Frame(double time = 1.5, int dataState = Svp::DataRunning)
    {
        window->HandOver(time, nullptr, nullptr, dataState);
        window->Blit();
    }
};

class VisualWindowTest : public ::testing::Test {
protected:
    void SetUp() override { StartupOptions = kDefaultStartupOptions; } // OpenGL off, as on a fresh install
};

TEST_F(VisualWindowTest, StartsWithItsStateAndTellsTheVisualEveryField)
{
    const Svp::State state = VisualWindow().State();
    EXPECT_EQ(state.width, 2);
    EXPECT_EQ(state.height, 2);
    EXPECT_EQ(state.channels, 2);
    EXPECT_EQ(state.channelSelector, 1);
    EXPECT_EQ(state.rate, 44100);
    EXPECT_EQ(state.playState, 0);
    EXPECT_EQ(state.recordState, 0);
    EXPECT_EQ(state.framesPerSecond, 60);
    EXPECT_EQ(state.info, nullptr);
    EXPECT_EQ(state.cues, nullptr);

    Pane pane(40, 30, false);
    EXPECT_TRUE(pane.window->HasSurface());
    EXPECT_FALSE(pane.window->HasOpenGL()) << "OpenGL is off in the default start-up options";

    int released = 0;
    auto* probe = new Probe(&released, Svp::VisualLeftPane | Svp::VisualTracksLeave);
    probe->dirty = 0;
    pane.window->SetVisual(probe, "探针 <Tests>");
    EXPECT_EQ(probe->TakeMasks(), std::vector<int>{Svp::StateAll});
    EXPECT_EQ(probe->dirty, 1);
    EXPECT_EQ(probe->width, 40);
    EXPECT_EQ(probe->channelSelector, 1);
    EXPECT_EQ(pane.window->toolTip(), QString::fromUtf8("探针")) << "the hint is the visual's name";
    EXPECT_EQ(pane.window->Identity(), "探针 <Tests>");

    // A window that was never painted gets no frames.
    pane.Frame();
    EXPECT_EQ(probe->Draws(), 0);
    EXPECT_FALSE(pane.window->Shown());

    // The same object again is kept; another one replaces and releases it; none releases too.
    pane.window->SetVisual(probe, "探针 <Tests>");
    EXPECT_EQ(released, 0);
    EXPECT_EQ(probe->TakeMasks(), std::vector<int>{Svp::StateAll});
    auto* second = new Probe(&released);
    pane.window->SetVisual(second, "second");
    EXPECT_EQ(released, 1);
    pane.window->SetVisual(nullptr, "ignored");
    EXPECT_EQ(released, 2);
    EXPECT_TRUE(pane.window->toolTip().isEmpty());
    EXPECT_TRUE(pane.window->Identity().empty());

    // The window releases its visual when it goes.
    pane.window->SetVisual(new Probe(&released), "third");
    delete pane.window;
    EXPECT_EQ(released, 3);
}

TEST_F(VisualWindowTest, SettersTellTheVisualWhatChanged)
{
    Pane pane(40, 30, false);
    auto* probe = new Probe();
    pane.window->SetVisual(probe, "p");
    probe->TakeMasks();
    auto* info = reinterpret_cast<Sap::InfoList*>(uintptr_t{0x1000});
    auto* cues = reinterpret_cast<Sap::CueList*>(uintptr_t{0x2000});
    struct Case {
        const char* what;
        std::function<void(VisualWindow&)> set;
        std::vector<int> masks; // the SetState calls it makes
    };
    const std::vector<Case> cases = {
        {"selector, unchanged", [](VisualWindow& w) { w.SetChannelSelector(1); }, {Svp::StateChannelSelector}},
        {"selector", [](VisualWindow& w) { w.SetChannelSelector(3); }, {Svp::StateChannelSelector}},
        {"format, unchanged", [](VisualWindow& w) { w.SetFormat(44100, 2); }, {}},
        {"rate", [](VisualWindow& w) { w.SetFormat(48000, 2); }, {Svp::StateRate}},
        {"channels", [](VisualWindow& w) { w.SetFormat(48000, 1); }, {Svp::StateChannels}},
        {"both", [](VisualWindow& w) { w.SetFormat(8000, 2); }, {Svp::StateRate | Svp::StateChannels}},
        {"play, unchanged", [](VisualWindow& w) { w.SetPlayState(0); }, {}},
        {"play", [](VisualWindow& w) { w.SetPlayState(Svp::Playing); }, {Svp::StatePlay}},
        {"record", [](VisualWindow& w) { w.SetRecordState(Svp::Recording); }, {Svp::StateRecord}},
        {"record, unchanged", [](VisualWindow& w) { w.SetRecordState(Svp::Recording); }, {}},
        {"frame rate, unchanged", [](VisualWindow& w) { w.SetFrameRate(60); }, {}},
        {"frame rate", [](VisualWindow& w) { w.SetFrameRate(25); }, {Svp::StateFrameRate}},
        {"lists, unchanged", [](VisualWindow& w) { w.SetLists(nullptr, nullptr); }, {0}},
        {"info list", [&](VisualWindow& w) { w.SetLists(info, nullptr); }, {Svp::StateInfo}},
        {"both lists", [&](VisualWindow& w) { w.SetLists(nullptr, cues); }, {Svp::StateInfo | Svp::StateCues}},
    };
    for (const Case& c : cases) {
        probe->dirty = 0;
        c.set(*pane.window);
        EXPECT_EQ(probe->TakeMasks(), c.masks) << c.what;
        EXPECT_EQ(probe->dirty, c.masks.empty() ? 0 : 1) << c.what;
    }
    EXPECT_EQ(probe->rate, 8000);
    EXPECT_EQ(probe->channels, 2);
    EXPECT_EQ(probe->channelSelector, 3);
    EXPECT_EQ(probe->playState, Svp::Playing);
    EXPECT_EQ(probe->recordState, Svp::Recording);
    EXPECT_EQ(probe->framesPerSecond, 25);
    EXPECT_EQ(probe->info, nullptr);
    EXPECT_EQ(probe->cues, cues);

    // Without a visual the setters only keep the values, for the next visual.
    pane.window->SetVisual(nullptr, {});
    pane.window->SetFrameRate(50);
    auto* next = new Probe();
    pane.window->SetVisual(next, "n");
    EXPECT_EQ(next->framesPerSecond, 50);
    EXPECT_EQ(next->cues, cues);
}

TEST_F(VisualWindowTest, FramesReachTheVisualAndChangedSurfacesTheScreen)
{
    Pane pane(6, 4);
    ASSERT_TRUE(pane.window->Shown()) << "the first paint";
    auto* probe = new Probe();
    probe->paint = [](Probe& p, const Svp::DrawInfo& info) { return FillPixels(p, info, Numbered); };
    pane.window->SetVisual(probe, "p");

    float samples[2 * Svp::SampleFrames] = {};
    float spectrum[2 * Svp::SpectrumBins] = {};
    pane.window->HandOver(12.25, samples, spectrum, Svp::DataStill);
    EXPECT_EQ(probe->Draws(), 1);
    EXPECT_EQ(probe->last.time, 12.25);
    EXPECT_EQ(probe->last.samples, samples);
    EXPECT_EQ(probe->last.spectrum, spectrum);
    EXPECT_EQ(probe->last.dataState, Svp::DataStill);
    EXPECT_NE(probe->last.pixels, nullptr);
    EXPECT_NE(probe->last.dc, nullptr) << "a painter on the surface during Draw";
    EXPECT_EQ(probe->last.gl, nullptr);

    pane.window->Blit();
    QImage front = pane.window->FrontImage();
    ASSERT_EQ(front.size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(VisualWindowFrontPixel(front, x, y), Numbered(x, y)) << x << ", " << y;

    // A frame that reports no change leaves the screen as it is, even when pixels were written.
    probe->paint = [](Probe& p, const Svp::DrawInfo& info) {
        FillPixels(p, info, [](int, int) -> uint16_t { return 0xFFFF; });
        return false;
    };
    pane.Frame();
    EXPECT_EQ(VisualWindowFrontPixel(pane.window->FrontImage(), 0, 0), Numbered(0, 0));

    // The painter draws in screen coordinates onto the bottom-up rows.
    probe->paint = [](Probe&, const Svp::DrawInfo& info) {
        info.dc->fillRect(0, 0, 6, 4, QColor(0, 0, 0));
        info.dc->fillRect(1, 0, 2, 1, QColor(255, 0, 0));
        info.dc->fillRect(0, 3, 1, 1, QColor(0, 0, 255));
        return true;
    };
    pane.Frame();
    front = pane.window->FrontImage();
    EXPECT_EQ(VisualWindowFrontPixel(front, 1, 0), 0xF800);
    EXPECT_EQ(VisualWindowFrontPixel(front, 2, 0), 0xF800);
    EXPECT_EQ(VisualWindowFrontPixel(front, 3, 0), 0);
    EXPECT_EQ(VisualWindowFrontPixel(front, 0, 3), 0x001F);
    EXPECT_EQ(VisualWindowFrontPixel(front, 0, 0), 0);

    // A hidden window keeps its change for the blit after it is shown again.
    pane.host.hide();
    probe->paint = [](Probe& p, const Svp::DrawInfo& info) { return FillPixels(p, info, Numbered); };
    pane.Frame();
    EXPECT_EQ(VisualWindowFrontPixel(pane.window->FrontImage(), 0, 3), 0x001F);
    pane.host.show();
    pane.window->Blit();
    EXPECT_EQ(VisualWindowFrontPixel(pane.window->FrontImage(), 0, 3), Numbered(0, 3));

    // Without a visual the screen goes black.
    pane.window->SetVisual(nullptr, {});
    pane.window->Blit();
    EXPECT_TRUE(pane.window->FrontImage().isNull());
    const QImage shown = pane.window->grab().toImage();
    EXPECT_EQ(shown.pixelColor(3, 2), QColor(Qt::black));
}

TEST_F(VisualWindowTest, ResizingKeepsThePictureAndAZeroWidthDrawsNothing)
{
    Pane pane(6, 4);
    auto* probe = new Probe();
    probe->paint = [](Probe& p, const Svp::DrawInfo& info) { return FillPixels(p, info, Numbered); };
    pane.window->SetVisual(probe, "p");
    pane.Frame();
    probe->TakeMasks();

    // Larger: the old picture stays at the top left, the rest is black.
    probe->paint = [](Probe&, const Svp::DrawInfo&) { return true; };
    pane.window->resize(8, 5);
    EXPECT_EQ(probe->TakeMasks(), std::vector<int>{Svp::StateWidth | Svp::StateHeight});
    EXPECT_EQ(probe->width, 8);
    pane.Frame();
    QImage front = pane.window->FrontImage();
    ASSERT_EQ(front.size(), QSize(8, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(VisualWindowFrontPixel(front, x, y), x < 6 && y < 4 ? Numbered(x, y) : 0) << x << ", " << y;

    // Smaller: the top rows, left-aligned.
    pane.window->resize(3, 2);
    EXPECT_EQ(probe->TakeMasks(), std::vector<int>{Svp::StateWidth | Svp::StateHeight});
    pane.Frame();
    front = pane.window->FrontImage();
    ASSERT_EQ(front.size(), QSize(3, 2));
    EXPECT_EQ(VisualWindowFrontPixel(front, 2, 1), Numbered(2, 1));

    // A width of 0: the visual is told 0 and the surface stays as it was.
    probe->paint = [](Probe& p, const Svp::DrawInfo& info) { return FillPixels(p, info, Numbered); };
    pane.window->resize(0, 2);
    EXPECT_EQ(probe->TakeMasks(), std::vector<int>{Svp::StateWidth});
    EXPECT_EQ(probe->width, 0);
    EXPECT_EQ(pane.window->State().width, 0);
    pane.Frame();
    EXPECT_EQ(probe->Draws(), 4);
    pane.window->resize(3, 2);
    probe->paint = [](Probe&, const Svp::DrawInfo&) { return true; };
    pane.Frame();
    EXPECT_EQ(VisualWindowFrontPixel(pane.window->FrontImage(), 2, 1), Numbered(2, 1)) << "the picture survived";

    // A size whose surface cannot be had: the old surface stays, and the visual is told the size it has, so it
    // never draws beyond it.
    probe->TakeMasks();
    pane.window->resize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    EXPECT_EQ(probe->TakeMasks(), std::vector<int>{Svp::StateWidth | Svp::StateHeight});
    EXPECT_EQ(probe->width, 3);
    EXPECT_EQ(probe->height, 2);
    EXPECT_EQ(pane.window->State().width, 3);
    probe->paint = [](Probe& p, const Svp::DrawInfo& info) { return FillPixels(p, info, Numbered); };
    pane.Frame();
    EXPECT_EQ(pane.window->FrontImage().size(), QSize(3, 2));
}

// Sends a mouse event as the platform would deliver it to the pane.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void Leave(QWidget* w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

TEST_F(VisualWindowTest, MouseEventsCarryTheirCodesAndTheButton)
{
    Pane pane(40, 30);
    auto* probe = new Probe();
    pane.window->SetVisual(probe, "p");
    VisualWindow* w = pane.window;

    Mouse(w, QEvent::MouseMove, {5, 6}, Qt::NoButton, Qt::NoButton);
    Mouse(w, QEvent::MouseMove, {7, 8}, Qt::NoButton, Qt::NoButton);
    Mouse(w, QEvent::MouseButtonPress, {7, 8}, Qt::LeftButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseMove, {9, 10}, Qt::NoButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonPress, {9, 10}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    Mouse(w, QEvent::MouseButtonRelease, {11, 12}, Qt::LeftButton, Qt::NoButton);
    Mouse(w, QEvent::MouseButtonRelease, {11, 12}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(probe->events.size(), 6u);
    const struct {
        int code, x, y, button;
    } expected[] = {{Svp::EventEnter, 5, 6, 0},      {Svp::EventMove, 5, 6, 0},  {Svp::EventMove, 7, 8, 0},
                    {Svp::EventButtonDown, 7, 8, 1}, {Svp::EventMove, 9, 10, 1}, {Svp::EventButtonUp, 11, 12, 0}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(probe->events[i].code, expected[i].code) << i;
        EXPECT_EQ(probe->events[i].x, expected[i].x) << i;
        EXPECT_EQ(probe->events[i].y, expected[i].y) << i;
        EXPECT_EQ(probe->events[i].button, expected[i].button) << i;
    }
    probe->events.clear();

    // Without ability 0x400 the visual never hears that the pointer left, and a later move is no new enter.
    Leave(w);
    pane.Frame();
    Mouse(w, QEvent::MouseMove, {1, 1}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(probe->Codes(), std::vector<int>{Svp::EventMove});

    // With it, the next frame after the pointer left sends the leave with 0, 0; the next move enters again.
    auto* tracker = new Probe(nullptr, Svp::VisualTracksLeave);
    w->SetVisual(tracker, "t");
    Mouse(w, QEvent::MouseMove, {3, 4}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(tracker->Codes(), std::vector<int>{Svp::EventMove}) << "the pointer was inside already";
    pane.Frame();
    EXPECT_TRUE(tracker->Codes().empty()) << "no leave while the pointer is inside";
    Leave(w);
    pane.Frame();
    ASSERT_EQ(tracker->events.size(), 1u);
    EXPECT_EQ(tracker->events[0].x, 0);
    EXPECT_EQ(tracker->events[0].y, 0);
    EXPECT_EQ(tracker->Codes(), std::vector<int>{Svp::EventLeave});
    pane.Frame();
    EXPECT_TRUE(tracker->Codes().empty()) << "the leave is sent once";
    Mouse(w, QEvent::MouseMove, {2, 2}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(tracker->Codes(), (std::vector<int>{Svp::EventEnter, Svp::EventMove}));

    // Without a visual moves are not handled.
    w->SetVisual(nullptr, {});
    Mouse(w, QEvent::MouseMove, {2, 2}, Qt::NoButton, Qt::NoButton);
}

TEST_F(VisualWindowTest, AFailingDrawStopsThatVisualOnlyAndShowsTheExceptionText)
{
    ScriptedMessageSink messages;
    Pane pane(60, 20);
    auto* probe = new Probe();
    probe->paint = [](Probe& p, const Svp::DrawInfo& info) {
        FillPixels(p, info, [](int, int) -> uint16_t { return Pixel565(0x80, 0x80, 0x80); });
        return true;
    };
    pane.window->SetVisual(probe, "p");
    pane.Frame();
    probe->paint = [](Probe&, const Svp::DrawInfo&) -> bool { throw std::runtime_error("broken"); };
    pane.Frame();
    EXPECT_TRUE(pane.window->Failed());
    const QImage front = pane.window->FrontImage();
    // The text in white at the top left over its black shadow, on the last picture.
    int light = 0, dark = 0, grey = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint16_t p = VisualWindowFrontPixel(front, x, y);
            light += Light(p);
            dark += Dark(p);
            grey += p == Pixel565(0x80, 0x80, 0x80);
        }
    EXPECT_GT(light, 10);
    EXPECT_EQ(light, LightInCorner(front)) << "at the top left";
    EXPECT_GT(dark, 10);
    EXPECT_GT(grey, 60 * 20 / 2) << "the last picture stays around the text";
    EXPECT_EQ(VisualWindowFrontPixel(front, 59, 19), Pixel565(0x80, 0x80, 0x80));

    // No further Draw until another visual is set; the setters still reach it.
    const int draws = probe->Draws();
    pane.Frame();
    EXPECT_EQ(probe->Draws(), draws);
    pane.window->SetPlayState(Svp::Playing);
    EXPECT_EQ(probe->playState, Svp::Playing);
    auto* next = new Probe();
    pane.window->SetVisual(next, "n");
    EXPECT_FALSE(pane.window->Failed());
    pane.Frame();
    EXPECT_EQ(next->Draws(), 1);
    EXPECT_TRUE(messages.Shown.empty()) << "a failing visual shows no box";
}

// A copy of the module files in a folder beside a pretend executable.
class ModulePane : public VisualWindowTest {
protected:
    void SetUp() override
    {
        VisualWindowTest::SetUp();
        base_ = SxTest::ScratchPath("exe") + "/";
        fs::create_directories(base_ + "Visual");
        for (const char* file : {"Scope.pis", "Future.pis"})
            fs::copy_file(fs::path(SX_VISUAL_MODULES) / file, fs::path(base_) / "Visual" / file);
    }
    std::string base_;
};

TEST_F(ModulePane, AModuleVisualDrawsItsPatternGetsTheMouseAndItsFaultsStayInside)
{
    VisualManager manager(true, base_);
    ASSERT_EQ(manager.Count(), 2) << "the module of version 2.0 is refused";
    EXPECT_EQ(manager.Get(1)->name, "Scope");
    using Take = int (*)(Svp::Event*, int);
    auto take = reinterpret_cast<Take>(PluginLibrary::Symbol(manager.Get(1)->library, "SxvTakeEvents"));
    ASSERT_NE(take, nullptr);

    Pane pane(40, 20);
    Svp::Visual* pattern = manager.Create("Scope", "Pattern");
    ASSERT_NE(pattern, nullptr);
    pane.window->SetVisual(pattern, MakePluginLocation("Scope", "Pattern"));
    pane.Frame();
    const QImage front = pane.window->FrontImage();
    ASSERT_EQ(front.size(), QSize(40, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint16_t expected = 0;
            if (x < 20)
                expected = static_cast<uint16_t>(x * 31 + y * 7 + 1);
            else if (y < 10)
                expected = 0x07E0;
            ASSERT_EQ(VisualWindowFrontPixel(front, x, y), expected) << x << ", " << y;
        }

    // The mouse, with the module's own record of what it got.
    VisualWindow* w = pane.window;
    Mouse(w, QEvent::MouseMove, {4, 5}, Qt::NoButton, Qt::NoButton);
    Mouse(w, QEvent::MouseButtonPress, {4, 5}, Qt::LeftButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, {6, 7}, Qt::LeftButton, Qt::NoButton);
    Leave(w);
    pane.Frame();
    Svp::Event got[16];
    const int n = take(got, 16);
    std::vector<int> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back(got[i].code);
    EXPECT_EQ(codes, (std::vector<int>{257, 259, 261, 260, 258}));
    EXPECT_EQ(got[3].x, 6);
    EXPECT_EQ(got[3].y, 7);

    // A Draw that faults or throws: the pane shows the exception text and the program goes on.
    for (const char* name : {"Fault", "Throw"}) {
        Svp::Visual* bad = manager.Create("Scope", name);
        ASSERT_NE(bad, nullptr) << name;
        pane.window->SetVisual(bad, MakePluginLocation("Scope", name));
        pane.Frame();
        EXPECT_TRUE(pane.window->Failed()) << name;
        EXPECT_GT(LightInCorner(pane.window->FrontImage()), 10) << name << ": the exception text";
        pane.Frame();
    }
    pattern = manager.Create("Scope", "Pattern");
    pane.window->SetVisual(pattern, "Pattern <Scope>");
    pane.Frame();
    EXPECT_FALSE(pane.window->Failed());
    EXPECT_EQ(VisualWindowFrontPixel(pane.window->FrontImage(), 1, 1), 1 * 31 + 1 * 7 + 1) << "the pane draws again";
    pane.window->SetVisual(nullptr, {}); // released before its module goes
}

TEST_F(VisualWindowTest, FourPanesRunOnTheRefreshThread)
{
    for (const int rate : {20, 50}) {
        QWidget host;
        host.resize(400, 100);
        VisualWindow* windows[PaneCount];
        Probe* probes[PaneCount];
        VisualPanes panes(rate);
        for (int i = 0; i < PaneCount; ++i) {
            windows[i] = new VisualWindow(&host);
            windows[i]->setGeometry(10 + 90 * i, 10, 80, 60);
            probes[i] = new Probe();
            probes[i]->paint = [](Probe& p, const Svp::DrawInfo& info) { return FillPixels(p, info, Numbered); };
            windows[i]->SetVisual(probes[i], "p");
            panes.SetPane(i, windows[i]);
        }
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        panes.SetRate(rate);
        panes.Resume();
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (probes[PaneRight]->Draws() < rate / 2 && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        panes.Stop();
        QApplication::processEvents();
        for (int i = 0; i < PaneCount; ++i) {
            EXPECT_GE(probes[i]->Draws(), rate / 2) << "pane " << i << " at " << rate;
            EXPECT_EQ(probes[i]->framesPerSecond, rate);
            EXPECT_EQ(VisualWindowFrontPixel(windows[i]->FrontImage(), 79, 59), Numbered(79, 59));
            // What the GUI thread painted is the front image.
            EXPECT_EQ(windows[i]->grab().toImage().pixelColor(79, 59),
                      QImage(windows[i]->FrontImage()).pixelColor(79, 59));
            panes.SetPane(i, nullptr);
        }
    }
}

} // namespace
