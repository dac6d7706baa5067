#include "platform/ui/Idle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <exception>
#include <set>
#include <vector>

namespace {

std::vector<TAction*>& Actions()
{
    static std::vector<TAction*> actions;
    return actions;
}

std::function<void()>& IdleHandler()
{
    static std::function<void()> handler;
    return handler;
}

bool installed = false;
bool running = false;

// The handlers that failed in the last pass (the idle handler, an action's update, the walk over the actions), by
// the address that stands for each: one is reported when it fails after a pass it did not fail in, whatever the
// others do meanwhile.
std::set<const void*>& FailedLastPass()
{
    static std::set<const void*> handlers;
    return handlers;
}

const char idleHandlerKey = 0;
const char actionWalkKey = 0;

// The flag of a pass under way, down again however the pass ends.
class PassUnderWay {
public:
    PassUnderWay() { running = true; }
    ~PassUnderWay() { running = false; }
    PassUnderWay(const PassUnderWay&) = delete;
    PassUnderWay& operator=(const PassUnderWay&) = delete;
};

// The failures of one pass: which handlers failed, and the first failure of each that did not fail the pass before.
struct PassFailures {
    std::set<const void*> failed;
    std::vector<std::exception_ptr> fresh;
};

// Runs one handler of the pass (key stands for it); a failure is noted, nothing leaves.
template <class F> void RunHandler(const void* key, F&& handler, PassFailures& failures) noexcept
{
    try {
        handler();
    } catch (...) {
        try {
            if (failures.failed.insert(key).second && !FailedLastPass().contains(key))
                failures.fresh.push_back(std::current_exception());
        } catch (...) {
            // Out of memory for the note: the failure goes unreported rather than out of the pass.
        }
    }
}

// Without the shell's guard (tests of the lower layers, a program still starting): the failure goes to the log.
class LogGuard : public CommandGuard {
public:
    bool Run(const std::function<void()>& command) noexcept override
    {
        try {
            command();
            return true;
        } catch (const std::exception& e) {
            qWarning("a command failed: %s", e.what());
        } catch (...) {
            qWarning("a command failed");
        }
        return false;
    }
};

LogGuard logGuard;
CommandGuard* commandGuard = nullptr;

} // namespace

CommandGuard* SetCommandGuard(CommandGuard* guard)
{
    CommandGuard* const previous = commandGuard;
    commandGuard = guard;
    return previous;
}

bool RunCommand(const std::function<void()>& command) noexcept
{
    return (commandGuard ? commandGuard : &logGuard)->Run(command);
}

TAction::TAction(QObject* owner) : QAction(owner)
{
    Actions().push_back(this);
    connect(this, &QAction::triggered, this, [this] {
        if (OnExecute)
            RunCommand([this] { OnExecute(this); });
    });
}

TAction::~TAction()
{
    auto& actions = Actions();
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
    // A new action at the same address is a new handler.
    FailedLastPass().erase(this);
}

bool TAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

bool TAction::Execute()
{
    Update();
    if (!isEnabled() || !OnExecute)
        return false;
    RunCommand([this] { OnExecute(this); });
    return true;
}

void IdleRunner::Install()
{
    if (installed)
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher)
        return;
    installed = true;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { RunOnce(); });
}

void IdleRunner::RunOnce()
{
    if (running)
        return;
    const PassUnderWay pass;
    PassFailures failures;
    RunHandler(
        &idleHandlerKey,
        [&] {
            // A copy: the handler may replace itself.
            if (const std::function<void()> handler = IdleHandler())
                handler();
        },
        failures);
    // A handler may create or destroy actions: walk a snapshot and skip the ones gone meanwhile. One that fails
    // leaves the others to update.
    RunHandler(
        &actionWalkKey,
        [&] {
            std::vector<QPointer<TAction>> snapshot;
            for (TAction* a : Actions())
                snapshot.emplace_back(a);
            for (auto& a : snapshot)
                if (a)
                    RunHandler(
                        a.data(), [&] { a->Update(); }, failures);
        },
        failures);
    // The pass runs while the event loop is about to wait, where no box may open: each failure goes to the command
    // guard as an ordinary event. A handler that fails pass after pass is reported once, not at every pass.
    if (QCoreApplication* application = QCoreApplication::instance())
        for (const std::exception_ptr& failure : failures.fresh)
            QMetaObject::invokeMethod(
                application, [failure] { RunCommand([&failure] { std::rethrow_exception(failure); }); },
                Qt::QueuedConnection);
    // An action destroyed during the pass leaves no note behind for a new one at its address.
    std::erase_if(failures.failed, [](const void* key) {
        return key != &idleHandlerKey && key != &actionWalkKey &&
               std::find(Actions().begin(), Actions().end(), key) == Actions().end();
    });
    FailedLastPass() = std::move(failures.failed);
}

void IdleRunner::SetIdleHandler(std::function<void()> handler)
{
    IdleHandler() = std::move(handler);
}
