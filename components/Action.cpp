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

std::vector<TEffectAction*> BuildEffectActions(QObject* owner, EffectEntrySource& source)
{
    std::vector<TEffectAction*> actions;
    for (const EffectMenuEntry& entry : source.EffectEntries()) {
        auto* action = new TEffectAction(owner);
        QString caption = QString::fromStdString(entry.Name);
        if (entry.Flags & 0x0001)
            caption += QStringLiteral("...");
        action->setText(caption);
        action->SetEffectLocation(MakePluginLocation(entry.Module, entry.Name));
        action->Abilities = entry.Flags;
        actions.push_back(action);
    }
    return actions;
}
