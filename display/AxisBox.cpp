/*
 * Paints a time ruler in seconds over either the whole sound or the wave box's current view, and
 * turns mouse positions on it into frames for the owning wave form. Paint builds a fresh XAxis
 * each time and keeps the labels it drew, so DrawnTexts reports the last paint. The mouse handlers
 * share pressed_ and captured_, which hold from the first button down to the next release.
 */
#include "display/AxisBox.h"

#include "display/Axis.h"
#include "display/DrawHelpers.h"
#include "display/OverviewBox.h"
#include "display/SoundWindowServices.h"
#include "display/WaveForm.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"

#include <QMenu>

AxisBox::AxisBox(TWaveForm* owner, bool wholeSound) : TCustomControl(owner), owner_(owner), wholeSound_(wholeSound)
{
    setCursor(SoundWindowHost().Cursor(crPlay));
}

void AxisBox::SetFont(const QString& name, int height)
{
    Canvas()->Font.Name = name;
    Canvas()->Font.Height = height;
    Invalidate();
}

void AxisBox::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect c = ClientRect();
    FillSolidRect(canvas, &c, clBtnFace);
    DrawHLine(canvas, c.Left, c.Right, c.Top, clBtnHighlight);
    const AudioEditor& sound = owner_->Sound();
    const double rate = sound.GetRate();
    const double from = wholeSound_ ? 0 : owner_->ViewStart() / rate;
    const double to = wholeSound_ ? sound.TotalLength() / rate : owner_->ViewEnd() / rate;
    // Emptied before the early return, so a view without any length reports no labels instead of
    // those of an earlier paint.
    labels_.clear();
    if (to <= from)
        return;
    XAxis axis(from, to, c.Width(), 2);
    axis.LabelFormat = Options.XAxis;
    // The tick before the view's first time is walked too; its label is left out, since the tail of "00:05:00" at the
    // edge would read as another time.
    axis.Clip = 0;
    // Starts one row down to keep the highlight line along the top.
    axis.Draw(canvas, c.Left, c.Top + 1);
    labels_ = axis.Drawn;
}

int64_t AxisBox::FrameAt(int x) const
{
    return wholeSound_ ? owner_->OverviewSampleAt(x) : owner_->SampleAtX(x);
}

void AxisBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // A second button pressed during a drag is ignored, so pressed_ keeps naming the button that
    // began it.
    if (captured_)
        return;
    pressed_ = button == mbRight ? 1 : button == mbMiddle ? 2 : 0;
    captured_ = true;
    if (button == mbLeft)
        owner_->PlayFrom(FrameAt(x));
}

void AxisBox::MouseMove(TShiftState shift, int x, int y)
{
    if (captured_ && (shift & ssLeft))
        owner_->PlayFrom(FrameAt(x));
}

void AxisBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (pressed_ == 1 && captured_) {
        const int64_t s = FrameAt(x);
        owner_->SetDragged(s, s);
        if (ClientRect().Contains(x, y))
            if (QMenu* menu = owner_->PointMenu())
                menu->popup(mapToGlobal(QPoint(x, y)));
    }
    pressed_ = 0;
    captured_ = false;
}
