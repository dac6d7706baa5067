// All effects of all effect modules as a tree (module nodes holding their effects), optionally with each effect's
// stored presets below it, for the dialogs that pick an effect or an effect with a preset. Main thread only.
#pragma once

#include <QIcon>
#include <QWidget>

#include <string>
#include <vector>

class EffectManager;
class QTreeWidget;
class QTreeWidgetItem;

class TEffectSelectFrame : public QWidget {
    Q_OBJECT
public:
    explicit TEffectSelectFrame(QWidget* owner = nullptr);

    QTreeWidget* EffectList;
    // The icons of the nodes: the stock module icon (0), the stock effect icon (1), then one per module and per
    // listed effect in the order Fill met them.
    std::vector<QIcon> ImageList;

    // Lists the modules of the manager and their effects whose ability flags share no bit with the exclusion
    // mask. With presets, the effects' stored presets are the selectable nodes (an effect without any offers its
    // own name); without, the effects are.
    void Fill(EffectManager& manager, bool presets, unsigned exclusionMask);

    bool HasSelection() const;
    // The names of the selection: empty without a selectable one.
    std::string GetModuleName() const;
    std::string GetEffectName() const;
    std::string GetPresetName() const;

private:
    QTreeWidgetItem* Selected() const;
    bool presets = false;
};
