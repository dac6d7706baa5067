/*
 * Fill builds a tree of modules, effects and, if asked, presets, in which only the deepest kind of
 * node can be selected. The presets flag remembers which depth that is. The name getters start
 * from the selected node and climb to its parents by that flag, so they answer for the mode of the
 * latest Fill.
 */
#include "pages/effects/FrameEffectSelect.h"

#include "engine/SXRegistry.h"
#include "pages/effects/EffectIcons.h"
#include "plugins/PluginManager.h"
#include "plugins/Presets.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

namespace {

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A null parent makes a loose node that the caller must add to the tree. Nodes that cannot be
// selected stay enabled, so they are not greyed out and can still be folded.
QTreeWidgetItem* Node(QTreeWidgetItem* parent, const std::string& text, const QIcon& icon, bool selectable)
{
    auto* node = new QTreeWidgetItem(parent, QStringList(QString::fromStdString(text)));
    node->setIcon(0, icon);
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (selectable)
        flags |= Qt::ItemIsSelectable;
    node->setFlags(flags);
    return node;
}

// The names of the presets stored for an effect of a module; none when the key cannot be read.
std::vector<std::string> PresetNames(const std::string& module, const std::string& effect)
{
    std::vector<std::string> names;
    try {
        SXRegistry key(MakePresetKey("Effect\\", module, effect));
        key.GetValueNames(names);
    } catch (...) {
        // Reading may fail halfway; names already collected are dropped rather than shown as a
        // partial list.
        names.clear();
    }
    return names;
}

} // namespace

TEffectSelectFrame::TEffectSelectFrame(QWidget* owner) : QWidget(owner)
{
    resize(229, 235);
    setFocusPolicy(Qt::NoFocus);
    EffectList = new QTreeWidget(this);
    EffectList->setGeometry(rect());
    EffectList->setHeaderHidden(true);
    EffectList->setColumnCount(1);
    EffectList->setIndentation(19);
    EffectList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EffectList->setSelectionMode(QAbstractItemView::SingleSelection);
    EffectList->setExpandsOnDoubleClick(true);
    EffectList->setAutoExpandDelay(0);
    EffectList->setSortingEnabled(true);
    // The tree is sorted by name while ImageList keeps the order of filling, so a node's position
    // is no index into ImageList.
    EffectList->sortByColumn(0, Qt::AscendingOrder);
    QStyle* style = QApplication::style();
    ImageList = {style->standardIcon(QStyle::SP_DirIcon), style->standardIcon(QStyle::SP_FileIcon)};
}

void TEffectSelectFrame::Fill(EffectManager& manager, bool withPresets, unsigned exclusionMask)
{
    presets = withPresets;
    EffectList->clear();
    // Cuts the list back to the two stock icons, which serve as fallbacks below; without this,
    // every refill would add to the icons of the last one.
    ImageList.resize(2);
    for (int m = 0; m < manager.Count(); ++m) {
        const EffectModule& module = *manager.Get(m);
        const QIcon moduleIcon = GetEffectIcon(module, nullptr);
        ImageList.push_back(moduleIcon.isNull() ? ImageList[0] : moduleIcon);
        auto* root = Node(nullptr, module.name, ImageList.back(), false);
        // The module is added before its effects are looked at, so it stays in the tree even when
        // the mask excludes all of them.
        EffectList->addTopLevelItem(root);
        for (int e = 0; e < module.Count(); ++e) {
            const Sfx::EffectEntry& entry = module.record->entries[e];
            // One shared bit is enough to leave an effect out: flags 6 with mask 4 are skipped,
            // flags 2 are listed. A mask of 0 excludes nothing.
            if (entry.flags & exclusionMask)
                continue;
            const QIcon icon = GetEffectIcon(module, entry.name);
            ImageList.push_back(icon.isNull() ? ImageList[1] : icon);
            // A std::string must not be built from a null pointer, so an unnamed effect gets an
            // empty text.
            const std::string name = entry.name ? entry.name : "";
            QTreeWidgetItem* effect = Node(root, name, ImageList.back(), !presets);
            if (!presets)
                continue;
            std::vector<std::string> names = PresetNames(module.name, name);
            if (names.empty())
                names.push_back(name);
            for (const std::string& preset : names)
                Node(effect, preset, ImageList.back(), true);
        }
    }
    EffectList->expandAll();
}

QTreeWidgetItem* TEffectSelectFrame::Selected() const
{
    QTreeWidgetItem* item = EffectList->currentItem();
    // In Qt the current item need not be selected, so both are checked. The flag test also turns
    // away module nodes and, with presets, effect nodes.
    if (!item || !item->isSelected() || !(item->flags() & Qt::ItemIsSelectable))
        return nullptr;
    return item;
}

bool TEffectSelectFrame::HasSelection() const
{
    return Selected() != nullptr;
}

std::string TEffectSelectFrame::GetModuleName() const
{
    QTreeWidgetItem* item = Selected();
    // With presets the way up is preset, effect, module; without them the selected node is already
    // the effect, and one step is enough.
    if (item && presets)
        item = item->parent();
    item = item ? item->parent() : nullptr;
    return item ? Utf8(item->text(0)) : std::string();
}

std::string TEffectSelectFrame::GetEffectName() const
{
    QTreeWidgetItem* item = Selected();
    if (item && presets)
        item = item->parent();
    return item ? Utf8(item->text(0)) : std::string();
}

std::string TEffectSelectFrame::GetPresetName() const
{
    // After a Fill without presets the selected node is an effect, so this returns the effect's
    // name.
    QTreeWidgetItem* item = Selected();
    return item ? Utf8(item->text(0)) : std::string();
}
