#include "shell/startup/FormShutdown.h"

#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/system/SystemHelpers.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ModalLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <chrono>

namespace {

class SteadyClock : public CountdownClock {
public:
    int64_t NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void After(int ms, QObject* context, std::function<void()> tick) override
    {
        QTimer::singleShot(ms, context, std::move(tick));
    }
};

class LogindPower : public PowerSwitch {
public:
    bool PowerOff() override { return ShutDownSystem(0, false); }
};

CountdownClock* clockInstalled = nullptr;
PowerSwitch* powerInstalled = nullptr;

CountdownClock& InstalledCountdownClock()
{
    static SteadyClock steady;
    return clockInstalled ? *clockInstalled : steady;
}

PowerSwitch& Power()
{
    static LogindPower logind;
    return powerInstalled ? *powerInstalled : logind;
}

} // namespace

TShutdownForm::TShutdownForm(QWidget* owner) : TForm(owner)
{
    setWindowTitle(QStringLiteral("系统关闭"));
    Position = poMainFormCenter;
    SetStayOnTop(true);
    SetClientSize(260, 110);

    StaticText = new QLabel(QStringLiteral("系统即将关闭！"), this);
    StaticText->setGeometry(10, 10, 240, 24);
    StaticText->setAlignment(Qt::AlignCenter);
    QFont bold = StaticText->font();
    bold.setBold(true);
    StaticText->setFont(bold);
    QPalette red = StaticText->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    StaticText->setPalette(red);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(10, 42, 240, 18);
    ProgressBar->setRange(0, 20);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    Cancel = new TButton(this, QStringLiteral("取消"));
    Cancel->setGeometry(92, 72, 75, 25);
    Cancel->SetModalResult(mrCancel);
    Cancel->SetCancel(true);
}

CountdownClock* SetCountdownClock(CountdownClock* clock)
{
    CountdownClock* previous = clockInstalled;
    clockInstalled = clock;
    return previous;
}

PowerSwitch* SetPowerSwitch(PowerSwitch* power)
{
    PowerSwitch* previous = powerInstalled;
    powerInstalled = power;
    return previous;
}

namespace {

// One countdown, a child of its window: ten looks at the clock a second from the event loop, one step at once, then
// one whenever more than a second has passed. After the last step the countdown ends at the next look, so a Cancel
// that came with it still counts; from then on it looks until no modal window is open.
class Countdown : public QObject {
public:
    explicit Countdown(TShutdownForm* form) : QObject(form), form_(form), main_(MainForm())
    {
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { End(false); });
        if (main_) {
            connect(main_, &QObject::destroyed, this, [this] { End(false); });
            main_->installEventFilter(this);
        }
    }

    void Look()
    {
        if (ended_)
            return;
        if (form_->ModalResult() != mrNone || !form_->isVisible())
            return End(false);
        if (full_) {
            if (!ModalWindowOpen())
                return End(true);
        } else if (const int64_t now = InstalledCountdownClock().NowMs(); first_ || now - last_ > 1000) {
            first_ = false;
            last_ = now;
            form_->ProgressBar->setValue(form_->ProgressBar->value() + 1);
            full_ = form_->ProgressBar->value() >= form_->ProgressBar->maximum();
        }
        InstalledCountdownClock().After(100, this, [this] { Look(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Closing the main window ends the count. The close may still be refused (a sound not saved): whether the
        // window closed shows once the event has been handled.
        if (watched == main_ && event->type() == QEvent::Close)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (main_ && !main_->isVisible())
                        End(false);
                },
                Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    void End(bool powerOff)
    {
        if (ended_)
            return;
        ended_ = true;
        form_->hide();
        form_->deleteLater();
        if (powerOff)
            Power().PowerOff();
    }

    TShutdownForm* form_;
    QPointer<QWidget> main_;
    bool ended_ = false;
    bool first_ = true;
    bool full_ = false;
    int64_t last_ = 0;
};

} // namespace

void ShutdownCountdown(const std::string& reason, bool forced)
{
    // No child of the main form: a progress window disables that one, and the countdown stays usable meanwhile.
    auto* form = new TShutdownForm(nullptr);
    // Never a window that keeps the program running once the main window has closed.
    form->setAttribute(Qt::WA_QuitOnClose, false);
    auto* countdown = new Countdown(form);
    KeepAboveModalWindows(form);
    StackOver(form, nullptr);
    form->show();
    QTimer::singleShot(0, countdown, [countdown] { countdown->Look(); });
}

bool ShutdownAfterSave(int saveStatus)
{
    if (saveStatus == Serr::StatusCancelled)
        return false;
    if (saveStatus != 0) {
        MessageDlg(StatusText(saveStatus), mtError, mbOK);
        return false;
    }
    ShutdownCountdown(InterfaceText(Text::CloseAfterAutoSave), true);
    return true;
}
