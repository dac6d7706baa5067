// The two kinds of command actions of the main window: TMainAction for every fixed command (with the short
// caption a tool bar shows) and TEffectAction, one per effect of the Effect menu, carrying the effect's
// identity text and ability flags. Both only add data; the commands' behaviour is in their handlers.
//
// Threads: main thread only.
#pragma once

#include "platform/ui/Idle.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class TEffectAction : public TAction {
    Q_OBJECT
public:
    explicit TEffectAction(QObject* owner = nullptr);

    // The identity text of the effect the action runs: its name, a blank and its module's name in angle brackets.
    const std::string& EffectLocation() const { return effectLocation_; }
    void SetEffectLocation(const std::string& location) { effectLocation_ = location; }
    // The effect's ability flags; the main window's update handler tests them to enable the action.
    uint32_t Abilities = 0;

private:
    std::string effectLocation_;
};

class TMainAction : public TAction {
    Q_OBJECT
public:
    explicit TMainAction(QObject* owner = nullptr);

    QString Caption() const { return text(); }
    // Sets the caption; while no tool caption is set, derives one from it: trailing dots and the first "&"
    // removed ("&Open..." gives "Open"). A caption that leaves nothing gives no tool caption.
    void SetCaption(const QString& caption);
    const QString& ToolCaption() const { return toolCaption_; }
    // A non-empty tool caption stops the derivation.
    void SetToolCaption(const QString& caption) { toolCaption_ = caption; }

private:
    QString toolCaption_;
};

// One effect of the Effect menu: its module, its name and its flags. The effect catalogue and the loaded effect
// modules supply them.
struct EffectMenuEntry {
    std::string Module;
    std::string Name;
    uint32_t Flags = 0;
};

// Where the Effect menu's entries come from, module by module and entry by entry in catalogue order.
class EffectEntrySource {
public:
    virtual ~EffectEntrySource() = default;
    virtual std::vector<EffectMenuEntry> EffectEntries() = 0;
};

class EffectManager;

// The entries of every module an effect manager holds, the built-in module first, each module's entries in its
// record's order. A library module's entry without a name is left out, and a module whose record cannot be read
// gives no entries, so a broken plug-in never takes the menu down with it.
class ManagerEffectEntries : public EffectEntrySource {
public:
    explicit ManagerEffectEntries(EffectManager& manager) : manager_(manager) {}
    std::vector<EffectMenuEntry> EffectEntries() override;

private:
    EffectManager& manager_;
};

// One action per entry: caption = the entry's name ("..." added when it has a page, flag 0x0001), the identity
// text and the flags kept. The actions belong to owner.
std::vector<TEffectAction*> BuildEffectActions(QObject* owner, EffectEntrySource& source);
