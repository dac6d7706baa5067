// The main window's keyboard navigation: the play-range keys and the transport keys, which drive the control
// window; the set-cursor dialog; the switch between the main window and the control window; and the mouse wheel's
// modes with their menu, which a middle-button release anywhere in the program opens.
#include "components/Action.h"
#include "components/Fader.h"
#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/NumText.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "shell/control/ControlView.h"
#include "shell/MainForm.h"
#include "shell/PlayRange.h"
#include "tools/dialogs/FormSetCursor.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <cmath>

namespace {

// The angle one notch of a wheel turns, in eighths of a degree; touchpads send fractions of it.
constexpr int kWheelNotch = 120;

// Text fields keep the middle button's meaning of the desktop: it pastes the primary selection.
bool IsTextField(QObject* object)
{
    return qobject_cast<QLineEdit*>(object) || qobject_cast<QTextEdit*>(object) ||
           qobject_cast<QPlainTextEdit*>(object) || qobject_cast<QAbstractSpinBox*>(object) ||
           (qobject_cast<QWidget*>(object) && qobject_cast<QTextEdit*>(static_cast<QWidget*>(object)->parent())) ||
           (qobject_cast<QWidget*>(object) && qobject_cast<QPlainTextEdit*>(static_cast<QWidget*>(object)->parent()));
}

// Moves a fader and lets the control window follow it, as a drag of the fader would.
void MoveFader(TFader* fader, double position)
{
    fader->MovePosition(position);
    if (fader->OnChange)
        fader->OnChange();
}

// The time a set-cursor choice shows: the time and, after a blank, what it is.
QString CursorChoice(double seconds, Text label)
{
    char text[kNumTextSize];
    FormatTimeText(seconds, text, -5, 4);
    return QString::fromUtf8(text) + QStringLiteral(" (") + QString::fromUtf8(InterfaceText(label)) +
           QStringLiteral(")");
}

} // namespace

// The middle button's menu and the wheel's transport modes reach every window of the program, so they are watched
// at the application.
class TMainForm::WheelWatch : public QObject {
public:
    explicit WheelWatch(TMainForm& form) : form_(form) { QApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::MiddleButton || !watched->isWidgetType() || IsTextField(watched))
                return false;
            const QPoint client = form_.mapFromGlobal(mouse->globalPosition().toPoint());
            form_.PopupWheelMenu(client.x(), client.y());
            return true;
        }
        if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &form_)
            return form_.FormMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return false;
    }

private:
    TMainForm& form_;
};

void TMainForm::BuildNavigationCommands()
{
    struct RangeKey {
        const char* name;
        int kind;
        int direction;
        QKeySequence key;
    };
    for (const RangeKey& r :
         {RangeKey{"NavigationPlay", PlayFromPosition, 0, QKeySequence(Qt::Key_K)},
          RangeKey{"NavigationRewind", PlayBackFromPosition, -1, QKeySequence(Qt::Key_J)},
          RangeKey{"NavigationFastForward", PlayFromPosition, 1, QKeySequence(Qt::Key_L)},
          RangeKey{"NavigationBeforeStart", PlayBeforeStart, 0, QKeySequence(Qt::SHIFT | Qt::Key_BracketLeft)},
          RangeKey{"NavigationAfterStart", PlaySelection, 0, QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)},
          RangeKey{"NavigationBeforeFinish", PlayBeforeFinish, 0, QKeySequence(Qt::SHIFT | Qt::Key_BracketRight)},
          RangeKey{"NavigationAfterFinish", PlayAfterFinish, 0, QKeySequence(Qt::CTRL | Qt::Key_BracketRight)}}) {
        const int kind = r.kind, direction = r.direction;
        AddAction(nullptr, r.name, QString::fromLatin1(r.name), r.key)->OnExecute = [this, kind, direction](TAction*) {
            NavigationPlayRange(kind, direction);
        };
    }
    AddAction(nullptr, "NavigationPlayFromHere", QStringLiteral("NavigationPlayFromHere"), QKeySequence(Qt::Key_H))
        ->OnExecute = [this](TAction*) {
        if (TWaveView* w = ActiveWaveView())
            w->PlayFromMouse();
    };
    // The control window comes after the menus: the keys find it when they run.
    struct TransportKey {
        const char* name;
        QKeySequence key;
        void (*run)(TControlView&);
    };
    const TransportKey transport[] = {
        {"NavigationStopPlay", QKeySequence(Qt::Key_Escape), [](TControlView& c) { c.StopPlay(); }},
        {"NavigationPausePlay", QKeySequence(), [](TControlView& c) { c.Pause(); }},
        {"NavigationTogglePlayGreen", QKeySequence(Qt::Key_Space),
         [](TControlView& c) { c.IsPlaying() ? c.StopPlay() : c.PlayGreen(); }},
        {"NavigationTogglePlayYellow", QKeySequence(Qt::SHIFT | Qt::Key_Space),
         [](TControlView& c) { c.IsPlaying() ? c.StopPlay() : c.PlayYellow(); }},
        {"NavigationStopRecord", QKeySequence(Qt::SHIFT | Qt::Key_Escape),
         [](TControlView& c) { c.ControlStopRecord->Execute(); }},
        {"NavigationPauseRecord", QKeySequence(), [](TControlView& c) { c.ControlPauseRecord->Execute(); }},
        {"NavigationSpeedSlower", QKeySequence(Qt::SHIFT | Qt::Key_J),
         [](TControlView& c) { MoveFader(c.SpeedBar, c.SpeedBar->Position() - c.SpeedBar->Line()); }},
        {"NavigationSpeedFaster", QKeySequence(Qt::SHIFT | Qt::Key_L),
         [](TControlView& c) { MoveFader(c.SpeedBar, c.SpeedBar->Position() + c.SpeedBar->Line()); }},
        {"NavigationSpeedNormal", QKeySequence(Qt::SHIFT | Qt::Key_K),
         [](TControlView& c) { MoveFader(c.SpeedBar, 1.0); }},
    };
    for (const TransportKey& t : transport) {
        const auto run = t.run;
        AddAction(nullptr, t.name, QString::fromLatin1(t.name), t.key)->OnExecute = [this, run](TAction*) {
            if (control_)
                run(*control_);
        };
    }
    AddAction(nullptr, "NavigationSetCursor", QStringLiteral("NavigationSetCursor"), QKeySequence(Qt::CTRL | Qt::Key_G))
        ->OnExecute = [this](TAction*) { NavigationSetCursorExecute(); };
    AddAction(nullptr, "KeySwitchWindow", QStringLiteral("KeySwitchWindow"), QKeySequence(Qt::ALT | Qt::Key_F6))
        ->OnExecute = [this](TAction*) { KeySwitchWindowExecute(); };
    BuildWheelMenu();
}

void TMainForm::NavigationPlayRange(int kind, int direction)
{
    TWaveView* w = ActiveWaveView();
    if (!w || !control_)
        return;
    const AudioEditor& sound = w->Sound();
    PlaySpan span;
    if (ChoosePlayRange(kind, w->GetStart(), w->GetFinish(), w->GetPlayPosition(), sound.TotalLength(),
                        int64_t{3} * sound.GetRate(), span))
        control_->PlayRangeMode(w, span.From, span.To, direction);
}

void TMainForm::NavigationSetCursorExecute()
{
    TWaveView* w = ActiveWaveView();
    if (!w)
        return;
    const AudioEditor& sound = w->Sound();
    const double rate = sound.GetRate();
    TSetCursorForm form(this);
    form.Time->addItem(QStringLiteral("0"));
    form.Time->addItem(CursorChoice(w->GetStart() / rate, Text::Start));
    form.Time->addItem(CursorChoice(w->GetFinish() / rate, Text::End));
    form.Time->addItem(CursorChoice(sound.TotalLength() / rate, Text::Finish));
    form.Time->SetMax(sound.TotalLength() / rate);
    form.Time->SetValue(std::max<int64_t>(w->GetPlayPosition(), 0) / rate);
    if (form.ShowModal() == mrOk)
        w->SetPlayPosition(static_cast<int64_t>(std::trunc(form.Time->Value() * rate + 0.5)));
}

void TMainForm::KeySwitchWindowExecute()
{
    if (!control_)
        return;
    if (QApplication::activeWindow() == control_.get()) {
        activateWindow();
        setFocus();
        return;
    }
    control_->show();
    if (control_->isMinimized())
        control_->showNormal();
    control_->raise();
    control_->activateWindow();
    control_->setFocus();
}

// ---------------------------------------------------------------------------------------------- the wheel

void TMainForm::BuildWheelMenu()
{
    wheelMenu_ = new QMenu(this);
    wheelMenu_->setObjectName(QStringLiteral("WheelMenu"));
    auto* group = new QActionGroup(wheelMenu_);
    struct WheelItem {
        const char* name;
        const char* caption;
        int mode;
    };
    // The menu's order; the modes' numbers are the option's.
    for (const WheelItem& item : {WheelItem{"WheelZoom", "缩放(&Z)", 0}, WheelItem{"WheelScroll", "滚动(&S)", 2},
                                  WheelItem{"WheelSpeed", "速度(&P)", 1}, WheelItem{"WheelVolume", "音量(&V)", 3}}) {
        TMainAction* a = AddAction(wheelMenu_, item.name, QString::fromUtf8(item.caption));
        a->setCheckable(true);
        a->setData(item.mode);
        group->addAction(a);
        a->OnExecute = [](TAction* action) { Options.MouseWheel = action->data().toInt(); };
    }
    wheelWatch_ = new WheelWatch(*this);
}

void TMainForm::PopupWheelMenu(int x, int y)
{
    for (QAction* a : wheelMenu_->actions())
        a->setChecked(a->data().toInt() == Options.MouseWheel);
    wheelMenu_->popup(mapToGlobal(QPoint(x, y)));
}

bool TMainForm::FormMouseWheel(int delta)
{
    if ((Options.MouseWheel != 1 && Options.MouseWheel != 3) || !control_)
        return false;
    // A zero delta (a horizontal turn, the phases of a touchpad gesture) moves nothing; a part of a notch does not
    // carry over into a turn the other way.
    if (delta == 0)
        return true;
    if ((delta < 0) != (wheelTurn_ < 0))
        wheelTurn_ = 0;
    wheelTurn_ += delta;
    const int steps = wheelTurn_ / kWheelNotch;
    wheelTurn_ -= steps * kWheelNotch;
    TFader* fader = Options.MouseWheel == 1 ? control_->SpeedBar : control_->VolumeBar;
    if (steps != 0)
        MoveFader(fader, fader->Position() + steps * fader->Line());
    return true;
}
