// The countdown before the computer is powered off at the end of an unattended recording: about twenty seconds
// in which the user may cancel. The clock and the power switch are installed interfaces: a steady clock and
// logind by default, a fake clock and a recorder in tests, so no test ever powers anything off.
//
// Main thread only.
#pragma once

#include "platform/ui/Form.h"

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QObject;
class QProgressBar;

class TShutdownForm : public TForm {
    Q_OBJECT
public:
    explicit TShutdownForm(QWidget* owner = nullptr);

    QLabel* StaticText;
    QProgressBar* ProgressBar;
    TButton* Cancel;
};

class CountdownClock {
public:
    virtual ~CountdownClock() = default;
    // Milliseconds of a clock that never goes back.
    virtual int64_t NowMs() = 0;
    // Calls tick from the event loop once ms have passed, unless context is gone by then.
    virtual void After(int ms, QObject* context, std::function<void()> tick) = 0;
};
// Installs a clock (null restores the steady clock) and answers the one installed before.
CountdownClock* SetCountdownClock(CountdownClock* clock);

class PowerSwitch {
public:
    virtual ~PowerSwitch() = default;
    // Asks for the power-off; true when the system accepted.
    virtual bool PowerOff() = 0;
};
// Installs a power switch (null restores logind) and answers the one installed before.
PowerSwitch* SetPowerSwitch(PowerSwitch* power);

// Shows the countdown (one step of its bar a second, twenty steps) and returns; the countdown runs beside whatever
// the program does, its window usable and above every modal window. Once the bar has filled, the computer is powered
// off as soon as no modal window is open: a count that runs out while a dialog or a progress window is open waits
// for the last of them to go, its Cancel still usable. The Cancel button, closing the window, closing the main form
// (or its end) and the application quitting prevent it. The power-off is never forced (other users' sessions keep their
// say), whatever `forced` asks.
void ShutdownCountdown(const std::string& reason, bool forced);

// What follows an auto-save after which the computer is to be powered off: a save that failed shows its status
// text, a cancelled one nothing; only a save that returned 0 leads to the countdown. Answers whether the countdown
// began.
bool ShutdownAfterSave(int saveStatus);
