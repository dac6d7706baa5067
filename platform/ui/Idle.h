// Actions and the idle runner. Whenever the event queue empties, every live action's update handler
// runs, so commands enable and disable themselves from the program's state.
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
    // Runs OnExecute after an update, when enabled; answers whether it ran.
    virtual bool Execute();
};

class IdleRunner {
public:
    // Hooks the main thread's event dispatcher; safe to call more than once.
    static void Install();
    // One idle pass: the application's idle handler, then every live action's update handler (also used by
    // tests).
    static void RunOnce();
    // The application's idle handler, run first in every idle pass; an empty one removes it. It runs while the
    // event loop is about to wait, so it must not run event loops of its own: work that may (a message box, a
    // progress window) is posted to run as an ordinary event.
    static void SetIdleHandler(std::function<void()> handler);
};
