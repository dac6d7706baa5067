#include "shell/startup/FormShutdown.h"

#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/system/SystemHelpers.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ModalLoop.h"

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

bool ShutdownCountdown(const std::string& reason, bool forced)
{
    QPointer<TShutdownForm> form = new TShutdownForm(MainForm());
    bool full = false;
    bool first = true;
    int64_t last = 0;
    // Ten looks at the clock a second, from the event loop: one step at once, then one whenever more than a second
    // has passed. After the last step the countdown ends at the next look, so a Cancel that came with it still counts.
    std::function<void()> tick = [&] {
        if (!form || form->ModalResult() != mrNone)
            return;
        if (full) {
            form->SetModalResult(mrOk);
            return;
        }
        const int64_t now = InstalledCountdownClock().NowMs();
        if (first || now - last > 1000) {
            first = false;
            last = now;
            form->ProgressBar->setValue(form->ProgressBar->value() + 1);
            full = form->ProgressBar->value() >= form->ProgressBar->maximum();
        }
        InstalledCountdownClock().After(100, form, tick);
    };
    QTimer::singleShot(0, form, tick);
    // Shown modelessly over the main window: the program stays usable while the countdown runs. Cancel, closing
    // the window and the application's end stop it.
    ModalRun run;
    run.Window = form;
    run.DisableOwner = true;
    run.WantsEnd = [&form] { return form->ModalResult() != mrNone; };
    const bool powerOff = RunModalLoop(run) == ModalEnd::Done && form->ModalResult() == mrOk;
    delete form;
    return powerOff && Power().PowerOff();
}

bool ShutdownAfterSave(int saveStatus)
{
    if (saveStatus == Serr::StatusCancelled)
        return false;
    if (saveStatus != 0) {
        MessageDlg(StatusText(saveStatus), mtError, mbOK);
        return false;
    }
    return ShutdownCountdown(InterfaceText(Text::CloseAfterAutoSave), true);
}
