/*
 * Polls a joystick on a timer and shows the pedals being assigned one after another. Showing the
 * dialog starts the timer; each tick passes the button mask to assignment_, and its answer says
 * which boxes to repaint, when to enable OK and when to close. The boxes hold no state: their
 * Paint comes back to PaintButtons, which reads assignment_ and moves the pulse on.
 */
#include "shell/options/FormFootPedal.h"

#include "display/DrawHelpers.h"
#include "platform/input/Joystick.h"

#include <QLabel>
#include <QTimer>

namespace {

// Milliseconds. Sets the timer and is also given to assignment_, so both must keep using this one
// value.
constexpr int kTimerInterval = 50;

} // namespace

TPedalBox::TPedalBox(TFootPedalForm* form, int pedal, QWidget* parent)
    : TCustomControl(parent), form_(form), pedal_(pedal)
{
}

void TPedalBox::Paint()
{
    form_->PaintButtons(this, pedal_);
}

TFootPedalForm::TFootPedalForm(QWidget* owner, uint32_t* settings, XJoystick* joystick)
    : TDog(owner), settings_(settings), joystick_(joystick), assignment_(settings ? *settings : 0, kTimerInterval)
{
    setWindowTitle(QStringLiteral("配置踏板"));
    SetClientSize(300, 190);

    Instruction = new QLabel(
        QStringLiteral(
            "请依次踩下并按住每个踏板，直到下一个踏板的方框闪烁。五秒钟不踩任何踏板，当前的踏板就不分配按钮。"),
        this);
    Instruction->setWordWrap(true);
    Instruction->setGeometry(10, 8, 280, 48);

    const char* captions[] = {"播放踏板：", "倒退踏板：", "快进踏板："};
    // The index is the pedal number used by Box, PaintButtons and assignment_: 0 play, 1 rewind, 2
    // fast forward.
    TPedalBox** boxes[] = {&PlayBox, &RewindBox, &FastBox};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromUtf8(captions[i]), this);
        label->setGeometry(10, 64 + 28 * i, 80, 22);
        *boxes[i] = new TPedalBox(this, i, this);
        (*boxes[i])->setGeometry(96, 64 + 28 * i, 120, 22);
    }

    ButtonOk->setGeometry(134, 156, 75, 25);
    ButtonCancel->setGeometry(215, 156, 75, 25);
    // Stays disabled until a tick reports that all the pedals are assigned.
    ButtonOk->setEnabled(false);

    Timer = new QTimer(this);
    Timer->setInterval(kTimerInterval);
    connect(Timer, &QTimer::timeout, this, [this] { TimerEvent(); });
}

void TFootPedalForm::showEvent(QShowEvent* event)
{
    TDog::showEvent(event);
    Timer->start();
}

void TFootPedalForm::hideEvent(QHideEvent* event)
{
    Timer->stop();
    TDog::hideEvent(event);
}

TPedalBox* TFootPedalForm::Box(int pedal) const
{
    return pedal == 0 ? PlayBox : pedal == 1 ? RewindBox : FastBox;
}

void TFootPedalForm::RepaintBox(int pedal)
{
    Box(pedal)->Invalidate();
    Box(pedal)->Repaint();
}

void TFootPedalForm::TimerEvent()
{
    // A tick that comes after the dialog has its result must not move the assignment on.
    if (ModalResult() != mrNone || !joystick_)
        return;
    JoystickState state;
    if (!joystick_->GetState(&state, sizeof(state)))
        return;
    // Read before Step, which may move on to the next pedal: RepaintCurrent means the box that was
    // current until now.
    const int current = assignment_.Current();
    const PedalAssignment::Tick tick = assignment_.Step(ButtonMask(state));
    if (tick.Confirmed) {
        SetModalResult(mrOk);
        return;
    }
    if (tick.RepaintCurrent)
        RepaintBox(current);
    if (tick.Assigned >= 0)
        RepaintBox(tick.Assigned);
    if (tick.AllAssigned) {
        ButtonOk->setEnabled(true);
        ButtonOk->setFocus();
        if (settings_)
            *settings_ = assignment_.SettingsWord();
    }
}

void TFootPedalForm::PaintButtons(TPedalBox* box, int pedal)
{
    TCanvas* canvas = box->Canvas();
    TRect r = box->ClientRect();
    DrawBevel(canvas, &r, -1, false);
    InflateRectBy(r, -1, -1);

    const int current = assignment_.Current();
    uint8_t mask;
    TColor frame;
    if (pedal == current) {
        // The pulse advances with each paint of the current box, not with time. After 100 the next
        // step gives 110, which is cut back to 100 and turns the step to -10.
        blinkLevel_ += blinkStep_;
        if (blinkLevel_ < 0 || blinkLevel_ > 100) {
            blinkLevel_ = blinkLevel_ < 0 ? 0 : 100;
            blinkStep_ = -blinkStep_;
        }
        // Level 0 gives 128, 50 gives 191 and 100 gives 255, so the yellow never goes fully dark.
        const int level = 0x80 + blinkLevel_ * 127 / 100;
        frame = RGB(level, level, 0);
        mask = assignment_.LiveMask();
    } else {
        frame = clBlack;
        mask = assignment_.Mask(pedal);
    }
    DrawFrame(canvas, &r, 2, frame);
    InflateRectBy(r, -2, -2);

    const bool assigned = pedal < current;
    const int L = r.Left, W = r.Width();
    FillSolidRect(canvas, &r, clBlack);
    for (int j = 0; j < 4; ++j) {
        // Adding j leaves one black column between cells. With W = 100 they span 0-24, 25-49,
        // 50-74 and 75-100 from L.
        const int from = L + j + (W - 3) * j / 4;
        const int to = L + j + (W - 3) * (j + 1) / 4;
        const bool down = (mask >> j) & 1;
        const TColor colour = assigned ? (down ? clLime : clGreen) : (down ? clRed : clMaroon);
        const TRect cell{from, r.Top, to, r.Bottom};
        FillSolidRect(canvas, &cell, colour);
    }
}
