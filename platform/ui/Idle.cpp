#include "platform/ui/Idle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <exception>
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
bool lastPassFailed = false;

// The flag of a pass under way, down again however the pass ends.
class PassUnderWay {
public:
    PassUnderWay() { running = true; }
    ~PassUnderWay() { running = false; }
    PassUnderWay(const PassUnderWay&) = delete;
    PassUnderWay& operator=(const PassUnderWay&) = delete;
};

// Runs one handler of the pass; the first failure of the pass is kept, nothing leaves.
template <class F> void RunHandler(F&& handler, std::exception_ptr& failure) noexcept
{
    try {
        handler();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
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
    std::exception_ptr failure;
    RunHandler(
        [&] {
            // A copy: the handler may replace itself.
            if (const std::function<void()> handler = IdleHandler())
                handler();
        },
        failure);
    // A handler may create or destroy actions: walk a snapshot and skip the ones gone meanwhile. One that fails
    // leaves the others to update.
    RunHandler(
        [&] {
            std::vector<QPointer<TAction>> snapshot;
            for (TAction* a : Actions())
                snapshot.emplace_back(a);
            for (auto& a : snapshot)
                if (a)
                    RunHandler([&] { a->Update(); }, failure);
        },
        failure);
    // The pass runs while the event loop is about to wait, where no box may open: the failure goes to the command
    // guard as an ordinary event. A handler that fails pass after pass is reported once, not at every pass.
    if (failure && !lastPassFailed)
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [failure] { RunCommand([&failure] { std::rethrow_exception(failure); }); },
                Qt::QueuedConnection);
    lastPassFailed = failure != nullptr;
}

void IdleRunner::SetIdleHandler(std::function<void()> handler)
{
    IdleHandler() = std::move(handler);
}
