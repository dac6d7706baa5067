// The command actions: tool captions derived from captions, and effect actions built from catalogue entries.
#include "components/Action.h"
#include "plugins/PluginManager.h"

#include <gtest/gtest.h>

namespace {

TEST(MainAction, ToolCaptionIsDerivedOnceFromTheFirstCaption)
{
    // A single ampersand goes, a doubled one leaves one, and the closing dots go; the parentheses
    // around an accelerator stay.
    struct Case {
        const char* caption;
        const char* tool;
    } cases[] = {
        {"&Open...", "Open"},
        {"Save &As", "Save As"},
        {"A&&B", "A&B"},
        {"另存为(&A)...", "另存为(A)"},
        {"", ""}, // nothing left: no tool caption instead of a range error
        {"...", ""},
    };
    // A new action for each case, because a tool caption once derived would hide the result of the
    // next.
    for (const auto& c : cases) {
        TMainAction action;
        EXPECT_TRUE(action.ToolCaption().isEmpty());
        action.SetCaption(QString::fromUtf8(c.caption));
        EXPECT_EQ(action.Caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(action.ToolCaption(), QString::fromUtf8(c.tool)) << c.caption;
    }

    TMainAction action;
    action.SetCaption("&Open...");
    action.SetCaption("&Close");
    EXPECT_EQ(action.Caption(), "&Close");
    EXPECT_EQ(action.ToolCaption(), "Open"); // the first derived caption stays

    TMainAction empty;
    empty.SetCaption("..."); // derived nothing: a later caption still derives
    empty.SetCaption("&Paste");
    EXPECT_EQ(empty.ToolCaption(), "Paste");

    // A tool caption set by hand counts like a derived one: the later caption does not replace it.
    TMainAction set;
    set.SetToolCaption("Short");
    set.SetCaption("&Longer caption");
    EXPECT_EQ(set.ToolCaption(), "Short");
}

TEST(EffectAction, ActionsCarryTheEntriesIdentityFlagsAndCategory)
{
    struct Catalogue : EffectEntrySource {
        std::vector<EffectMenuEntry> EffectEntries() override
        {
            return {{"Sonatrix*", "回声", 0x0001}, {"Sonatrix*", "反向", 0x2000}, {"Extra", "Gate", 0x0401}};
        }
    } catalogue;
    // The actions become children of owner, which deletes them at its end; the vector holds only
    // bare pointers.
    QObject owner;
    const std::vector<TEffectAction*> actions = BuildEffectActions(&owner, catalogue);
    ASSERT_EQ(actions.size(), 3u);
    // The entry with flags 0x0001 gets the dots after its name, the one with 0x2000 does not. The
    // location is built from the plain name, without dots, followed by the module in angle
    // brackets.
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("回声..."));
    EXPECT_EQ(actions[0]->EffectLocation(), "回声 <Sonatrix*>");
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("反向"));
    EXPECT_EQ(actions[1]->Abilities, 0x2000u);
    EXPECT_EQ(actions[2]->EffectLocation(), "Gate <Extra>");
    for (TEffectAction* a : actions) {
        EXPECT_EQ(a->Category, "Effect");
        EXPECT_EQ(a->parent(), &owner);
    }
    // An action made without an entry has an empty location, not a pair of empty brackets.
    TEffectAction bare;
    EXPECT_TRUE(bare.EffectLocation().empty());
    EXPECT_EQ(bare.Abilities, 0u);
}

TEST(EffectAction, TheMenuListsEveryEntryOfTheManagersModulesInOrder)
{
    // The nameless entry stands in the middle, so the test also shows that the listing goes on
    // after it instead of ending there.
    static const Sfx::EffectEntry entries[] = {{"回声", 0x0001, 1}, {nullptr, 0, 0}, {"反向", 0x2000, 2}};
    // The count 3 includes the nameless entry. The function can answer null because the test only
    // lists effects and creates none. Both tables are static and so outlive the manager that is
    // given their address.
    static const Sfx::Interface record = {1.0f, 3, entries, [](const char*) -> Sfx::Effect* { return nullptr; },
                                          nullptr};
    EffectManager manager(BuiltinModuleName, &record, false);
    ManagerEffectEntries source(manager);
    const std::vector<EffectMenuEntry> listed = source.EffectEntries();
    ASSERT_EQ(listed.size(), 2u); // the nameless entry is left out
    EXPECT_EQ(listed[0].Module, "Sonatrix*");
    EXPECT_EQ(listed[0].Name, "回声");
    EXPECT_EQ(listed[1].Name, "反向");
    EXPECT_EQ(listed[1].Flags, 0x2000u);

    // The same source feeds the actions, so the skipped entry must leave no gap there either: two
    // entries, two actions.
    QObject owner;
    const std::vector<TEffectAction*> actions = BuildEffectActions(&owner, source);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]->EffectLocation(), "回声 <Sonatrix*>");
}

} // namespace
