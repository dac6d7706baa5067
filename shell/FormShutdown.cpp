/*
 * Counts down in a small window and then switches the computer off, unless the user cancels,
 * closes the window or quits the application. ShutdownAfterSave starts the countdown just for a
 * save that succeeded; ShutdownCountdown then polls the form, the quit watch and the clock in one
 * loop. Time and power are reached through Clock() and Power(), which prefer an installed
 * replacement over the built-in one.
 */
#include "shell/FormShutdown.h"

#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/system/SystemHelpers.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <chrono>
#include <thread>

namespace {

class SteadyClock : public CountdownClock {
public:
    int64_t NowMs() override
    {
        // A monotonic time, so setting the system clock neither shortens nor stretches the
        // countdown.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

class LogindPower : public PowerSwitch {
public:
    bool PowerOff() override { return ShutDownSystem(0, false); }
};

// Not owned: whoever installs an object must keep it alive until it is taken out again. Null
// selects the built-in one.
CountdownClock* clockInstalled = nullptr;
PowerSwitch* powerInstalled = nullptr;

CountdownClock& Clock()
{
    static SteadyClock steady;
    return clockInstalled ? *clockInstalled : steady;
}

PowerSwitch& Power()
{
    static LogindPower logind;
    return powerInstalled ? *powerInstalled : logind;
}

// Notes a request to quit the application while the countdown runs.
class QuitWatch : public QObject {
public:
    QuitWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuitWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool Quitting() const { return quitting_ || QCoreApplication::closingDown(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application object sees the events of other objects too, hence the test
        // of the receiver.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            quitting_ = true;
        // The event is just noted, not swallowed, so the quit goes its normal way.
        return false;
    }

private:
    bool quitting_ = false;
};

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

// Hands back the earlier clock so that the caller can restore it later.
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
    // Handling messages can destroy the form; the guarded pointer then turns null, which ends the
    // loop and makes the delete below harmless.
    QPointer<TShutdownForm> form = new TShutdownForm(MainForm());
    form->show();
    QuitWatch quit;
    bool full = false;
    bool first = true;
    int64_t last = 0;
    while (form && form->isVisible() && form->ModalResult() == mrNone && !full) {
        const int64_t now = Clock().NowMs();
        // The first pass steps at once, later ones when more than 1000 ms have gone by. With a
        // maximum of 20 that is one step at the start and 19 waits, so a little over 19 seconds at
        // least.
        if (first || now - last > 1000) {
            first = false;
            last = now;
            form->ProgressBar->setValue(form->ProgressBar->value() + 1);
            full = form->ProgressBar->value() >= form->ProgressBar->maximum();
        }
        ProcessMessages();
        if (quit.Quitting())
            break;
        Clock().SleepMs(100);
    }
    // A Cancel that came with the last step still counts.
    const bool powerOff = full && form && form->isVisible() && form->ModalResult() == mrNone && !quit.Quitting();
    delete form;
    return powerOff && Power().PowerOff();
}

bool ShutdownAfterSave(int saveStatus)
{
    // A save the user cancelled needs no message; any other status than 0 is shown as an error.
    if (saveStatus == Serr::StatusCancelled)
        return false;
    if (saveStatus != 0) {
        MessageDlg(StatusText(saveStatus), mtError, mbOK);
        return false;
    }
    return ShutdownCountdown(InterfaceText(Text::CloseAfterAutoSave), true);
}
