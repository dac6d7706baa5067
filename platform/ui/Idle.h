// Actions, the command guard and the idle runner. Whenever the event queue empties, every live action's update
// handler runs, so commands enable and disable themselves from the program's state. Every command runs inside the
// installed guard, so that nothing it raises leaves the event handler that started it: Qt ends the program when an
// exception does.
//
// Main thread only.
#pragma once

#include <QAction>
#include <QString>
#include <functional>

class TAction : public QAction {
    Q_OBJECT
public:
    explicit TAction(QObject* owner = nullptr);
    ~TAction() override;

    QString Category;
    std::function<void(TAction*)> OnUpdate;
    std::function<void(TAction*)> OnExecute;

    // Runs OnUpdate; answers whether there was one.
    virtual bool Update();
    // Runs OnExecute inside the command guard after an update, when enabled; answers whether it ran (also when it
    // failed). Triggering the action (menu, tool bar, shortcut) runs OnExecute inside the guard too.
    virtual bool Execute();
};

// What a command raises ends here. The shell installs the guard that shows the program's error box; without one,
// the failure is written to the log, never passed on.
class CommandGuard {
public:
    virtual ~CommandGuard() = default;
    // Runs the command; nothing it raises may leave. False when it failed.
    virtual bool Run(const std::function<void()>& command) noexcept = 0;
};

// Installs the guard (null: the log only) and answers the one installed before.
CommandGuard* SetCommandGuard(CommandGuard* guard);
// Runs a command (an action, a button's OnClick, a drop, a timer's work, the command line's deferred work) inside the
// installed guard; false when it failed (the guard has dealt with the failure). Guards nest: a command that opens a
// dialog runs the dialog's buttons inside guards of their own, and a button whose OnClick fails leaves its form open.
bool RunCommand(const std::function<void()>& command) noexcept;

class IdleRunner {
public:
    // Hooks the main thread's event dispatcher; safe to call more than once.
    static void Install();
    // One idle pass: the application's idle handler, then every live action's update handler (also used by
    // tests). A handler that fails leaves the others to run and the next pass to come; its failure reaches the
    // command guard from the event loop, once for a handler that fails pass after pass, whatever the others do.
    static void RunOnce();
    // The application's idle handler, run first in every idle pass; an empty one removes it. It runs while the
    // event loop is about to wait, so it must not run event loops of its own: work that may (a message box, a
    // progress window) is posted to run as an ordinary event.
    static void SetIdleHandler(std::function<void()> handler);
};
