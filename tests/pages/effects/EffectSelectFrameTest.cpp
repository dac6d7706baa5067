/*
 * Checks the tree from which a user picks an effect or one of its presets: which entries an
 * exclusion mask leaves out, and what the frame reports for the node picked. Each test builds a
 * Frame, which puts a small made-up module next to the built-in one, fills the tree from both, and
 * then reads the tree or selects in it. Presets come from the registry, so the keys a test relies
 * on are cleared or written before the tree is filled.
 */
#include "effects/BuiltinEffects.h"
#include "engine/SXRegistry.h"
#include "pages/effects/FrameEffectSelect.h"
#include "plugins/PluginManager.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Fills the factory slot of the record below; the tests only list and pick this module's effects.
Sfx::Effect* CreateNothing(const char*)
{
    return nullptr;
}

// A second module: two effects with settings (flag 1), one without, one that needs stereo.
const Sfx::EffectEntry kTools[] = {{"Gain", 0x0001, 0}, {"Flip", 0x0000, 0}, {"Pan", 0x2001, 0}, {"Swap", 0x2000, 0}};
const Sfx::Interface kToolsRecord = {1.0f, 4, kTools, CreateNothing, nullptr};

struct Frame {
    EffectManager manager{BuiltinModuleName, &BuiltinEffectRecord(), false};
    TEffectSelectFrame frame;
    // Added straight to the manager's list, so no plug-in has to be loaded.
    Frame() { manager.modules.push_back(std::make_unique<EffectModule>("Tools", &kToolsRecord)); }

    // Null unless exactly one node matches, so a module listed twice fails like a missing one.
    QTreeWidgetItem* Module(const char* name)
    {
        const auto found = frame.EffectList->findItems(name, Qt::MatchExactly);
        return found.size() == 1 ? found[0] : nullptr;
    }
    // A null node gives an empty list, so the comparison fails instead of the test crashing.
    std::vector<std::string> Children(QTreeWidgetItem* node)
    {
        std::vector<std::string> names;
        for (int i = 0; node && i < node->childCount(); ++i)
            names.push_back(node->child(i)->text(0).toStdString());
        return names;
    }
    // Qt keeps the current item and the selection apart, so both are set.
    void Select(QTreeWidgetItem* node)
    {
        frame.EffectList->setCurrentItem(node);
        node->setSelected(true);
    }
};

TEST(EffectSelectFrame, TheExclusionMaskLeavesOutEffectsSharingABit)
{
    // One shared bit is enough to leave an effect out: Pan, with flags 0x2001, goes under 0x0001
    // as well as under 0x2000.
    const struct {
        unsigned mask;
        std::vector<std::string> tools; // sorted by text, as the tree shows them
    } cases[] = {
        {0, {"Flip", "Gain", "Pan", "Swap"}},
        {0x0001, {"Flip", "Swap"}},
        {0x2000, {"Flip", "Gain"}},
        {0x2001, {"Flip"}},
    };
    for (const auto& c : cases) {
        Frame f;
        f.frame.Fill(f.manager, false, c.mask);
        ASSERT_EQ(f.frame.EffectList->topLevelItemCount(), 2);
        EXPECT_EQ(f.Children(f.Module("Tools")), c.tools) << c.mask;
        // Every built-in entry that shares no bit with the mask is listed under the built-in module.
        int builtin = 0;
        for (int i = 0; i < BuiltinEffectRecord().count; ++i)
            builtin += (BuiltinEffectRecord().entries[i].flags & c.mask) == 0;
        EXPECT_EQ(f.Module("Sonatrix*")->childCount(), builtin) << c.mask;
        // Two stock images, one per module and one per listed effect.
        EXPECT_EQ(f.frame.ImageList.size(), 2u + 2u + builtin + c.tools.size());
    }
}

TEST(EffectSelectFrame, SelectionsNameModuleEffectAndPreset)
{
    SXRegistry gain("Presets\\Effect\\Tools\\Gain");
    // The registry outlasts a run, so presets left from earlier would join the list.
    gain.ClearKey();
    const uint8_t block[4] = {1, 0, 0, 0};
    gain.WriteBinary("Loud", block, sizeof block);
    gain.WriteBinary("Soft", block, sizeof block);
    SXRegistry("Presets\\Effect\\Tools\\Flip").ClearKey();

    Frame plain;
    plain.frame.Fill(plain.manager, false, 0);
    EXPECT_FALSE(plain.frame.HasSelection());
    plain.Select(plain.Module("Tools"));
    EXPECT_FALSE(plain.frame.HasSelection()); // a module is no choice
    EXPECT_EQ(plain.frame.GetEffectName(), "");
    // Children are sorted by name: Flip is 0, Gain is 1.
    plain.Select(plain.Module("Tools")->child(1));
    EXPECT_TRUE(plain.frame.HasSelection());
    EXPECT_EQ(plain.frame.GetModuleName(), "Tools");
    EXPECT_EQ(plain.frame.GetEffectName(), "Gain");

    Frame presets;
    presets.frame.Fill(presets.manager, true, 0);
    QTreeWidgetItem* tools = presets.Module("Tools");
    QTreeWidgetItem* gainNode = tools->child(1);
    ASSERT_EQ(gainNode->text(0), "Gain");
    EXPECT_EQ(presets.Children(gainNode), (std::vector<std::string>{"Loud", "Soft"}));
    // An effect without stored presets offers its own name.
    EXPECT_EQ(presets.Children(tools->child(0)), std::vector<std::string>{"Flip"});

    presets.Select(gainNode);
    // With presets shown, the effect is only a parent node and no longer a choice.
    EXPECT_FALSE(presets.frame.HasSelection());
    EXPECT_EQ(presets.frame.GetPresetName(), "");
    presets.Select(gainNode->child(1));
    EXPECT_TRUE(presets.frame.HasSelection());
    EXPECT_EQ(presets.frame.GetModuleName(), "Tools");
    EXPECT_EQ(presets.frame.GetEffectName(), "Gain");
    EXPECT_EQ(presets.frame.GetPresetName(), "Soft");
}

} // namespace
