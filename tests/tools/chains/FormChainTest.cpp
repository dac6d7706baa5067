// The chain editor with real widgets, the built-in effects and their real settings windows: adding and removing
// links, the modified flag and the close question, chains as presets (a broken one, a name with "\"), settings
// windows open from several links at once, and the chain chooser of batch processing.
#include "tools/chains/FormChain.h"

#include "components/Bitton.h"
#include "components/FramePreview.h"
#include "effects/BuiltinEffects.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/FrameEffectSelect.h"
#include "platform/ui/Dialogs.h"
#include "plugins/PluginManager.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tools/chains/ChainPreset.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Returns a copy as std::string, so expected captions and messages are compared by content, and
// expectations follow the text table instead of a fixed language.
std::string Name(Text text)
{
    return InterfaceText(text);
}

// The control window's transport as the editor sees it: a played chain stays in use until it is stopped.
struct Player : TransportServices {
    // Records the trains in the order they were started and keeps them after a stop. It holds no
    // use mark, so an entry is good for comparing addresses but does not keep its train in use.
    std::vector<Train*> played;
    // The one train this player has marked in use, or null while nothing plays.
    Train* playing = nullptr;
    int stops = 0;
    Player() { SetTransportServices(this); }
    ~Player() override
    {
        // Stopping comes first because a train may still carry the mark set in ControlPlayTrain.
        // Only then is the global pointer cleared, so that nothing reaches this object after it is
        // gone.
        ControlStopPlay();
        SetTransportServices(nullptr);
    }
    void ControlStopPlay() override
    {
        ++stops;
        // The pointer is cleared before Release, so a second stop finds null and cannot release
        // the same mark twice.
        if (Train* t = std::exchange(playing, nullptr))
            t->Release();
    }
    void ControlPlayTrain(Train* train) override
    {
        // Stopping first gives back the mark of the previous train. Marks and releases stay paired
        // even when the same train is started twice in a row.
        ControlStopPlay();
        train->MarkInUse();
        played.push_back(train);
        playing = train;
    }
};

// Runs `act` in the loop of whatever window opens next, once the condition holds.
void When(std::function<bool()> ready, std::function<void()> act)
{
    // When returns before the condition holds, so both callables are moved into the poll. What
    // they capture by reference must still live when they run, which holds for locals of a test
    // that blocks in a window's loop.
    SxTest::PollUntil([ready = std::move(ready), act = std::move(act)] {
        if (!ready())
            return false;
        // The action may itself open a window and run its loop, as the test with two link windows
        // does. In that case true is returned only after that window has closed.
        act();
        return true;
    });
}

// Gives each test an editor over a short sound, with no stored chains and a registered player.
// Tests call the form's handlers directly or go through its widgets.
class ChainEditor : public ::testing::Test {
protected:
    ChainEditor() : manager(BuiltinModuleName, &BuiltinEffectRecord(), false)
    {
        SoundFixtures::MakeSound(sound, 2, 44100, {{4000, 0.0f}});
        // Chains are kept in the registry and would outlast a test. Without this, the tests that
        // count presets or expect an empty list would see those saved earlier.
        SXRegistry("Chains").ClearKey();
        form = std::make_unique<TChainForm>(nullptr, manager, &sound);
    }
    // The editor uses the manager, the sound and the registered transport, so it has to be
    // destroyed while they still exist.
    ~ChainEditor() override { form.reset(); }

    // Selects the effect's node in the tree; false when the tree has none.
    bool Select(const std::string& effect)
    {
        // Nodes without a parent are modules. Skipping them keeps a module from being taken for an
        // effect that has the same name.
        for (QTreeWidgetItemIterator it(form->EffectSelectFrame->EffectList); *it; ++it)
            if ((*it)->parent() && (*it)->text(0).toStdString() == effect) {
                // The node is made current and selected, so the choice holds for code that looks
                // at either state.
                form->EffectSelectFrame->EffectList->setCurrentItem(*it);
                (*it)->setSelected(true);
                return true;
            }
        return false;
    }

    // A failed ASSERT_TRUE leaves only this helper, not the calling test. The test then goes on
    // without the new link, and its later checks fail as well.
    void Add(Text effect)
    {
        ASSERT_TRUE(Select(Name(effect)));
        form->AddEffectClick();
    }

    // Reads the captions from the link buttons in the order of Links(), so a comparison covers
    // both which effects are there and their order.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (TChainLink* link : form->Links())
            captions.push_back(link->text().toStdString());
        return captions;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the player is registered before the editor is created and is still there when
    // the editor stops its preview.
    EffectPages pages;
    EffectManager manager;
    AudioEditor sound;
    Player player;
    std::unique_ptr<TChainForm> form;
};

// Covers the three ways to add a link: the button, a double click in the tree and a drop from it.
// Links are then taken away one at a time and all at once.
TEST_F(ChainEditor, EffectsAreAddedFromTheTreeAndRemovedFromTheEnd)
{
    // With no effect selected there is nothing to add, and an empty chain has no train at all, so
    // GetTrain gives null.
    EXPECT_FALSE(form->AddEffect->isEnabled());
    EXPECT_FALSE(form->RemoveEffect->isEnabled());
    EXPECT_EQ(form->GetTrain(), nullptr);

    // A module node is not an effect.
    QTreeWidgetItem* module = form->EffectSelectFrame->EffectList->topLevelItem(0);
    form->EffectSelectFrame->EffectList->setCurrentItem(module);
    EXPECT_FALSE(form->AddEffect->isEnabled());
    // The handler is called although its button is disabled, so it has to refuse a module node
    // itself.
    form->AddEffectClick();
    EXPECT_TRUE(form->Links().empty());

    Add(Text::Echo);
    EXPECT_TRUE(form->AddEffect->isEnabled());
    ASSERT_TRUE(Select(Name(Text::Reverb)));
    form->EffectListDblClick();
    ASSERT_TRUE(Select(Name(Text::Echo)));
    EXPECT_TRUE(form->ChainWindowDragOver(form->EffectSelectFrame->EffectList));
    EXPECT_FALSE(form->ChainWindowDragOver(form->PresetBox));
    form->ChainWindowDragDrop(form->PresetBox); // only the tree drops
    form->ChainWindowDragDrop(form->EffectSelectFrame->EffectList);
    // One link came from each way of adding. Echo appears twice, because the same effect may be
    // used more than once in a chain.
    EXPECT_EQ(Captions(), (std::vector<std::string>{Name(Text::Echo), Name(Text::Reverb), Name(Text::Echo)}));
    EXPECT_TRUE(form->Modified());
    ASSERT_NE(form->GetTrain(), nullptr);
    // Three links give a count of 4, because item 0 of the train comes ahead of the effects. Link
    // i therefore belongs to item i + 1.
    ASSERT_EQ(form->GetTrain()->Count(), 4);
    const std::vector<TChainLink*> links = form->Links();
    for (size_t i = 0; i < links.size(); ++i) {
        // The links are stacked without gaps, 38 pixels apart: the three here sit at 0, 38 and 76.
        EXPECT_EQ(links[i]->y(), static_cast<int>(i) * 38);
        EXPECT_EQ(static_cast<Sfx::Transform*>(links[i]->Effect), form->GetTrain()->Item(static_cast<int>(i) + 1));
        EXPECT_EQ(links[i]->ModuleName, BuiltinModuleName);
    }
    EXPECT_TRUE(form->RemoveEffect->isEnabled());
    EXPECT_TRUE(form->RemoveAll->isEnabled());

    // Removal works from the end: the second Echo goes, Echo and Reverb stay, and the train's
    // count drops from 4 to 3.
    form->RemoveEffectClick();
    EXPECT_EQ(Captions(), (std::vector<std::string>{Name(Text::Echo), Name(Text::Reverb)}));
    EXPECT_EQ(form->GetTrain()->Count(), 3);
    EXPECT_TRUE(form->Modified());
    form->RemoveAllClick();
    EXPECT_TRUE(form->Links().empty());
    // Removing all links drops the train too. It does not leave one that holds only item 0.
    EXPECT_EQ(form->GetTrain(), nullptr);
    EXPECT_FALSE(form->RemoveEffect->isEnabled());
    EXPECT_FALSE(form->RemoveAll->isEnabled());
}

TEST_F(ChainEditor, RemovingTheLastLinkLeavesNothingToAskAbout)
{
    ScriptedMessageSink boxes;
    Add(Text::Invert);
    ASSERT_TRUE(form->Modified());
    // The answers are used in order: the first close question gets Cancel and keeps the editor,
    // the second gets OK and lets it close.
    boxes.Answers = {mrCancel, mrOk};
    EXPECT_FALSE(form->CloseQuery()) << "Cancel keeps the editor so that the chain can be saved";
    EXPECT_TRUE(form->CloseQuery());
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Text, Name(Text::DiscardChainQuestion));
    EXPECT_EQ(boxes.Shown[0].Type, mtWarning);
    EXPECT_EQ(boxes.Shown[0].Buttons, mbOK | mbCancel);

    form->RemoveEffectClick();
    // The flag is cleared although the user did make changes, because an empty chain holds nothing
    // that could be lost.
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(form->CloseQuery());
    EXPECT_EQ(boxes.Shown.size(), 2u) << "closing asks nothing";
}

TEST_F(ChainEditor, ChainsAreThePresets)
{
    ScriptedMessageSink boxes;
    Add(Text::Echo);
    Add(Text::Invert);
    ASSERT_TRUE(form->SavePreset("Pair"));
    EXPECT_FALSE(form->Modified());
    // The chain and the box are both emptied, so the name found after ListPresets can only come
    // from the stored presets.
    form->RemoveAllClick();
    form->PresetBox->clear();
    form->ListPresets();
    ASSERT_EQ(form->PresetBox->count(), 1);
    EXPECT_EQ(form->PresetBox->itemText(0).toStdString(), "Pair");

    // A different chain is in place before loading. Replacing it gives item 0 plus two effects, a
    // count of 3, while appending would give 4.
    Add(Text::ChangeVolume);
    ASSERT_TRUE(form->LoadPreset("Pair"));
    EXPECT_EQ(Captions(), (std::vector<std::string>{Name(Text::Echo), Name(Text::Invert)}));
    EXPECT_EQ(form->GetTrain()->Count(), 3) << "loading replaces the chain";
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(boxes.Shown.empty());

    form->DeletePreset("Pair");
    std::vector<std::string> names;
    ListChains(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(ChainEditor, AChainWhoseSecondModuleIsMissingLoadsNothing)
{
    ScriptedMessageSink boxes;
    {
        // The broken preset is written by hand, one value per link, named by position and plugin
        // location. The inner block closes the key before the form reads it.
        SXRegistry key("Chains", "Half gone");
        const uint8_t none = 0;
        key.WriteBinary("1:" + MakePluginLocation(BuiltinModuleName, Name(Text::Invert)), &none, 0);
        key.WriteBinary("2:Lost Effect <Unloaded>", &none, 0);
    }
    Add(Text::Echo);
    // True here does not mean that the chain was loaded. It tells the caller that the failure has
    // already been shown, so no second message is needed.
    EXPECT_TRUE(form->LoadPreset("Half gone")) << "the editor reported it";
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text,
              Name(Text::CannotLoadPreset) + "Half gone (Lost Effect: " + Name(Text::CannotCreateEffect) + ")");
    EXPECT_EQ(boxes.Shown[0].Type, mtError);
    // The first stored effect could be created, yet no link of it remains, and the Echo that was
    // there before is gone too. A chain is loaded whole or not at all.
    EXPECT_TRUE(form->Links().empty());
    EXPECT_EQ(form->GetTrain(), nullptr);
    EXPECT_EQ(form->OpenSettings(), 0);
}

TEST_F(ChainEditor, ANameWithABackslashIsRefusedWithAMessage)
{
    ScriptedMessageSink boxes;
    Add(Text::Invert);
    form->show();
    form->PresetBox->setEditText("Outer\\Inner");
    form->AddPreset->Click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_NE(boxes.Shown[0].Text.find("\\"), std::string::npos) << boxes.Shown[0].Text;
    // In a registry path the backslash separates key levels, so saving this name would create a
    // key Outer with Inner below it. The refusal must come before anything is written.
    EXPECT_FALSE(Registry::KeyExists(std::string(SXRegistry::RootKey) + "\\Chains\\Outer"));
    // A refused save leaves the chain marked as modified, so closing would still ask.
    EXPECT_TRUE(form->Modified());

    // The same route with a plain name succeeds without another message, which shows that the name
    // alone caused the refusal.
    form->PresetBox->setEditText("Plain");
    form->AddPreset->Click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_FALSE(form->Modified());
    EXPECT_EQ(form->PresetBox->findText("Plain"), 0);
    form->hide();
}

// Each settings window runs its own loop inside ChainButtonClick, so the second runs nested in the
// first. The inner one is closed first, and the editor's state is recorded with two windows open
// and again with one.
TEST_F(ChainEditor, TwoOpenLinkWindowsKeepOkAndCancelDisabledUntilBothClose)
{
    Add(Text::Echo);
    Add(Text::Reverb);
    ASSERT_TRUE(form->SavePreset("Saved"));
    form->show();
    TChainLink* first = form->Links()[0];
    TChainLink* second = form->Links()[1];
    // The starting values are the opposite of what is expected. If a callback never runs, the
    // checks at the end fail instead of passing by chance.
    struct Seen {
        int open = -1;
        bool ok = true, cancel = true, remove = true;
        TEffectWrapper* refocused = nullptr;
    } withTwo, withOne;
    When([&] { return first->Window && first->Window->isVisible(); },
         [&] {
             // This has to be set up before the click on the second link, because that click
             // returns only when the second window has closed.
             When([&] { return second->Window && second->Window->isVisible(); },
                  [&] {
                      // The braces set the first four fields and leave refocused null until the
                      // second click has been tried.
                      withTwo = {form->OpenSettings(), form->ButtonOk->isEnabled(), form->ButtonCancel->isEnabled(),
                                 form->RemoveEffect->isEnabled()};
                      // A second click on an open link brings its window forward and opens no other.
                      TEffectWrapper* before = first->Window;
                      form->ChainButtonClick(first);
                      withTwo.refocused = first->Window == before ? before : nullptr;
                      // A close asked for meanwhile is refused.
                      form->SetModalResult(mrCancel);
                      EXPECT_FALSE(form->CloseQuery());
                      // Ends the nested loop, so the pending click on the second link returns and
                      // withOne can be taken with only the first window open.
                      second->Window->ButtonCancel->Click();
                  });
             form->ChainButtonClick(second);
             withOne = {form->OpenSettings(), form->ButtonOk->isEnabled(), form->ButtonCancel->isEnabled(),
                        form->RemoveEffect->isEnabled()};
             first->Window->ButtonOk->Click();
         });
    form->ChainButtonClick(first);

    EXPECT_EQ(withTwo.open, 2);
    EXPECT_FALSE(withTwo.ok);
    EXPECT_FALSE(withTwo.cancel);
    EXPECT_FALSE(withTwo.remove);
    EXPECT_NE(withTwo.refocused, nullptr);
    EXPECT_EQ(withOne.open, 1);
    EXPECT_FALSE(withOne.ok);
    EXPECT_FALSE(withOne.cancel);
    EXPECT_EQ(form->OpenSettings(), 0);
    EXPECT_TRUE(form->ButtonOk->isEnabled());
    EXPECT_TRUE(form->ButtonCancel->isEnabled());
    EXPECT_TRUE(form->RemoveEffect->isEnabled());
    // The close refused earlier must not leave its mrCancel behind, or the editor could still end
    // with it later.
    EXPECT_EQ(form->ModalResult(), mrNone);
    EXPECT_EQ(first->Window, nullptr);
    EXPECT_EQ(second->Window, nullptr);
    EXPECT_TRUE(form->Modified()) << "a confirmed or cancelled window counts as a change";
    form->hide();
}

TEST_F(ChainEditor, AnEffectWithoutSettingsSaysSo)
{
    ScriptedMessageSink boxes;
    Add(Text::Invert);
    // Saving clears the modified flag, so the check at the end shows what the click on the link
    // did and not the earlier Add.
    ASSERT_TRUE(form->SavePreset("One"));
    form->ChainButtonClick(form->Links()[0]);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Name(Text::Invert) + ": " + Name(Text::EffectHasNoSettings));
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(form->ButtonOk->isEnabled());
}

// The editor is modal; a link's window, which has no owner, must still take the user's input.
TEST_F(ChainEditor, ALinkWindowTakesInputWhileTheEditorIsModal)
{
    ScriptedMessageSink boxes; // the close question
    Add(Text::Echo);
    TChainLink* link = form->Links()[0];
    bool clicked = false;
    bool forced = false;
    QElapsedTimer waited;
    When([&] { return link->Window && link->Window->isVisible(); },
         [&] {
             TEffectWrapper* window = link->Window;
             // Through the window system's path, where a blocked window loses its clicks.
             const QPoint at = window->ButtonCancel->mapTo(window, window->ButtonCancel->rect().center());
             QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
             clicked = true;
             waited.start();
             // The deadline turns a lost click into a failed check after ten seconds. Without it,
             // the nested loops would never end and the test would hang.
             When([&] { return !link->Window || waited.elapsed() > 10000; },
                  [&] {
                      if (link->Window) {
                          forced = true; // the click was lost: end the window for the test
                          link->Window->ButtonCancel->Click();
                      }
                      // OK stays disabled while a settings window is open, so the editor can be
                      // ended only after the count of open windows is back to 0.
                      When([&] { return form->OpenSettings() == 0; }, [&] { form->ButtonOk->Click(); });
                  });
         });
    // Set up before ShowModal, which blocks. This condition is met first, and the click on the
    // link then opens the window that the poll above waits for.
    When([&] { return form->isVisible(); }, [&] { link->click(); });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(forced) << "the click reached the link's window";
}

TEST_F(ChainEditor, PreviewPlaysTheChainFromItsStart)
{
    Add(Text::Invert);
    TrainEffect* chain = form->GetTrain();
    // Room for 32 frames of two channels, 64 samples. Reading them moves the chain away from its
    // start, so a position of 0 after the play click proves a rewind.
    float frames[64];
    chain->Read(frames, 32);
    ASSERT_NE(chain->Position(), 0);
    form->PreviewPlayClick();
    ASSERT_EQ(player.played.size(), 1u);
    EXPECT_EQ(player.played[0], chain);
    EXPECT_EQ(chain->Position(), 0);
    EXPECT_TRUE(chain->InUse());
    // Changing the chain stops the preview first.
    Add(Text::ChangeVolume);
    EXPECT_FALSE(chain->InUse());
    form->PreviewPlayClick();
    // The editor is destroyed while its preview plays. Only the player is checked afterwards,
    // because the chain pointer may no longer be used.
    form.reset();
    EXPECT_EQ(player.playing, nullptr) << "the editor stops its preview when it goes";
}

TEST(ChainChooser, ListsTheChainsWithTheFirstSelected)
{
    SXRegistry("Chains").ClearKey();
    {
        TAddChainForm empty;
        EXPECT_EQ(empty.List->count(), 0);
        EXPECT_EQ(empty.ChosenChain(), "");
    }
    // Creating the temporary key object is enough to store a chain name; no values are needed. The
    // names are written out of alphabetical order, so the checks below show that the list keeps
    // the stored order and does not sort.
    for (const char* name : {"Second", "First"})
        SXRegistry("Chains", name);
    TAddChainForm chooser;
    EXPECT_EQ(chooser.windowTitle().toStdString(), "添加效果组合");
    ASSERT_EQ(chooser.List->count(), 2);
    EXPECT_EQ(chooser.ChosenChain(), "Second");
    chooser.List->setCurrentRow(1);
    EXPECT_EQ(chooser.ChosenChain(), "First");
}

} // namespace
