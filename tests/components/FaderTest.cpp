/*
 * Drives horizontal and vertical faders and reads back their position, geometry, notifications and
 * painted pixels. Mouse and key input goes through the host window's handle, so it takes Qt's own
 * route to the fader; wheel events are sent to it directly. Repeats and hint timeouts are fired by
 * hand, so no test waits for an interval. Most tests place the fader without a notification first,
 * act on it, then compare the position and the number of OnChange calls. The painting tests call
 * Repaint and read single pixels from the fader's surface.
 */
#include "components/Fader.h"

#include "components/NumEdit.h"
#include "display/DrawHelpers.h"
#include "tests/components/WindowHost.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The window the tests' components live in.
struct FaderHost : WindowHost {
    FaderHost() : WindowHost(320, 200) {}
};

// A wide fader: track from 22 to 194, so 172 pixels for 0..100.
struct WideFader {
    // The host stands before the fader because members are destroyed in reverse order. The fader
    // is a child of the host's window and must leave it first; the other way round the window
    // would delete a child that is a plain member.
    FaderHost host;
    TFader fader{&host.window};
    int changes = 0;
    WideFader()
    {
        // With this width the plus button covers x 201 to 214 and the minus button x 1 to 14,
        // which is why the tests press at 205 and at 5. Slot and thumb lie between them.
        fader.resize(216, 16);
        fader.move(50, 40);
        fader.show();
        // Counts what a user of the fader would be told. SetPosition with false as its second
        // argument leaves the count alone, so a test can place the fader first and still expect
        // exact numbers.
        fader.OnChange = [this] { ++changes; };
    }
    void Press(int x) { QTest::mousePress(host.Handle(), Qt::LeftButton, {}, host.At(&fader, x, 8)); }
    void Release(int x) { QTest::mouseRelease(host.Handle(), Qt::LeftButton, {}, host.At(&fader, x, 8)); }
    // Reaches the fader whether or not the timer is running, so a tick alone does not prove that a
    // repeat was active; the tests ask isActive for that.
    void Tick()
    {
        // Fire the real timer's signal: this is what the event loop does when the interval runs out.
        QMetaObject::invokeMethod(const_cast<QTimer*>(&fader.RepeatTimer()), "timeout", Qt::DirectConnection);
    }
};

TEST(Fader, GeometryAndValueMappingOfBothOrientations)
{
    TFader h;
    EXPECT_EQ(h.size(), QSize(60, 16));
    EXPECT_EQ(h.RegionRect(TFader::rgDown), (TRect{1, 1, 15, 15}));
    EXPECT_EQ(h.RegionRect(TFader::rgUp), (TRect{45, 1, 59, 15}));
    EXPECT_EQ(h.RegionRect(TFader::rgSlot), (TRect{15, 1, 45, 15}));
    // The track is the slot less half a thumb, 7 pixels, at each end: 15 + 7 = 22 and 45 - 7 = 38.
    // The thumb's centre travels on it, so at Min the thumb covers 15 to 29 and touches the button
    // without overlapping it.
    EXPECT_EQ(h.RegionRect(TFader::rgTrack), (TRect{22, 1, 38, 15}));
    EXPECT_EQ(h.RegionRect(TFader::rgThumb), (TRect{15, 1, 29, 15}));
    EXPECT_EQ(h.ToScreen(-5), 22);
    // Half of the 16 track pixels: 22 + 50 * 16 / 100 = 30.
    EXPECT_EQ(h.ToScreen(50), 30);
    EXPECT_EQ(h.ToScreen(100), 38);
    EXPECT_DOUBLE_EQ(h.ToPosition(30, 0), 50);
    EXPECT_DOUBLE_EQ(h.ToPosition(0, 0), 0);
    EXPECT_DOUBLE_EQ(h.ToPosition(59, 0), 100);
    // Right and bottom edges are exclusive: x 45 already belongs to the plus button and not to the
    // slot, and y 15 is frame.
    struct {
        int x, y;
        TFader::Region region;
    } hits[] = {{5, 5, TFader::rgDown}, {50, 5, TFader::rgUp},  {20, 5, TFader::rgThumb}, {40, 5, TFader::rgSlot},
                {45, 5, TFader::rgUp},  {0, 0, TFader::rgNone}, {20, 15, TFader::rgNone}};
    for (const auto& hit : hits)
        EXPECT_EQ(h.GetRegion(hit.x, hit.y), hit.region) << hit.x << "," << hit.y;

    TVFader v;
    EXPECT_EQ(v.size(), QSize(16, 60));
    EXPECT_EQ(v.RegionRect(TFader::rgUp), (TRect{1, 1, 15, 15}));
    EXPECT_EQ(v.RegionRect(TFader::rgDown), (TRect{1, 45, 15, 59}));
    EXPECT_EQ(v.RegionRect(TFader::rgTrack), (TRect{1, 22, 15, 38}));
    EXPECT_EQ(v.ToScreen(0), 38); // Min at the bottom
    EXPECT_EQ(v.ToScreen(100), 22);
    // A quarter of the 16 pixels, counted upward from the bottom: 38 - 4 = 34.
    EXPECT_EQ(v.ToScreen(25), 34);
    EXPECT_DOUBLE_EQ(v.ToPosition(0, 30), 50);
    EXPECT_EQ(v.RegionRect(TFader::rgThumb), (TRect{1, 31, 15, 45}));
    EXPECT_EQ(v.GetRegion(5, 5), TFader::rgUp);
    EXPECT_EQ(v.GetRegion(5, 50), TFader::rgDown);
    EXPECT_EQ(v.GetRegion(5, 40), TFader::rgThumb);
    EXPECT_EQ(v.GetRegion(5, 20), TFader::rgSlot);
}

TEST(Fader, PlusButtonStepsToRoundValuesAndReleaseAlwaysNotifies)
{
    WideFader f;
    // 3 lies only 0.05 ahead, less than a tenth of the step, so the press skips it and lands on 4.
    // The press notifies once for the move and the release once more.
    f.fader.SetPosition(2.95, false);
    f.Press(205);
    EXPECT_DOUBLE_EQ(f.fader.Position(), 4);
    EXPECT_EQ(f.changes, 1);
    f.Release(205);
    EXPECT_EQ(f.changes, 2);
    EXPECT_EQ(f.fader.PressedRegion(), TFader::rgNone);

    // A press that moves nothing still reports on release.
    f.fader.SetPosition(0, false);
    // The minus button at Min cannot move the fader, so the press leaves the count at 2 and only
    // the release raises it to 3.
    f.Press(5);
    f.Release(5);
    EXPECT_DOUBLE_EQ(f.fader.Position(), 0);
    EXPECT_EQ(f.changes, 3);
    EXPECT_FALSE(f.fader.RepeatTimer().isActive());
}

TEST(Fader, HeldButtonRepeatsAfter500ThenEvery50AndStopsAtTheEnd)
{
    WideFader f;
    f.fader.SetPosition(97.5, false);
    f.Press(205);
    EXPECT_DOUBLE_EQ(f.fader.Position(), 98);
    ASSERT_TRUE(f.fader.RepeatTimer().isActive());
    EXPECT_EQ(f.fader.RepeatTimer().interval(), 500);
    f.Tick();
    EXPECT_DOUBLE_EQ(f.fader.Position(), 99);
    EXPECT_EQ(f.fader.RepeatTimer().interval(), 50);
    // The first of these ticks goes from 99 to 100; the other two find the fader at Max and must
    // leave it there.
    f.Tick();
    f.Tick();
    f.Tick();
    EXPECT_DOUBLE_EQ(f.fader.Position(), 100);
    EXPECT_EQ(f.fader.RepeatTimer().interval(), 50);

    // Moving off the button pauses the repeat; coming back resumes it.
    f.fader.SetPosition(50, false);
    // The button stays held during this move. The press is not ended, only idle, so the tick
    // changes nothing until the pointer is back over the button.
    QTest::mouseMove(f.host.Handle(), f.host.At(&f.fader, 120, 8));
    f.Tick();
    EXPECT_DOUBLE_EQ(f.fader.Position(), 50);
    QTest::mouseMove(f.host.Handle(), f.host.At(&f.fader, 205, 8));
    f.Tick();
    EXPECT_DOUBLE_EQ(f.fader.Position(), 51);
    f.Release(205);
    EXPECT_FALSE(f.fader.RepeatTimer().isActive());

    // At Max a press changes nothing, so no repeat starts.
    f.fader.SetPosition(100, false);
    f.Press(205);
    EXPECT_FALSE(f.fader.RepeatTimer().isActive());
    f.Release(205);

    // The minus button repeats down to Min.
    f.fader.SetPosition(1.5, false);
    f.Press(5);
    EXPECT_DOUBLE_EQ(f.fader.Position(), 1);
    f.Tick();
    f.Tick();
    f.Tick();
    EXPECT_DOUBLE_EQ(f.fader.Position(), 0);
    f.Release(5);
}

TEST(Fader, SlotClickPagesButStopsAtThePointer)
{
    WideFader f;
    f.Press(40); // under the pointer: (40 - 22) * 100 / 172 = 10.47
    EXPECT_DOUBLE_EQ(f.fader.Position(), 10);
    EXPECT_EQ(f.fader.RepeatTimer().interval(), 500);
    // A full page would reach 20, past the pointer, so the move is cut to the pointer's own value,
    // 10.47. The next tick has nowhere further to go.
    f.Tick();
    EXPECT_NEAR(f.fader.Position(), 1800.0 / 172, 1e-12);
    f.Tick();
    EXPECT_NEAR(f.fader.Position(), 1800.0 / 172, 1e-12);
    f.Release(40);

    f.fader.SetPosition(50, false);
    f.Press(60); // left of the thumb: pages down, but not below 22.09
    EXPECT_DOUBLE_EQ(f.fader.Position(), 40);
    // The first tick pages from 40 to 30; the second would reach 20 and is held at 22.09, the
    // value under x 60.
    f.Tick();
    f.Tick();
    EXPECT_NEAR(f.fader.Position(), 3800.0 / 172, 1e-12);
    f.Release(60);
}

TEST(Fader, ThumbCentresOnThePointerAndFollowsIt)
{
    WideFader f;
    // The centre is at 22 + 50 * 172 / 100 = 108, so the thumb begins 7 pixels left of it, at 101,
    // and the press at 112 still hits it.
    f.fader.SetPosition(50, false);
    EXPECT_EQ(f.fader.RegionRect(TFader::rgThumb).Left, 101);
    f.Press(112); // 4 pixels right of the thumb's centre
    EXPECT_EQ(f.fader.ToScreen(f.fader.Position()), 112);
    EXPECT_FALSE(f.fader.RepeatTimer().isActive());
    QTest::mouseMove(f.host.Handle(), f.host.At(&f.fader, 116, 8));
    EXPECT_EQ(f.fader.ToScreen(f.fader.Position()), 116);
    f.fader.Repaint();
    f.Release(116);
    EXPECT_DOUBLE_EQ(f.fader.Position(), 94.0 * 100 / 172);
}

TEST(Fader, KeysStepAndJumpOnBothOrientations)
{
    FaderHost host;
    TFader h(&host.window);
    TVFader v(&host.window);
    v.move(100, 50);
    for (TFader* fader : {static_cast<TFader*>(&h), static_cast<TFader*>(&v)}) {
        fader->show();
        int changes = 0;
        fader->OnChange = [&] { ++changes; };
        fader->SetPosition(20, false);
        // Focus is given once, while FocusAllowed is still off, and not asked for again. The
        // ignored key therefore shows that the flag itself gates the keys, since the later ones
        // arrive with the same focus.
        fader->setFocus();
        QTest::keyClick(host.Handle(), Qt::Key_Up);
        EXPECT_DOUBLE_EQ(fader->Position(), 20); // FocusAllowed is off
        fader->FocusAllowed = true;
        struct {
            Qt::Key key;
            double position;
        } keys[] = {{Qt::Key_Up, 21},     {Qt::Key_Right, 22},    {Qt::Key_Left, 21}, {Qt::Key_Down, 20},
                    {Qt::Key_PageUp, 30}, {Qt::Key_PageDown, 20}, {Qt::Key_End, 0},   {Qt::Key_Home, 100}};
        for (const auto& k : keys) {
            QTest::keyClick(host.Handle(), k.key);
            EXPECT_DOUBLE_EQ(fader->Position(), k.position) << k.key;
        }
        // Every key down that moves notifies, and so does every key up after it.
        EXPECT_EQ(changes, 16);
        QTest::keyClick(host.Handle(), Qt::Key_A);
        EXPECT_EQ(changes, 17); // any other key notifies once, on its way down
        fader->SetEnabled(false);
        QTest::keyClick(host.Handle(), Qt::Key_End);
        EXPECT_DOUBLE_EQ(fader->Position(), 100);
    }
}

TEST(Fader, WheelStepsByLineOnButtonsAndPageOnTheSlot)
{
    WideFader f;
    f.fader.SetPosition(50, false);
    // Sends the event straight to the fader so that its accepted flag can be read back afterwards:
    // true when a part of the fader used the turn, false when it was left for others.
    auto wheel = [&](int x, int delta) {
        QPoint at(x, 8);
        QWheelEvent event(at, f.fader.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f.fader, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel(205, 120));
    EXPECT_DOUBLE_EQ(f.fader.Position(), 51);
    EXPECT_TRUE(wheel(5, -120));
    EXPECT_DOUBLE_EQ(f.fader.Position(), 50);
    EXPECT_TRUE(wheel(150, 120));
    EXPECT_DOUBLE_EQ(f.fader.Position(), 60);
    EXPECT_TRUE(wheel(f.fader.ToScreen(60), -120)); // on the thumb
    EXPECT_DOUBLE_EQ(f.fader.Position(), 50);
    EXPECT_FALSE(wheel(0, 120)); // the frame is no part
    // One notification for each of the four turns that moved the fader; the refused one on the
    // frame adds none.
    EXPECT_EQ(f.changes, 4);
}

TEST(Fader, TakesTheRangeOfItsNumberFieldAndFeedsIt)
{
    TNumEdit field;
    field.SetMin(-80);
    field.SetMax(6);
    TFader fader;
    fader.SetPosition(50, false);
    int fieldChanges = 0;
    field.OnChange = [&] { ++fieldChanges; };
    // The old position 50 lies outside the field's range of -80 to 6, so it is clamped to 6. The
    // field must not hear of this, or merely connecting the two would count as an edit.
    fader.SetAssociate(&field);
    EXPECT_DOUBLE_EQ(fader.GetMin(), -80);
    EXPECT_DOUBLE_EQ(fader.GetMax(), 6);
    EXPECT_DOUBLE_EQ(fader.Position(), 6);
    EXPECT_EQ(fieldChanges, 0); // taking the range is no change of the field

    fader.SetPosition(-12, true);
    EXPECT_DOUBLE_EQ(field.StoredValue(), -12);
    EXPECT_EQ(field.text(), QString("-12"));
    EXPECT_EQ(fieldChanges, 1);
    fader.MovePosition(-20); // a move from the field's side does not echo back
    EXPECT_DOUBLE_EQ(field.StoredValue(), -12);
    EXPECT_EQ(fieldChanges, 1);
}

TEST(Fader, HintShowsFormattedValueBesideTheFaderAndHides)
{
    WideFader f;
    f.fader.ShowHint = true;
    f.fader.SetCaption("Gain");
    f.fader.SetHintFormat("%.1f dB");
    f.fader.SetPosition(3, false);
    EXPECT_EQ(f.fader.toolTip(), QString("Gain (3.0 dB)"));
    EXPECT_FALSE(f.fader.ValueHint()->isVisible()); // no notification, no hint window

    f.fader.SetPosition(4, true);
    TAutoHint* hint = f.fader.ValueHint();
    ASSERT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->Text(), QString("Gain (4.0 dB)"));
    // QRect's right() is the last pixel inside, hence the + 1: the hint ends exactly where the
    // fader begins, with the tops level.
    EXPECT_EQ(hint->geometry().right() + 1, f.fader.mapToGlobal(QPoint(0, 0)).x());
    EXPECT_EQ(hint->geometry().top(), f.fader.mapToGlobal(QPoint(0, 0)).y());
    ASSERT_TRUE(hint->Timer);
    EXPECT_EQ(hint->Timer->interval(), 500);
    EXPECT_TRUE(hint->Timer->isActive());
    QMetaObject::invokeMethod(hint->Timer.get(), "timeout", Qt::DirectConnection);
    EXPECT_FALSE(hint->isVisible());
    // The timeout also drops the timer object, so its pointer is null while the hint is hidden.
    // Test it before use.
    EXPECT_FALSE(hint->Timer);

    // An outside format never reaches printf: the plain number shows instead.
    for (const char* bad : {"%s", "%n %f", "%d", "%f%f"}) {
        f.fader.SetHintFormat(bad);
        // Alternates between 5 and 6, starting from 4, so every format is followed by a real move
        // and the tool tip cannot be left over from the format before.
        f.fader.MovePosition(f.fader.Position() == 5 ? 6 : 5);
        EXPECT_EQ(f.fader.toolTip(), QString("Gain (%1)").arg(f.fader.Position())) << bad;
    }
    f.fader.SetHintFormat("");
    f.fader.UpdateCaption = true;
    // An empty format shows a whole percentage with the fraction cut off, so 42.7 reads 42%. With
    // UpdateCaption on, the caption takes the same text, with the value added once to the plain
    // "Gain".
    f.fader.MovePosition(42.7);
    EXPECT_EQ(f.fader.toolTip(), QString("Gain (42%)"));
    EXPECT_EQ(f.fader.Caption(), QString("Gain (42%)"));
    f.fader.ShowHint = false;
    f.fader.MovePosition(10);
    EXPECT_EQ(f.fader.toolTip(), QString());
}

TEST(Fader, PaintsBevelsButtonsThumbAndCachedSlot)
{
    TFader fader;
    int slotDraws = 0;
    fader.SetStripe(true);
    fader.Repaint();
    QImage image = fader.Surface().copy();
    const TColor black = ColorToRGB(clBtnText), face = ColorToRGB(clBtnFace);
    const TColor shadow = ColorToRGB(clBtnShadow), highlight = ColorToRGB(clBtnHighlight);
    EXPECT_EQ(PixelOf(image, 0, 0), shadow); // sunken frame
    EXPECT_EQ(PixelOf(image, 30, 15), highlight);
    EXPECT_EQ(PixelOf(image, 45, 1), highlight); // raised plus button
    EXPECT_EQ(PixelOf(image, 49, 7), black);     // its bar across, rows 7 and 8
    EXPECT_EQ(PixelOf(image, 49, 9), face);
    EXPECT_EQ(PixelOf(image, 51, 5), black); // and down
    EXPECT_EQ(PixelOf(image, 5, 7), black);  // minus: across only
    EXPECT_EQ(PixelOf(image, 7, 5), face);
    EXPECT_EQ(PixelOf(image, 15, 1), highlight); // thumb at Min: raised
    EXPECT_EQ(PixelOf(image, 21, 8), shadow);    // its stripe
    EXPECT_EQ(PixelOf(image, 22, 8), highlight);
    EXPECT_EQ(PixelOf(image, 44, 8), RGB(197, 193, 186)); // the slot gradient's last stripe

    // The slot picture is drawn once and only copied while the thumb moves.
    fader.OnDrawSlot = [&](TCanvas* canvas, const TRect& r) {
        ++slotDraws;
        FillSolidRect(canvas, &r, clRed);
    };
    // The repaint above has already cached the gradient, so the cache must be dropped for the new
    // handler to be called at all.
    fader.InvalidateSlotBackground();
    for (double p : {10.0, 40.0, 80.0}) {
        fader.SetPosition(p, true);
        fader.Repaint();
    }
    EXPECT_EQ(slotDraws, 1);
    // At position 80 the thumb is far to the right, so x 16 shows bare slot.
    EXPECT_EQ(PixelOf(fader.Surface(), 16, 8), clRed);

    fader.SetEnabled(false);
    fader.Repaint();
    image = fader.Surface().copy();
    EXPECT_EQ(PixelOf(image, 45, 1), face); // flat buttons with grey bars, no thumb
    EXPECT_EQ(PixelOf(image, 49, 7), ColorToRGB(clGrayText));
    // At position 80 the thumb would cover x 38. Seeing the slot's red there proves the thumb is
    // gone, and the unchanged draw count shows that disabling reuses the cached picture.
    EXPECT_EQ(PixelOf(image, 38, 1), clRed);
    EXPECT_EQ(slotDraws, 1);
}

TEST(Fader, VerticalFaderPaintsPlusOnTopAndLightSlotTop)
{
    TVFader fader;
    fader.SetStripe(true);
    fader.Repaint();
    QImage image = fader.Surface().copy();
    EXPECT_EQ(PixelOf(image, 1, 1), ColorToRGB(clBtnHighlight)); // the plus button at the top
    EXPECT_EQ(PixelOf(image, 7, 5), ColorToRGB(clBtnText));      // with its upright bar
    EXPECT_EQ(PixelOf(image, 7, 49), ColorToRGB(clBtnFace));     // the minus button has none
    EXPECT_EQ(PixelOf(image, 5, 52), ColorToRGB(clBtnText));
    EXPECT_EQ(PixelOf(image, 8, 15), ColorToRGB(cl3DLight));      // slot gradient: light at the top
    EXPECT_EQ(PixelOf(image, 2, 31), ColorToRGB(clBtnHighlight)); // thumb at Min sits at the bottom
    // The thumb covers rows 31 to 44 and its centre is row 38, so the stripe's dark and light
    // lines lie on either side of that centre.
    EXPECT_EQ(PixelOf(image, 8, 37), ColorToRGB(clBtnShadow));    // horizontal stripe
    EXPECT_EQ(PixelOf(image, 8, 38), ColorToRGB(clBtnHighlight));
}

TEST(Fader, PressedButtonLooksSunkenOnlyWhileHovered)
{
    WideFader f;
    f.fader.resize(60, 16);
    f.Press(50);
    f.fader.Repaint();
    EXPECT_EQ(PixelOf(f.fader.Surface(), 45, 1), ColorToRGB(clBtnShadow));
    EXPECT_EQ(PixelOf(f.fader.Surface(), 49, 9), ColorToRGB(clBtnText)); // the bars moved down and right
    EXPECT_EQ(PixelOf(f.fader.Surface(), 48, 7), ColorToRGB(clBtnFace));
    // y 30 is below the 16 pixel high fader. The button is still held, but it must be drawn raised
    // again while the pointer is away.
    QTest::mouseMove(f.host.Handle(), f.host.At(&f.fader, 20, 30));
    f.fader.Repaint();
    EXPECT_EQ(PixelOf(f.fader.Surface(), 45, 1), ColorToRGB(clBtnHighlight));
    f.Release(20);
}

TEST(Fader, FocusLossOrDisablingEndsAPress)
{
    WideFader f;
    TFader other(&f.host.window);
    other.move(0, 150);
    other.show();
    f.fader.ShowHint = true;
    f.fader.FocusAllowed = true;
    f.Press(205);
    EXPECT_TRUE(f.fader.hasFocus());
    EXPECT_TRUE(f.fader.RepeatTimer().isActive());
    EXPECT_TRUE(f.fader.ValueHint()->isVisible());
    // Losing the focus has to undo everything the press started: the pressed region, the repeat
    // timer and the hint window. Otherwise the fader would go on moving with no release to stop
    // it.
    other.setFocus();
    EXPECT_EQ(f.fader.PressedRegion(), TFader::rgNone);
    EXPECT_FALSE(f.fader.RepeatTimer().isActive());
    EXPECT_FALSE(f.fader.ValueHint()->isVisible());
    int changes = f.changes;
    f.Release(205);
    EXPECT_EQ(f.changes, changes); // the press was already over

    f.Press(205);
    EXPECT_TRUE(f.fader.RepeatTimer().isActive());
    f.fader.SetEnabled(false);
    // SetEnabled keeps the fader's own state and leaves the QWidget enabled. Mouse events
    // therefore still arrive, and the fader itself has to ignore them, as the last press here
    // checks.
    EXPECT_TRUE(f.fader.isEnabled());
    EXPECT_FALSE(f.fader.RepeatTimer().isActive());
    EXPECT_EQ(f.fader.PressedRegion(), TFader::rgNone);
    f.Release(205);
    double at = f.fader.Position();
    f.Press(205);
    EXPECT_DOUBLE_EQ(f.fader.Position(), at);
    f.Release(205);
}

} // namespace
