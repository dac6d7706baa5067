// What the main window's effect unit shows beside its commands: the items of the preset popup of an effect button.
//
// Main thread only.
#pragma once

#include <QAction>
#include <QIcon>
#include <string>

class EffectModule;

// The icon of an effect module's menu items: its own, or the stock module icon when it brings none.
QIcon EffectModuleIcon(const EffectModule& module);

// One stored preset of an effect in the preset popup: its caption is the preset's name, and choosing it runs the
// effect with that preset, without the settings window.
class TEffectMenuItem : public QAction {
    Q_OBJECT
public:
    TEffectMenuItem(QObject* owner, std::string identity, std::string preset);

    const std::string& Identity() const { return identity_; }
    const std::string& PresetName() const { return preset_; }

private:
    std::string identity_;
    std::string preset_;
};
