/*
 * Implements a slider with a step button at each end and a draggable thumb between them, first
 * horizontal, then vertical. Mouse, wheel and keys work out a new value and pass it to
 * SetPosition, which clamps it, tells the listeners and repaints the slot. Hit testing, drawing
 * and the conversions between pixels and values take their geometry from GetRect, so the vertical
 * fader overrides it together with the methods that depend on the axis. pressed_ holds the part
 * where a press began, hover_ the part last seen under the pointer. The slot's background is
 * cached between paints.
 */
#include "components/Fader.h"

#include "components/NumEdit.h"
#include "display/DrawHelpers.h"
#include "display/Gradient.h"

#include <QEvent>
#include <QPoint>
#include <cmath>

namespace {

constexpr int FirstRepeatDelay = 500;
constexpr int RepeatInterval = 50;
constexpr int HintVisibleTime = 500;
constexpr int HintMaxWidth = 100;

bool Meets(const TRect& a, const TRect& b)
{
    return !a.Intersected(b).IsEmpty();
}

} // namespace

TFader::TFader(QWidget* parent) : TBaseControl(parent), valueHint_(std::make_unique<TAutoHint>(this))
{
    resize(60, 16);
    setFocusPolicy(Qt::NoFocus);
    faceColour_ = ColorToRGB(clBtnFace);
    connect(&repeatTimer_, &QTimer::timeout, this, [this] { RepeatTimerTick(); });
}

TFader::~TFader()
{
    repeatTimer_.stop();
}

double TFader::GetMin() const
{
    return AssociateMin(associate_, min_);
}

double TFader::GetMax() const
{
    return AssociateMax(associate_, max_);
}

void TFader::SetMin(double v)
{
    min_ = v;
    InvalidateSlotBackground();
}

void TFader::SetMax(double v)
{
    max_ = v;
    InvalidateSlotBackground();
}

// Moves the thumb without OnChange and without telling the linked field. The UpdateHint here
// matters when SetPosition returns early on an equal value: the tooltip is still refreshed.
void TFader::MovePosition(double v)
{
    SetPosition(v, false);
    UpdateHint(false);
}

void TFader::SetPosition(double v, bool notify)
{
    // NaN fails the comparisons below, so it would slip through both clamps and be stored.
    if (std::isnan(v))
        return;
    if (v > max_)
        v = max_;
    if (v < min_)
        v = min_;
    if (v == position_)
        return;
    // Stored before the callbacks run, so a handler reads the new value, and one that sets the
    // same value again returns at the test above instead of recursing.
    position_ = v;
    if (notify) {
        if (OnChange)
            OnChange();
        if (auto* field = dynamic_cast<NumField*>(associate_.data()))
            field->BuddyChange(position_);
    }
    UpdateHint(notify);
    InvalidateRegion(rgSlot);
}

void TFader::SetStripe(bool on)
{
    if (on == stripe_)
        return;
    stripe_ = on;
    InvalidateRegion(rgThumb);
}

void TFader::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // enabled_ is kept apart from the widget's own state: enabling lifts both, while disabling
    // leaves the widget enabled and makes the input handlers ignore input.
    if (enabled && !isEnabled())
        setEnabled(true);
    if (!enabled && pressed_ != rgNone)
        EndPress();
    Invalidate();
}

void TFader::SetTabStop(bool on)
{
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

void TFader::SetAssociate(QWidget* control)
{
    associate_ = control;
    min_ = AssociateMin(control, min_);
    max_ = AssociateMax(control, max_);
    // Clamps the present value into the new range without notifying. SetPosition repaints nothing
    // when the value already fits, hence the explicit repaint after it.
    SetPosition(position_, false);
    InvalidateSlotBackground();
}

// --- geometry ---

void TFader::GetRect(TRect& r, Region region) const
{
    // For a 60 by 16 fader the bevel leaves 1..59 by 1..15, so h is 14 and half is 7: down button
    // 1..15, slot 15..45, up button 45..59. The thumb's centre travels the track 22..38, so at
    // either end the thumb just touches a button.
    InflateRectBy(r, -1, -1);
    const int h = r.Height();
    const int half = h / 2;
    switch (region) {
    case rgUp:
        r.Left = r.Right - h;
        break;
    case rgDown:
        r.Right = r.Left + h;
        break;
    case rgSlot:
        r.Left += h;
        r.Right -= h;
        break;
    case rgThumb: {
        int c = ToScreen(position_);
        r.Left = c - half;
        r.Right = r.Left + h;
        break;
    }
    case rgTrack:
        r.Left += half + h;
        r.Right -= half + h;
        break;
    case rgNone:
        break;
    }
}

TRect TFader::RegionRect(Region region) const
{
    TRect r = ClientRect();
    GetRect(r, region);
    return r;
}

TFader::Region TFader::GetRegion(int x, int y) const
{
    const TRect slot = RegionRect(rgSlot);
    if (slot.Left < x && x <= slot.Right) {
        if (RegionRect(rgThumb).Contains(x, y))
            return rgThumb;
        if (slot.Contains(x, y))
            return rgSlot;
    }
    if (x < slot.Left) {
        if (RegionRect(rgDown).Contains(x, y))
            return rgDown;
    } else if (RegionRect(rgUp).Contains(x, y)) {
        return rgUp;
    }
    return rgNone;
}

// With a range of 0 to 100 and a track of 22..38, x = 30 gives 8 * 100 / 16 = 50. The early
// returns give the exact bounds at the ends and also catch each x when the track has no width, so
// the division never meets zero.
double TFader::ToPosition(int x, int) const
{
    const TRect track = RegionRect(rgTrack);
    if (x <= track.Left)
        return min_;
    if (x >= track.Right)
        return max_;
    return min_ + double(x - track.Left) * (max_ - min_) / double(track.Right - track.Left);
}

// The inverse of ToPosition, rounded to the nearest pixel: 50 lands on 30. When the bounds are
// equal one of the early returns applies, so there is no division by zero.
int TFader::ToScreen(double value) const
{
    const TRect track = RegionRect(rgTrack);
    if (value <= min_)
        return track.Left;
    if (value >= max_)
        return track.Right;
    return int((value - min_) * double(track.Right - track.Left) / (max_ - min_) + track.Left + 0.5);
}

void TFader::InvalidateRegion(Region region)
{
    InvalidateRect(RegionRect(region));
}

// Invalidating the slot alone would copy the old cached background again; the flag makes the next
// paint draw it anew.
void TFader::InvalidateSlotBackground()
{
    slotStale_ = true;
    InvalidateRegion(rgSlot);
}

// --- the value hint ---

void TFader::UpdateHint(bool show)
{
    QString text;
    if (ShowHint) {
        QString value = QString::fromStdString(FormatHintValue(hintFormat_, position_));
        // The plain caption is remembered once, because UpdateCaption overwrites it below;
        // otherwise the values would pile up, as in "Gain (1) (2)".
        if (hintCaption_.isEmpty())
            hintCaption_ = Caption();
        text = hintCaption_ + " (" + value + ")";
        if (UpdateCaption)
            SetCaption(text);
    }
    setToolTip(text);
    if (show && ShowHint && isVisible()) {
        TAutoHint* hint = valueHint_.get();
        if (!hint->Timer) {
            hint->Timer = std::make_unique<QTimer>(hint); // parented, so a timer handed to deleteLater never leaks
            connect(hint->Timer.get(), &QTimer::timeout, this, [this] { HideValueHint(); });
        }
        // Starting a running timer restarts it, so the hint stays up during a drag and goes 500 ms
        // after the last change.
        hint->Timer->start(HintVisibleTime);
        TRect r = hint->CalcHintRect(HintMaxWidth, text);
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        MoveRectTo(r, origin.x() - r.Width(), origin.y());
        hint->ActivateHint(r, text);
    }
}

void TFader::HideValueHint()
{
    TAutoHint* hint = valueHint_.get();
    hint->ReleaseHint();
    if (hint->Timer) {
        // This may run inside the timer's own signal, so the timer goes once control is back in the loop.
        hint->Timer->stop();
        hint->Timer.release()->deleteLater();
    }
}

// --- pressing ---

void TFader::ProcessDown()
{
    // A held press pauses while the pointer is off the part where it began, and resumes when it
    // comes back.
    if (pressed_ != hover_)
        return;
    double next;
    switch (pressed_) {
    case rgUp:
        next = GoUp(position_, line_);
        break;
    case rgDown:
        next = GoDown(position_, line_);
        break;
    case rgSlot: {
        // Paging stops at the pointer: with the value at 20, the pointer at 35 and GoUp adding 10,
        // the ticks give 30, then 35, then no change.
        double target = ToPosition(pointer_.x, pointer_.y);
        if (target >= position_) {
            next = GoUp(position_, page_);
            if (next > target)
                next = target;
        } else {
            next = GoDown(position_, page_);
            if (next < target)
                next = target;
        }
        break;
    }
    default:
        return;
    }
    SetPosition(next, true);
}

void TFader::RepeatTimerTick()
{
    if (repeatTimer_.interval() != RepeatInterval)
        repeatTimer_.setInterval(RepeatInterval);
    ProcessDown();
}

// Does not call OnChange: MouseUp does so itself, while losing the focus or being disabled ends a
// press without it.
void TFader::EndPress()
{
    repeatTimer_.stop();
    Region was = pressed_;
    pressed_ = rgNone;
    if (was == rgUp || was == rgDown)
        InvalidateRegion(was);
}

void TFader::MouseDown(TMouseButton button, TShiftState, int x, int y)
{
    if (pressed_ != rgNone || !enabled_)
        return;
    if (FocusAllowed)
        setFocus(Qt::MouseFocusReason);
    if (button != mbLeft)
        return;
    const double old = position_;
    pointer_ = {x, y};
    pressed_ = hover_ = GetRegion(x, y);
    ProcessDown();
    // The same point leaves hover_ equal to the region, so MouseMove goes straight to its drag
    // branch and centres the thumb on the pointer.
    if (pressed_ == rgThumb)
        MouseMove(0, x, y);
    else if (pressed_ == rgUp || pressed_ == rgDown)
        InvalidateRegion(pressed_);
    // Repeats only if the first step changed the value; at the end of the range there is nothing
    // to repeat. An OnChange handler may have disabled the fader and so ended the press, which the
    // rgNone test covers.
    if (position_ != old && pressed_ != rgThumb && pressed_ != rgNone)
        repeatTimer_.start(FirstRepeatDelay);
}

void TFader::MouseMove(TShiftState, int x, int y)
{
    if (pressed_ == rgNone)
        return;
    pointer_ = {x, y};
    const Region region = GetRegion(x, y);
    if (region != hover_) {
        hover_ = region;
        if (pressed_ == rgUp || pressed_ == rgDown)
            InvalidateRegion(pressed_);
    } else if (pressed_ == rgThumb) {
        SetPosition(ToPosition(x, y), true);
        Repaint();
    }
}

void TFader::MouseUp(TMouseButton button, TShiftState, int, int)
{
    if (button != mbLeft || pressed_ == rgNone)
        return;
    EndPress();
    // Called even if the value did not move, so listeners also learn that the gesture is over.
    if (OnChange)
        OnChange();
}

bool TFader::MouseWheel(TShiftState, int delta, int x, int y)
{
    if (!enabled_)
        return false;
    double step;
    switch (GetRegion(x, y)) {
    case rgUp:
    case rgDown:
        step = line_;
        break;
    case rgSlot:
    case rgThumb:
        step = page_;
        break;
    default:
        return false;
    }
    SetPosition(delta < 0 ? GoDown(position_, step) : GoUp(position_, step), true);
    return true;
}

void TFader::KeyDown(int& key, TShiftState)
{
    if (!enabled_ || !FocusAllowed)
        return;
    keyHeld_ = true;
    double next;
    switch (key) {
    case Qt::Key_PageUp:
        next = GoUp(position_, page_);
        break;
    case Qt::Key_PageDown:
        next = GoDown(position_, page_);
        break;
    case Qt::Key_End:
        next = min_;
        break;
    case Qt::Key_Home:
        next = max_;
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        next = GoDown(position_, line_);
        break;
    case Qt::Key_Up:
    case Qt::Key_Right:
        next = GoUp(position_, line_);
        break;
    default:
        if (OnChange)
            OnChange();
        // A key the fader does not use must not cause a second OnChange on its release, so the
        // flag is taken back.
        keyHeld_ = false;
        return;
    }
    key = 0;
    SetPosition(next, true);
}

void TFader::KeyUp(int& key, TShiftState)
{
    if (!keyHeld_)
        return;
    keyHeld_ = false;
    if (OnChange)
        OnChange();
}

void TFader::FocusChange(bool gained)
{
    // A press must not outlive the focus; otherwise the repeat timer could keep changing the
    // value.
    if (!gained && pressed_ != rgNone) {
        EndPress();
        HideValueHint();
    }
    Invalidate();
}

void TFader::changeEvent(QEvent* event)
{
    // Disabled with its window or panel (a modal window is up): the press ends and the disabled face shows.
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled() && pressed_ != rgNone)
            EndPress();
        Invalidate();
    }
    TBaseControl::changeEvent(event);
}

// --- painting ---

void TFader::DrawButton(TCanvas* canvas, Region region)
{
    const TRect r = RegionRect(region);
    FillSolidRect(canvas, &r, clBtnFace);
    const bool down = pressed_ == region && hover_ == region;
    if (Usable())
        DrawBevel(canvas, &r, down ? -1 : 1, false);
    TRect inner = r;
    InflateRectBy(inner, -3, -3);
    const int shift = down ? 1 : 0;
    const TColor colour = Usable() ? clBtnText : clGrayText;
    const int middleY = (inner.Top + inner.Bottom) / 2 - 1 + shift;
    // Both buttons get this bar and the up button also the upright, which makes a minus and a
    // plus. With inner 4..12 the middle is 7, so the bar covers 7..9.
    TRect bar{inner.Left + shift, middleY, inner.Right + shift, middleY + 2};
    FillSolidRect(canvas, &bar, colour);
    if (region == rgUp) {
        const int middleX = (inner.Left + inner.Right) / 2 - 1 + shift;
        TRect upright{middleX, inner.Top + shift, middleX + 2, inner.Bottom + shift};
        FillSolidRect(canvas, &upright, colour);
    }
}

void TFader::DrawSlotBackground(TCanvas* canvas, const TRect& r)
{
    if (OnDrawSlot) {
        OnDrawSlot(canvas, r);
        return;
    }
    GradientX gradient(cl3DDkShadow, cl3DLight);
    gradient.Draw(canvas, &r);
}

void TFader::DrawStripe(TCanvas* canvas, const TRect& thumb)
{
    const int middle = (thumb.Left + thumb.Right) / 2;
    DrawVLine(canvas, thumb.Top, thumb.Bottom, middle - 1, clBtnShadow);
    DrawVLine(canvas, thumb.Top, thumb.Bottom, middle, clBtnHighlight);
}

void TFader::DrawSlot(TCanvas* canvas, const TRect& slot, const TRect& thumb)
{
    const QImage& cache = slotBackground_.Image();
    if (thumb.Left > slot.Left)
        canvas->CopyRect(TRect{slot.Left, slot.Top, thumb.Left, slot.Bottom}, cache,
                         TRect{0, 0, thumb.Left - slot.Left, slot.Height()});
    if (thumb.Right < slot.Right)
        canvas->CopyRect(TRect{thumb.Right, slot.Top, slot.Right, slot.Bottom}, cache,
                         TRect{thumb.Right - slot.Left, 0, slot.Width(), slot.Height()});
}

void TFader::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect clip = PaintRect();
    const TRect client = ClientRect();
    DrawBevel(canvas, &client, -1, false);
    for (Region button : {rgDown, rgUp})
        if (Meets(RegionRect(button), clip))
            DrawButton(canvas, button);

    const TRect slot = RegionRect(rgSlot);
    if (slot.IsEmpty() || !Meets(slot, clip))
        return;
    const TColor face = ColorToRGB(clBtnFace);
    if (slotStale_ || face != faceColour_ || slotBackground_.Width() != slot.Width() ||
        slotBackground_.Height() != slot.Height() || slotBackground_.Ratio() != Ratio()) {
        slotBackground_.SetRatio(Ratio());
        slotBackground_.SetSize(slot.Width(), slot.Height());
        DrawSlotBackground(slotBackground_.Canvas(), TRect{0, 0, slot.Width(), slot.Height()});
        slotBackground_.Canvas()->Release();
        slotStale_ = false;
        faceColour_ = face;
    }
    // A fader that cannot be used shows the bare slot, without a thumb.
    if (!Usable()) {
        canvas->CopyRect(slot, slotBackground_.Image(), TRect{0, 0, slot.Width(), slot.Height()});
        return;
    }
    const TRect thumb = RegionRect(rgThumb);
    DrawBevel(canvas, &thumb, 1, true);
    TRect inner = thumb;
    InflateRectBy(inner, -1, -1);
    if (OnDrawThumb)
        OnDrawThumb(canvas, inner);
    if (hasFocus() && FocusAllowed)
        canvas->DrawFocusRect(inner);
    if (stripe_)
        DrawStripe(canvas, inner);
    DrawSlot(canvas, slot, thumb);
}

// --- TVFader ---

TVFader::TVFader(QWidget* parent) : TFader(parent)
{
    resize(16, 60);
}

void TVFader::GetRect(TRect& r, Region region) const
{
    // The horizontal layout turned upright: at 16 by 60 the up button takes 1..15 at the top, the
    // slot 15..45, the down button 45..59, and the thumb's centre travels 22..38.
    InflateRectBy(r, -1, -1);
    const int w = r.Width();
    const int half = w / 2;
    switch (region) {
    case rgUp:
        r.Bottom = r.Top + w;
        break;
    case rgDown:
        r.Top = r.Bottom - w;
        break;
    case rgSlot:
        r.Top += w;
        r.Bottom -= w;
        break;
    case rgThumb: {
        int c = ToScreen(Position());
        r.Top = c - half;
        r.Bottom = r.Top + w;
        break;
    }
    case rgTrack:
        r.Top += half + w;
        r.Bottom -= half + w;
        break;
    case rgNone:
        break;
    }
}

TFader::Region TVFader::GetRegion(int x, int y) const
{
    const TRect slot = RegionRect(rgSlot);
    if (slot.Top < y && y <= slot.Bottom) {
        if (RegionRect(rgThumb).Contains(x, y))
            return rgThumb;
        if (slot.Contains(x, y))
            return rgSlot;
    }
    if (y >= slot.Bottom) {
        if (RegionRect(rgDown).Contains(x, y))
            return rgDown;
    } else if (RegionRect(rgUp).Contains(x, y)) {
        return rgUp;
    }
    return rgNone;
}

// Screen y grows downward while values grow upward, so the distance is taken from the track's
// bottom: with 0 to 100 on 22..38, y = 34 gives 4 * 100 / 16 = 25.
double TVFader::ToPosition(int, int y) const
{
    const TRect track = RegionRect(rgTrack);
    const double min = RangeMin(), max = RangeMax();
    if (y <= track.Top)
        return max;
    if (y >= track.Bottom)
        return min;
    return min + double(track.Bottom - y) * (max - min) / double(track.Bottom - track.Top);
}

// The rounding applies to the distance from the bottom: 25 gives int(4 + 0.5) = 4 and so y = 34,
// the inverse of ToPosition.
int TVFader::ToScreen(double value) const
{
    const TRect track = RegionRect(rgTrack);
    const double min = RangeMin(), max = RangeMax();
    if (value <= min)
        return track.Bottom;
    if (value >= max)
        return track.Top;
    return track.Bottom - int((value - min) * double(track.Bottom - track.Top) / (max - min) + 0.5);
}

void TVFader::DrawSlotBackground(TCanvas* canvas, const TRect& r)
{
    if (OnDrawSlot) {
        OnDrawSlot(canvas, r);
        return;
    }
    // The colours come in the opposite order to the horizontal fader's, because here the maximum
    // end comes first.
    GradientY gradient(cl3DLight, cl3DDkShadow);
    gradient.Draw(canvas, &r);
}

void TVFader::DrawStripe(TCanvas* canvas, const TRect& thumb)
{
    const int middle = (thumb.Top + thumb.Bottom) / 2;
    DrawHLine(canvas, thumb.Left, thumb.Right, middle - 1, clBtnShadow);
    DrawHLine(canvas, thumb.Left, thumb.Right, middle, clBtnHighlight);
}

// As in the horizontal fader, but the cache is split by rows, above and below the thumb.
void TVFader::DrawSlot(TCanvas* canvas, const TRect& slot, const TRect& thumb)
{
    const QImage& cache = SlotBackground().Image();
    if (thumb.Top > slot.Top)
        canvas->CopyRect(TRect{slot.Left, slot.Top, slot.Right, thumb.Top}, cache,
                         TRect{0, 0, slot.Width(), thumb.Top - slot.Top});
    if (thumb.Bottom < slot.Bottom)
        canvas->CopyRect(TRect{slot.Left, thumb.Bottom, slot.Right, slot.Bottom}, cache,
                         TRect{0, thumb.Bottom - slot.Top, slot.Width(), slot.Height()});
}
