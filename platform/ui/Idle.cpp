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
    running = true;
    if (IdleHandler()) {
        // A copy: the handler may replace itself.
        const std::function<void()> handler = IdleHandler();
        handler();
    }
    // A handler may create or destroy actions: walk a snapshot and skip the ones gone meanwhile.
    std::vector<QPointer<TAction>> snapshot;
    for (TAction* a : Actions())
        snapshot.emplace_back(a);
    for (auto& a : snapshot)
        if (a)
            a->Update();
    running = false;
}

void IdleRunner::SetIdleHandler(std::function<void()> handler)
{
    IdleHandler() = std::move(handler);
}
