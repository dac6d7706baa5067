/*
 * Fills the main window's actions with text. BuildEffectActions asks its entry source for a list
 * and makes one action per entry. ManagerEffectEntries gathers that list by walking the manager's
 * modules and reading each table through ModuleEntries, which holds back failures so that one
 * module's does not stop the walk. TMainAction cuts a short tool caption out of its menu caption.
 */
#include "components/Action.h"

#include "plugins/PluginManager.h"

TEffectAction::TEffectAction(QObject* owner) : TAction(owner)
{
    Category = QStringLiteral("Effect");
}

TMainAction::TMainAction(QObject* owner) : TAction(owner) {}

void TMainAction::SetCaption(const QString& caption)
{
    setText(caption);
    // A derived tool caption counts as set too: after "&Open..." a later "&Save..." changes the
    // text but leaves "Open".
    if (!toolCaption_.isEmpty())
        return;
    QString tool = caption;
    while (tool.endsWith(QLatin1Char('.')))
        tool.chop(1);
    const qsizetype amp = tool.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        tool.remove(amp, 1);
    toolCaption_ = tool;
}

namespace {

// Reading a library module's entry table is a read of module memory, so it runs guarded.
std::vector<EffectMenuEntry> ModuleEntries(const EffectModule& module)
{
    try {
        return GuardedCall([&module] {
            std::vector<EffectMenuEntry> entries;
            for (int i = 0; i < module.Count(); ++i) {
                const Sfx::EffectEntry& entry = module.record->entries[i];
                if (entry.name)
                    entries.push_back({module.name, entry.name, entry.flags});
            }
            return entries;
        });
    } catch (...) {
        // The half-filled list went with the lambda, so a module that fails partway adds nothing.
        return {};
    }
}

} // namespace

std::vector<EffectMenuEntry> ManagerEffectEntries::EffectEntries()
{
    std::vector<EffectMenuEntry> all;
    for (int m = 0; m < manager_.Count(); ++m) {
        std::vector<EffectMenuEntry> entries = ModuleEntries(*manager_.Get(m));
        all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
}

std::vector<TEffectAction*> BuildEffectActions(QObject* owner, EffectEntrySource& source)
{
    std::vector<TEffectAction*> actions;
    for (const EffectMenuEntry& entry : source.EffectEntries()) {
        auto* action = new TEffectAction(owner);
        // An "&" of the name is shown, not taken as the menu's key letter.
        QString caption = QString::fromStdString(entry.Name).replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (entry.Flags & 0x0001)
            caption += QStringLiteral("...");
        action->setText(caption);
        // The raw name goes in here, without the caption's doubled "&" or its dots.
        action->SetEffectLocation(MakePluginLocation(entry.Module, entry.Name));
        action->Abilities = entry.Flags;
        actions.push_back(action);
    }
    return actions;
}
