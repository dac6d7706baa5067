// The wave box and the wave form in a real sound window: layout, coordinates, views and selections, and the
// mouse driven through the window as the platform delivers it.
#include "display/DisplayColours.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "tests/display/SoundWindowFixture.h"

#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

using namespace WindowFixtures;

namespace {

// Puts the options a test changes back afterwards.
struct OptionsGuard {
    SXOptions saved = Options;
    ~OptionsGuard() { Options = saved; }
};

// Watches what this thread does in its lifetime: when it has not ended within the bound, the test program ends with
// a failure instead of hanging (a paint runs on the GUI thread, so it cannot be moved away and abandoned).
class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds bound = std::chrono::seconds(60))
        : what_(std::move(what)), thread_([this, bound] {
              std::unique_lock<std::mutex> hold(lock_);
              if (!ended_.wait_for(hold, bound, [this] { return done_; })) {
                  std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what_.c_str(),
                               static_cast<long long>(bound.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// Rows of column x of the image in that colour.
std::vector<int> RowsInColour(const QImage& image, int x, TColor colour)
{
    std::vector<int> rows;
    const QRgb wanted = ToQColor(colour).rgb();
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == wanted)
            rows.push_back(y);
    return rows;
}

TEST(WaveBox, ChannelAreasOfMonoAndStereoBoxes)
{
    struct Case {
        int channels, height, leftBottom, rightTop;
    } cases[] = {{1, 100, 100, 0}, {2, 100, 49, 51}, {2, 101, 49, 52}};
    for (const auto& c : cases) {
        Window w(SineSound(c.channels, 10000));
        // The main box's height is the window's height less 80 (98 with the horizontal bar).
        w.view->resize(636, c.height + 80);
        w.Settle();
        ASSERT_EQ(w.Box()->height(), c.height);
        EXPECT_EQ(w.Box()->LeftArea().Bottom, c.leftBottom) << c.channels << " " << c.height;
        if (c.channels == 2)
            EXPECT_EQ(w.Box()->RightArea().Top, c.rightTop) << c.height;
        else
            EXPECT_EQ(w.Box()->RightArea(), w.Box()->LeftArea());
    }
}

TEST(WaveBox, CoordinatesRoundTripAndAnEmptySoundMapsToTheLeftEdge)
{
    Window w(SineSound(2, 60001));
    TWaveBox* box = w.Box();
    const int W = box->width();
    EXPECT_EQ(box->XOfSample(0), 0);
    EXPECT_EQ(box->XOfSample(60001), W - 1);
    EXPECT_EQ(box->XOfSample(60001 * 2 + 1), W + 1); // beyond the view
    EXPECT_EQ(box->XOfSample(-60002), -1);
    for (int x : {0, 1, 17, W / 2, W - 1})
        EXPECT_EQ(box->XOfSample(box->SampleAtX(x)), x);
    EXPECT_EQ(box->RowOfValue(5.0f, box->LeftArea(), true), box->LeftArea().Top);
    EXPECT_EQ(box->RowOfValue(-5.0f, box->LeftArea(), false), box->LeftArea().Bottom);
    EXPECT_NEAR(box->ValueAtRow(box->RowOfValue(0.25f, box->LeftArea(), true), box->LeftArea()), 0.25, 0.02);

    Window empty(SineSound(1, 0));
    EXPECT_EQ(empty.Box()->XOfSample(0), 0);
    EXPECT_EQ(empty.Box()->XOfSample(123), 0);
    EXPECT_EQ(empty.Box()->SampleAtX(300), 0);
    empty.view->Refresh(rfAfterEdit); // paints the empty sound without dividing by its length
    empty.Settle();
}

TEST(WaveForm, ViewsSelectionsAndTheirLimits)
{
    Window w(SineSound(1, 100000));
    TWaveView& v = *w.view;
    EXPECT_EQ(v.ViewStart(), 0);
    EXPECT_EQ(v.ViewEnd(), 100000);
    EXPECT_FALSE(v.SetView(0, 0) && v.ViewEnd() != 100000);
    EXPECT_TRUE(v.SetView(5, 5)); // the smallest view: frames 4..5
    EXPECT_EQ(v.ViewStart(), 4);
    EXPECT_EQ(v.ViewEnd(), 5);
    EXPECT_TRUE(v.SetView(1000, 3000));
    EXPECT_TRUE(v.ScrollTo(1000000)); // past the end: the last view length of the sound
    EXPECT_EQ(v.ViewStart(), 98000);
    EXPECT_EQ(v.ViewEnd(), 100000);
    v.ViewPrevious();
    EXPECT_EQ(v.ViewStart(), 1000);

    AudioEditor& s = w.Sound();
    s.SetStart(10);
    s.SetFinish(20);
    EXPECT_FALSE(v.SetSelection(30, 25, true)); // start after finish: nothing changes
    EXPECT_EQ(s.GetStart(), 10);
    EXPECT_TRUE(v.SetSelection(-50, 500000, true)); // clamped to the sound
    EXPECT_EQ(s.GetStart(), 0);
    EXPECT_EQ(s.GetFinish(), 100000);
    EXPECT_TRUE(v.SetSelection(100, 200, false)); // not remembered
    EXPECT_TRUE(v.PreviousSelection());           // the remembered one before the clamp
    EXPECT_EQ(s.GetStart(), 10);
    EXPECT_EQ(s.GetFinish(), 20);
}

TEST(WaveForm, LongSoundsAtHighRatesKeepTheirFramePositionsInSixtyFourBits)
{
    OptionsGuard guard;
    Options.InitialZoom = 15; // the first 36000 seconds
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(2);
    sound->SetRate(96000);
    const int64_t frames = int64_t(96000) * 36000 + 5; // ten hours at 96 kHz: beyond 32 bits
    sound->AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(frames, 2)));
    Window w(std::move(sound));
    EXPECT_EQ(w.view->ViewEnd(), int64_t(96000) * 36000);
    EXPECT_EQ(w.Box()->XOfSample(w.view->ViewEnd()), w.Box()->width() - 1);
    EXPECT_TRUE(w.view->ScrollTo(frames));
    EXPECT_EQ(w.view->ViewEnd(), frames);
    EXPECT_EQ(w.Box()->Boxer().RangeEnd(), frames);
}

TEST(WaveBox, ClicksMoveTheNearerMarkerAndDragsSelectARange)
{
    Window w(SineSound(2, 60001));
    TWaveBox* box = w.Box();
    AudioEditor& s = w.Sound();
    w.view->SetSelection(box->SampleAtX(200), box->SampleAtX(400), false);

    // A click left of the finish marker moves the start marker there; one after it moves the finish marker.
    w.Press(box, 100, 30);
    w.Release(box, 100, 30);
    EXPECT_EQ(s.GetStart(), box->SampleAtX(100));
    EXPECT_EQ(s.GetFinish(), box->SampleAtX(400));
    w.Press(box, 500, 30);
    w.Release(box, 500, 30);
    EXPECT_EQ(s.GetFinish(), box->SampleAtX(500));

    // A drag: the band follows the mouse, the selection becomes its range.
    w.Press(box, 150, 30);
    w.Move(box, 160, 30);
    EXPECT_EQ(box->MouseMode(), TWaveBox::mmSelecting);
    w.Move(box, 300, 40);
    EXPECT_TRUE(box->DragBand().Shown());
    EXPECT_EQ(box->DragBand().Rect(), (TRect{148, 0, 302, box->height()}));
    EXPECT_EQ(w.view->GetStart(), box->SampleAtX(150)); // the strips show the dragged range
    w.Release(box, 300, 40);
    EXPECT_FALSE(box->DragBand().Shown());
    EXPECT_EQ(box->MouseMode(), TWaveBox::mmIdle);
    EXPECT_EQ(s.GetStart(), box->SampleAtX(150));
    EXPECT_EQ(s.GetFinish(), box->SampleAtX(300));

    // A right press during the drag cancels it and keeps the selection.
    w.Press(box, 50, 30);
    w.Move(box, 90, 30);
    w.Press(box, 90, 30, Qt::RightButton);
    EXPECT_EQ(box->MouseMode(), TWaveBox::mmIdle);
    EXPECT_EQ(s.GetStart(), box->SampleAtX(150));
    EXPECT_EQ(s.GetFinish(), box->SampleAtX(300));
    w.Release(box, 90, 30, Qt::RightButton);
    w.Release(box, 90, 30);
}

TEST(WaveBox, MarkerDragsStopAtTheOtherMarkerAndScrollTheViewOutsideTheBox)
{
    Window w(SineSound(1, 200000));
    TWaveBox* box = w.Box();
    AudioEditor& s = w.Sound();
    w.view->SetSelection(box->SampleAtX(100), box->SampleAtX(200), false);

    // The start marker dragged past the finish marker stops there.
    w.Press(box, 101, 30);
    EXPECT_EQ(box->MouseMode(), TWaveBox::mmStartMarker);
    w.Move(box, 300, 30);
    EXPECT_EQ(w.view->GetStart(), s.GetFinish());
    EXPECT_EQ(box->StartLine().Rect().Left, box->XOfSample(s.GetFinish()));
    w.Release(box, 300, 30);
    EXPECT_EQ(s.GetStart(), s.GetFinish());

    // The finish marker dragged beyond the right edge: the timer scrolls the view towards it.
    w.view->SetView(0, 50000);
    w.view->SetSelection(1000, 20000, false);
    const int fx = box->XOfSample(20000);
    w.Press(box, fx, 30);
    ASSERT_EQ(box->MouseMode(), TWaveBox::mmFinishMarker);
    ASSERT_TRUE(box->ScrollTimer()->isActive());
    w.Move(box, box->width() + 20, 30);
    const int64_t before = w.view->ViewStart();
    QMetaObject::invokeMethod(box->ScrollTimer(), "timeout", Qt::DirectConnection);
    EXPECT_GT(w.view->ViewStart(), before);
    EXPECT_EQ(w.view->ViewLength(), 50000);
    EXPECT_GT(w.view->DraggedFinish(), 50000);
    w.Release(box, box->width() + 20, 30);
    EXPECT_FALSE(box->ScrollTimer()->isActive());
    EXPECT_EQ(s.GetFinish(), std::min<int64_t>(200000, box->SampleAtX(box->width() + 20)));
}

TEST(WaveBox, DrawingWithTheMouseCommitsOneNamedUndoStep)
{
    Window w(SineSound(2, 20000));
    TWaveBox* box = w.Box();
    AudioEditor& s = w.Sound();
    const int W = box->LeftArea().Width();
    ASSERT_TRUE(w.view->SetView(1000, 1000 + W)); // one frame per pixel
    w.Settle();
    ASSERT_FALSE(box->Boxer().MinMaxMode());

    // The pencil takes the waveform line where it passes through column 100.
    const TRect left = box->LeftArea();
    const ColumnCell *c0, *c1;
    box->Boxer().GetColumns(c0, c1);
    const int row = box->RowOfValue(c0[100].Minimum.load(), left, false);
    w.Move(box, 100, row);
    EXPECT_EQ(box->cursor().shape(), Qt::CrossCursor); // the direct-edit cursor over the line
    const size_t undos = s.UndoCount();
    w.Press(box, 100, row);
    ASSERT_EQ(box->MouseMode(), TWaveBox::mmDrawing);
    const int y = left.Top + 5;
    w.Move(box, 105, y);
    w.Move(box, 110, y);
    w.Release(box, 110, y);
    EXPECT_EQ(box->MouseMode(), TWaveBox::mmIdle);
    EXPECT_EQ(s.UndoCount(), undos + 1);
    EXPECT_STREQ(s.GetUndoName(0), InterfaceText(Text::MouseEdit));
    // The frame under column 110 now holds the value of the row the pencil stood on; the right channel keeps
    // its own column values.
    float frame[2];
    s.CreateReader()->Read(frame, 1000 + 110, 1);
    EXPECT_NEAR(frame[0], box->ValueAtRow(y, left), 1e-6);
    EXPECT_EQ(s.TotalLength(), 20000);
    s.CreateReader()->Read(frame, 1000 + 99, 1); // before the stroke: untouched
    EXPECT_NEAR(frame[0], 0.5 * std::sin(2 * M_PI * 1099 / 400.0), 1e-6);
    w.view->Undo();
    s.CreateReader()->Read(frame, 1000 + 110, 1);
    EXPECT_NEAR(frame[0], 0.5 * std::sin(2 * M_PI * 1110 / 400.0), 1e-6);

    // Zoomed out, the line cannot be grabbed: a press starts a click instead.
    w.view->ViewAll();
    w.Settle();
    w.Press(box, 100, box->RowOfValue(0, left, false));
    EXPECT_EQ(box->MouseMode(), TWaveBox::mmLeftDown);
    w.Release(box, 100, box->RowOfValue(0, left, false));
}

TEST(WaveBox, ZoomedBeyondOneFramePerPixelTheDrawnValueLandsOnTheFrameUnderThePencil)
{
    Window w(SineSound(1, 20000));
    TWaveBox* box = w.Box();
    AudioEditor& s = w.Sound();
    const int W = box->LeftArea().Width();
    ASSERT_TRUE(w.view->SetView(2000, 2000 + W / 4)); // four pixels per frame
    w.Settle();
    const TRect area = box->LeftArea();
    const ColumnCell *c0, *c1;
    box->Boxer().GetColumns(c0, c1);
    const int x = 200; // frame 2000 + 200 * (W / 4) / W = 2050
    const int64_t frame = 2000 + int64_t(x) * (W / 4) / W;
    const int row = box->RowOfValue(c0[x].Minimum.load(), area, false);
    w.Press(box, x, row);
    ASSERT_EQ(box->MouseMode(), TWaveBox::mmDrawing);
    const int y = area.Bottom - 3;
    w.Move(box, x, y);
    w.Release(box, x, y);
    float after[3];
    s.CreateReader()->Read(after, frame - 1, 3);
    EXPECT_NEAR(after[1], box->ValueAtRow(y, area), 1e-6); // the frame under the pencil, not its neighbour
    EXPECT_NEAR(after[0], 0.5 * std::sin(2 * M_PI * (frame - 1) / 400.0), 1e-6);
    EXPECT_NEAR(after[2], 0.5 * std::sin(2 * M_PI * (frame + 1) / 400.0), 1e-6);
}

TEST(WaveBox, TheHintShowsTimeAndSampleOnlyWhenZoomedIn)
{
    RecordingHost host;
    Window w(SineSound(1, 50000));
    TWaveBox* box = w.Box();
    w.Move(box, 50, 50);
    EXPECT_TRUE(box->LastHint().isEmpty()); // many frames per pixel: no hint
    w.view->SetView(44100, 44100 + box->width());
    w.Settle();
    w.Move(box, 10, 50);
    const double t = (44100 + 10) / 44100.0;
    const double v = 0.5 * std::sin(2 * M_PI * (44100 + 10) / 400.0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "(1.%05d, %+.5f)", int((t - 1) * 100000), v);
    EXPECT_EQ(box->LastHint(), QString::fromUtf8(expected));
    EXPECT_EQ(host.statusText, QString::fromUtf8(expected));
}

TEST(WaveView, WheelZoomKeepsTheFrameUnderTheMouse)
{
    Window w(SineSound(1, 100000));
    TWaveBox* box = w.Box();
    const int x = box->width() / 4;
    const double q = double(x) / box->width();
    QWheelEvent away(w.At(box, x, 40), w.view->mapToGlobal(w.At(box, x, 40)), {}, {0, 120}, Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.view, &away); // as the box passes it on to its window
    // h = 50000, s = 25000: the view loses a quarter, split by the mouse's place.
    EXPECT_EQ(w.view->ViewStart(), int64_t(25000 * q));
    EXPECT_EQ(w.view->ViewEnd(), int64_t(100000 - 25000 * (1 - q)));
    QWheelEvent toward(w.At(box, x, 40), w.view->mapToGlobal(w.At(box, x, 40)), {}, {0, -120}, Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.view, &toward);
    EXPECT_GT(w.view->ViewLength(), 75000);
}

TEST(CueBox, CuesAreDraggedHoveredAndDoubleClicked)
{
    RecordingHost host;
    auto sound = SineSound(2, 441000); // ten seconds
    Sap::Cue first{2.0, const_cast<char*>("first"), const_cast<char*>("")};
    const std::string longName(100, 'n');
    Sap::Cue second{6.0, const_cast<char*>(longName.c_str()), const_cast<char*>("a text")};
    sound->Cues().Add(&first);
    sound->Cues().Add(&second);
    Window w(std::move(sound));
    CueBox* strip = w.view->Cues();
    AudioEditor& s = w.Sound();
    const int x2 = w.view->XOfTimeInView(2.0), x6 = w.view->XOfTimeInView(6.0);
    EXPECT_EQ(strip->CueAt(x2 + 3), 0);
    EXPECT_EQ(strip->CueAt(x2 + 4), -1);

    // Hovering the second cue: its name cut to 60 characters and its text.
    w.Move(strip, x6, 5);
    EXPECT_EQ(strip->Hovered(), 1);
    EXPECT_EQ(strip->HintText(), QString(60, QLatin1Char('n')) + QStringLiteral("...\na text"));

    // Released where it was pressed: nothing changes, no undo record.
    const size_t undos = s.UndoCount();
    w.Press(strip, x2, 5);
    EXPECT_EQ(strip->Dragged(), 0);
    EXPECT_TRUE(w.Box()->CueLine().Shown());
    w.Release(strip, x2, 5);
    EXPECT_EQ(s.UndoCount(), undos);
    EXPECT_DOUBLE_EQ(s.Cues().At(0)->position, 2.0);

    // Dragged: one undo step "移动 Cue"; dragged past the end it lands at the end.
    w.Press(strip, x2, 5);
    w.Move(strip, x2 + 40, 5);
    w.Release(strip, x2 + 40, 5);
    EXPECT_EQ(s.UndoCount(), undos + 1);
    EXPECT_STREQ(s.GetUndoName(0), InterfaceText(Text::MoveCue));
    EXPECT_DOUBLE_EQ(s.Cues().At(0)->position, w.view->SampleAtX(x2 + 40) / 44100.0);
    EXPECT_FALSE(w.Box()->CueLine().Shown());
    const int now = w.view->XOfTimeInView(s.Cues().At(0)->position);
    w.Press(strip, now, 5);
    w.Move(strip, strip->width() + 50, 5);
    w.Release(strip, strip->width() + 50, 5);
    EXPECT_DOUBLE_EQ(s.Cues().At(0)->position, 10.0);

    // A double click opens the cue dialog for the hovered cue.
    w.Move(strip, x6, 5);
    QTest::mouseDClick(w.Handle(), Qt::LeftButton, {}, w.At(strip, x6, 5));
    ASSERT_EQ(host.edited.size(), 1u);
    EXPECT_EQ(host.edited[0], 1);
    EXPECT_EQ(strip->Dragged(), -1);
}

TEST(OverviewBox, ANarrowViewIsFramedNinePixelsWideInsideTheBox)
{
    Window w(SineSound(1, 1000000));
    TOverviewBox* over = w.view->Overview();
    const int W = over->width();
    EXPECT_EQ(over->VisibleFrame(), (TRect{0, 0, W, over->height()}));
    w.view->SetView(500000, 500010);
    const TRect middle = over->VisibleFrame();
    EXPECT_GE(middle.Width(), 8);
    EXPECT_LE(middle.Width(), 9);
    w.view->SetView(0, 10);
    EXPECT_EQ(over->VisibleFrame().Left, 0);
    EXPECT_EQ(over->VisibleFrame().Width(), 9);
    w.view->SetView(1000000 - 10, 1000000);
    EXPECT_EQ(over->VisibleFrame().Right, W);
}

TEST(WaveBox, EditsCancelTheColumnJobAndTheRefreshShowsTheEditedSound)
{
    Window w(SineSound(2, 400000));
    TWaveBox* box = w.Box();
    AudioEditor& s = w.Sound();
    // An edit while the job runs: the holder cancels it; the refresh after the edit computes every column.
    w.view->SetView(0, 400000);
    box->ResetColumns();
    s.SetStart(0);
    s.SetFinish(200000);
    w.view->Mute();
    w.Settle();
    EXPECT_EQ(box->Boxer().ValidCount(), box->Boxer().ColumnCount());
    const ColumnCell *c0, *c1;
    box->Boxer().GetColumns(c0, c1);
    EXPECT_EQ(c0[1].Maximum.load(), 0.0f); // muted
    EXPECT_GT(c0[box->Boxer().ColumnCount() - 2].Maximum.load(), 0.4f);

    // Ranges outside the sound and empty widths give a clean redraw.
    box->InvalidateSamples(-500, -100);
    box->InvalidateSamples(900000, 1000000);
    box->InvalidateSamples(300000, 100000);
    w.view->resize(40, 200); // narrower than the strips' margins: zero-width boxes
    w.Settle();
    w.view->resize(636, 400);
    w.Settle();
    EXPECT_EQ(box->Boxer().ValidCount(), box->Boxer().ColumnCount());
}

// Every amplitude scale paints in bounded time at ordinary window sizes, sound lengths and vertical zooms; the
// decibel scale once looped for ever when its -3 dB ticks crowded.
TEST(WaveBox, EveryAmplitudeScalePaintsInBoundedTime)
{
    OptionsGuard guard;
    const QSize sizes[] = {{640, 480}, {2000, 1200}, {300, 160}, {900, 250}};
    const int64_t lengths[] = {1, 1000, 441000};
    const std::pair<double, double> ranges[] = {{-1, 1}, {-0.001, 0.5}, {0.2, 0.9}, {-1, -0.5}, {-1e-6, 1e-6}};
    for (int channels : {1, 2})
        for (const QSize& size : sizes)
            for (int64_t length : lengths) {
                const std::string where = std::to_string(channels) + " channels, " + std::to_string(length) +
                                          " frames, " + std::to_string(size.width()) + "x" +
                                          std::to_string(size.height());
                SCOPED_TRACE(where);
                Options.YAxis = 4; // the window's first paint already draws the scale
                std::unique_ptr<Window> w;
                {
                    Watchdog watch("the first paint of " + where);
                    w = std::make_unique<Window>(SineSound(channels, length), size.width(), size.height());
                }
                for (int axis = 0; axis <= 4; ++axis)
                    for (const auto& [low, high] : ranges) {
                        Options.YAxis = axis;
                        Watchdog watch("scale " + std::to_string(axis) + " over " + std::to_string(low) + ".." +
                                       std::to_string(high) + " of " + where);
                        w->view->SetVerticalRange(low, high);
                        w->Box()->Repaint();
                        w->view->Overview()->Repaint();
                    }
            }
}

// The decibel scale over a range that spans zero: labelled ticks in each half, never closer than a label, and the
// minus-infinity mark just under the zero line.
TEST(WaveBox, TheDecibelScaleLabelsBothHalvesAndMarksMinusInfinity)
{
    OptionsGuard guard;
    Options.YAxis = 4;
    Window w(SineSound(1, 1000), 640, 480);
    TWaveBox* box = w.Box();
    w.view->SetVerticalRange(-1, 1);
    w.Settle();
    const QImage image = box->grab().toImage();
    const TRect& a = box->LeftArea();
    const int zero = box->RowOfValue(0, a, false);
    // Column 3 holds only the 5-pixel tick lines of the labels (the texts start at 4, the mark at 5, and the start
    // marker line covers the first columns).
    std::vector<int> ticks = RowsInColour(image, a.Left + 3, DisplayColours[dcGridNumbers]);
    std::erase(ticks, zero); // the dotted zero line
    int above = 0, below = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        (ticks[i] < zero ? above : below)++;
        if (i > 0) {
            EXPECT_GE(ticks[i] - ticks[i - 1], 8) << ticks[i];
        }
    }
    EXPECT_GE(above, 3);
    EXPECT_GE(below, 3);
    EXPECT_EQ(ticks.front(), a.Top); // 0 dB at the top edge
    // The mark's minus: three pixels in the numbering colour two rows below its top.
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(image.pixel(a.Left + 5 + x, zero + 4), ToQColor(DisplayColours[dcGridNumbers]).rgb()) << x;
    const QImage& mark = MinusInfinityImage(DisplayColours[dcGridNumbers]);
    EXPECT_EQ(mark.pixel(0, 2), ToQColor(DisplayColours[dcGridNumbers]).rgba());
    EXPECT_EQ(qAlpha(mark.pixel(0, 0)), 0);
}

TEST(WaveView, DestroyingTheWindowJoinsTheColumnThreadsBeforeTheSoundGoes)
{
    for (int round = 0; round < 5; ++round) {
        auto* view = new TWaveView(nullptr, SineSound(2, 3000000));
        view->resize(900, 400);
        view->show();
        view->MainBox()->ResetColumns();
        view->Overview()->ResetColumns();
        delete view; // while both jobs read the sound
    }
    SUCCEED();
}

} // namespace
