// The evaluator dialog over real sound windows: inserting source references, presets as they land in the settings
// file (read back with SQLite itself), the buttons window, the OK run and its compile errors, the preview stopping
// before OK, and the formula kept after Cancel.
#include "tools/expression/FormExpression.h"

#include "components/Bitton.h"
#include "components/FramePreview.h"
#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"
#include "engine/SXRegistry.h"
#include "engine/Train.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/SettingsFile.h"
#include "tools/expression/Expression.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives TEvaluatorForm through its public members, setting fields and calling handlers directly;
// one test clicks at real window coordinates instead. Windows supplies mono sounds of constant
// 0.25, so the result of a formula is a known number, while ScriptedMessageSink answers and
// records message boxes and Player stands in for the transport. AddPresetExecute and
// ShowExpressionEvaluator run a modal dialog, so a test arms the answer first and makes the call
// second. Presets live in a settings store the tests share, which is why the preset tests begin
// with ClearPresets.
std::unique_ptr<AudioEditor> Sound(const std::string& name, int frames, float value)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(1);
    sound->SetRate(8000);
    auto storage = MakeRegion<MemoryStorage>(frames, 1, false);
    const std::vector<float> data(static_cast<size_t>(frames), value);
    // The frames are written while storage still owns the region; the next line moves it into the
    // link, and the pointer must not be used after that.
    storage->Write(data.data(), 0, frames);
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    sound->SetFinish(frames);
    // The dialog lists a sound by the last part of this path: "/music/three.wav" shows up as "3 -
    // three.wav".
    sound->SetFileName("/music/" + name);
    return sound;
}

// Three sound windows; the second is active.
struct Windows {
    // The order of the names fixes the numbers used in formulas: views[0] is wave1 and views[2] is
    // wave3. At 8000 frames a second each sound lasts 2 seconds.
    Windows()
    {
        for (const char* name : {"one.wav", "two.wav", "three.wav"})
            views.push_back(std::make_unique<TWaveView>(nullptr, Sound(name, 16000, 0.25f)));
    }
    // The pointers are borrowed from views, so a Windows object is declared before the dialog that
    // receives the list and outlives it.
    std::vector<TWaveView*> List() const
    {
        std::vector<TWaveView*> list;
        for (const auto& v : views)
            list.push_back(v.get());
        return list;
    }
    std::vector<std::unique_ptr<TWaveView>> views;
};

// Records what the control window is asked to do. Like the control window, it hands a stopped chain back (its
// Release) only later: here when it goes, after the dialog.
struct Player : TransportServices {
    Player() { SetTransportServices(this); }
    // Unregisters before the chains are released, so the services pointer no longer leads to this
    // object while it is being taken apart.
    ~Player() override
    {
        SetTransportServices(nullptr);
        for (Train* train : stopped)
            train->Release();
    }
    // Moves the playing chains to stopped without releasing them. The dialog must therefore cope
    // with a stopped chain that is still held elsewhere.
    void ControlStopPlay() override
    {
        calls.push_back("stop");
        stopped.insert(stopped.end(), playing.begin(), playing.end());
        playing.clear();
    }
    void ControlPlayTrain(Train* train) override
    {
        calls.push_back("play");
        // Takes the hold on the chain that the destructor's Release gives back once the chain has
        // been stopped.
        train->MarkInUse();
        playing.push_back(train);
    }
    std::vector<std::string> calls;
    std::vector<Train*> playing;
    std::vector<Train*> stopped;
};

// Copies the stored bytes in the machine's own order. A value of another size gives 0, so the
// caller checks for 8 bytes first and a wrong size is not mistaken for a number.
double AsDouble(const std::string& bytes)
{
    double v = 0;
    if (bytes.size() == sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

// Arms the add dialog's answer: the names typed, then OK.
void AnswerAdd(const std::string& group, const std::string& preset)
{
    // The names are captured by value because the handler runs after AnswerAdd has returned, when
    // the strings behind its reference parameters may be gone.
    SxTest::AnswerModal<TAddEvalPreset>([group, preset](TAddEvalPreset& ask) {
        ask.Group->setEditText(QString::fromStdString(group));
        ask.Preset->setText(QString::fromStdString(preset));
        ask.OkAction->Execute();
    });
}

// Drops the whole Evaluator key. A preset left by an earlier test would change which questions are
// asked: an existing group needs no confirmation, and an existing preset asks about overwriting.
void ClearPresets()
{
    SXRegistry root("Evaluator", "");
    root.DeleteKey();
}

TEST(EvaluatorDialog, ListsTheWindowsAndInsertsTheChosenSource)
{
    Windows w;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[1].get());
    ASSERT_EQ(dialog.Destination->count(), 3);
    EXPECT_EQ(dialog.Destination->itemText(2).toStdString(), "3 - three.wav");
    EXPECT_EQ(dialog.Destination->currentIndex(), 1);
    dialog.Equation->SetText("1+*2");
    // Caret 2 lies between "+" and "*". The inserted "wave3(n)" is 8 characters long, so the caret
    // ends at 2 + 8 = 10, just behind it.
    dialog.Equation->SetCaret(2);
    // The list index counts from 0 and the wave number from 1, so index 2 inserts wave3.
    dialog.Source->setCurrentIndex(2);
    dialog.SourceChange();
    EXPECT_EQ(dialog.Equation->Text(), "1+wave3(n)*2");
    EXPECT_EQ(dialog.Equation->Caret(), 10);
}

TEST(EvaluatorDialog, PresetsAreStoredAsDoublesAndLoadBack)
{
    ClearPresets();
    Windows w;
    ScriptedMessageSink sink;
    // Yes to each question lets the confirmation of the new group through without scripting it.
    sink.DefaultAnswer = mrYes;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[0].get());
    dialog.Equation->SetText("sin(2*pi*f*t)*x");
    dialog.n->SetValue(5);
    dialog.t->SetValue(0.25);
    dialog.x->SetValue(1.5);
    dialog.y->SetValue(-2);
    dialog.f->SetValue(440);
    // Armed before AddPresetExecute, which does not return until its modal dialog has been
    // answered.
    AnswerAdd("音调", "A4");
    dialog.AddPresetExecute();
    ASSERT_EQ(sink.Shown.size(), 1u); // a new group is confirmed first
    EXPECT_EQ(sink.Shown[0].Text, "创建新组吗？\n\n音调");

    const auto values = SettingsFile::Values({"Evaluator", "音调", "A4"});
    // One value for the formula and one for each of the five number fields.
    ASSERT_EQ(values.size(), 6u);
    // The first half of a value is its storage type: 1 is text here, and 3 further down is binary.
    EXPECT_EQ(values.at("Equation").first, 1);
    // Only the 15 characters of the formula are compared, so bytes stored after it do not matter.
    EXPECT_EQ(values.at("Equation").second.substr(0, 15), "sin(2*pi*f*t)*x");
    const std::pair<const char*, double> numbers[] = {{"n", 5}, {"t", 0.25}, {"x", 1.5}, {"y", -2}, {"f", 440}};
    for (const auto& [name, value] : numbers) {
        EXPECT_EQ(values.at(name).first, 3) << name; // binary
        ASSERT_EQ(values.at(name).second.size(), 8u) << name;
        EXPECT_EQ(AsDouble(values.at(name).second), value) << name;
    }

    // The tree shows the new preset selected under its group.
    const QTreeWidgetItem* node = dialog.Presets->currentItem();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->parent(), nullptr);
    EXPECT_EQ(node->parent()->text(0).toStdString(), "音调");
    EXPECT_EQ(node->text(0).toStdString(), "A4");

    // Choosing the group loads nothing; choosing the preset (again) loads it.
    dialog.Equation->SetText("edited");
    // The group is only passed as an argument; the tree's current item stays the preset, which is
    // what the double click below loads.
    dialog.PresetsChange(node->parent());
    EXPECT_EQ(dialog.Equation->Text(), "edited");
    dialog.PresetsDblClick();
    EXPECT_EQ(dialog.Equation->Text(), "sin(2*pi*f*t)*x");
    EXPECT_EQ(dialog.f->GetLimitedValue(), 440);
    EXPECT_EQ(dialog.y->GetLimitedValue(), -2);
}

TEST(EvaluatorDialog, AnsweringNoToOverwritingAsksForTheNamesAgain)
{
    ClearPresets();
    Windows w;
    ScriptedMessageSink sink;
    // Covers the question about the new group G during the first add. The single mrNo set later is
    // meant for the overwrite question.
    sink.DefaultAnswer = mrYes;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[0].get());
    dialog.Equation->SetText("1");
    AnswerAdd("G", "P");
    dialog.AddPresetExecute();
    dialog.Equation->SetText("2");
    sink.Answers = {mrNo};
    // The first answer is refused; the add dialog comes back with the typed names, and is cancelled.
    std::string shownAgain;
    // The second answer is armed inside the first, after its OK, so that it meets the dialog when
    // it is reopened and not the one already on screen.
    SxTest::AnswerModal<TAddEvalPreset>([&shownAgain](TAddEvalPreset& ask) {
        // Only the preset name is typed. The group is already offered as G, as the expected "G/P"
        // shows.
        ask.Preset->setText("P");
        ask.OkAction->Execute();
        SxTest::AnswerModal<TAddEvalPreset>([&shownAgain](TAddEvalPreset& again) {
            shownAgain = again.GroupText() + "/" + again.PresetText();
            again.ButtonCancel->Click();
        });
    });
    dialog.AddPresetExecute();
    EXPECT_EQ(shownAgain, "G/P");
    // One question for the new group in the first add and one for overwriting in the second.
    ASSERT_EQ(sink.Shown.size(), 2u);
    EXPECT_EQ(sink.Shown[1].Text, "覆盖这个预置吗？\n\nP");
    // Group and preset are joined by a single backslash in the key. Reading back "1" shows that
    // the refused formula "2" was not written.
    const SXRegistry preset("Evaluator", "G\\P");
    EXPECT_EQ(preset.ReadString("Equation", ""), "1");
}

TEST(EvaluatorDialog, RemovingAGroupRemovesItsPresets)
{
    ClearPresets();
    Windows w;
    ScriptedMessageSink sink;
    sink.DefaultAnswer = mrYes;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[0].get());
    dialog.Equation->SetText("n");
    // The first pass creates the group and the second adds to it, which gives one top-level item
    // with two children.
    for (const char* name : {"a", "b"}) {
        AnswerAdd("Group", name);
        dialog.AddPresetExecute();
    }
    AnswerAdd("Other", "c");
    dialog.AddPresetExecute();
    ASSERT_EQ(dialog.Presets->topLevelItemCount(), 2);
    QTreeWidgetItem* group = dialog.Presets->topLevelItem(0);
    ASSERT_EQ(group->text(0).toStdString(), "Group");
    EXPECT_EQ(group->childCount(), 2);
    // With a group as the current item, removal applies to the whole group and asks once, not once
    // per preset.
    dialog.Presets->setCurrentItem(group);
    // Forgets the confirmations from the adds, so that Shown[0] is the question about deleting.
    sink.Shown.clear();
    dialog.RemovePresetExecute();
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, "删除整个组吗？\n\nGroup");
    EXPECT_TRUE(SettingsFile::Values({"Evaluator", "Group", "a"}).empty());
    const SXRegistry root("Evaluator", "");
    EXPECT_FALSE(root.KeyExists("Group"));
    EXPECT_TRUE(root.KeyExists("Other\\c"));
    EXPECT_EQ(dialog.Presets->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.Presets->currentItem(), nullptr);
}

TEST(EvaluatorDialog, TheButtonsWindowTypesAtTheCaret)
{
    Windows w;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[0].get());
    dialog.show();
    dialog.ShowButtonsActionExecute();
    TEvaluatorButtonsForm* pad = dialog.ButtonsWindow();
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->isVisible());
    dialog.Equation->SetText("");
    pad->Button("Backspace")->Click(); // nothing to remove
    EXPECT_EQ(dialog.Equation->Text(), "");
    // Each button inserts its text at the caret and moves the caret behind it, so the clicks in
    // this order spell the formula from left to right.
    for (const char* name : {"Fwave", "Sample", "Minus", "B1", "Close", "Times", "Pi"})
        pad->Button(name)->Click();
    EXPECT_EQ(dialog.Equation->Text(), "wave(n-1)*pi");
    dialog.Equation->SetCaret(0);
    pad->Button("Backspace")->Click(); // at the start nothing is removed
    EXPECT_EQ(dialog.Equation->Text(), "wave(n-1)*pi");
    // Caret 5 is just behind the "(" of "wave(", so Backspace takes that character and leaves the
    // caret at 4.
    dialog.Equation->SetCaret(5);
    pad->Button("Backspace")->Click();
    EXPECT_EQ(dialog.Equation->Text(), "waven-1)*pi");
    EXPECT_EQ(dialog.Equation->Caret(), 4);
    // The same action hides the window when it is already showing.
    dialog.ShowButtonsActionExecute();
    EXPECT_FALSE(pad->isVisible());
}

TEST(EvaluatorDialog, OkAppliesTheFormulaAndACompileErrorKeepsTheDialogOpen)
{
    Windows w;
    ScriptedMessageSink sink;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[2].get());
    // Eleven ASCII characters come before the é, which no formula can hold, so the error position
    // is 11.
    dialog.Equation->SetText("wave1(n) + é");
    dialog.ButtonOkClick();
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, "语法错误。");
    EXPECT_EQ(dialog.Equation->Caret(), 11); // characters, where the error lies at byte 11
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    // A formula that does not compile must leave the sound alone, without even an empty undo step.
    EXPECT_EQ(w.views[2]->Sound().UndoCount(), 0u);

    // The formula reads the first sound and writes to the third: 0.25 * 2 gives the 0.5 expected
    // below.
    dialog.Equation->SetText("wave1(n)*2");
    dialog.ButtonOkClick();
    EXPECT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(dialog.ModalResult(), mrOk);
    AudioEditor& sound = w.views[2]->Sound();
    EXPECT_STREQ(sound.GetUndoName(0), "赋值");
    // Starts at 0 so that a read delivering nothing cannot pass for the expected 0.5.
    float sample = 0;
    sound.CreateReader()->Read(&sample, 100, 1);
    EXPECT_EQ(sample, 0.5f);
}

TEST(EvaluatorDialog, APreviewStopsBeforeOkRunsAndAnEmptyFormulaJustCloses)
{
    Windows w;
    // Declared before the dialog and so destroyed after it; the chains are released only when the
    // dialog has gone.
    Player player;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[0].get());
    dialog.Equation->SetText("rand(0.1)");
    dialog.PreviewPlayClick();
    ASSERT_NE(dialog.PreviewTrain(), nullptr);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"play"}));
    // Previewing plays the formula without changing the sound, so there is nothing to undo yet.
    EXPECT_EQ(w.views[0]->Sound().UndoCount(), 0u);
    dialog.ButtonOkClick();
    // The stop comes once, from OK, and the dialog has dropped its chain by the time the formula
    // has been applied.
    EXPECT_EQ(player.calls, (std::vector<std::string>{"play", "stop"}));
    EXPECT_EQ(dialog.PreviewTrain(), nullptr);
    EXPECT_EQ(w.views[0]->Sound().UndoCount(), 1u);

    // A form built directly starts with an empty formula. OK then closes it with mrOk, and the
    // undo count stays at the 1 left by the first dialog.
    TEvaluatorForm empty(nullptr, w.List(), w.views[0].get());
    empty.ButtonOkClick();
    EXPECT_EQ(empty.ModalResult(), mrOk);
    EXPECT_EQ(w.views[0]->Sound().UndoCount(), 1u);
}

// With two windows "wave9" names no sound. OK says so and keeps the dialog open; Preview says the same instead of
// playing nothing in silence. Both buttons are clicked through the window system.
TEST(EvaluatorDialog, APreviewThatCannotBeginSaysWhyAsOkDoes)
{
    Windows w;
    w.views.pop_back();
    Player player;
    ScriptedMessageSink sink;
    TEvaluatorForm dialog(nullptr, w.List(), w.views[0].get());
    dialog.Equation->SetText("wave9(n)");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    IdleRunner::RunOnce();
    // Sends the click to the top-level window at the button's centre, so Qt's own hit testing has
    // to find the button; a covered or disabled one would not react.
    const auto click = [&dialog](QWidget* button) {
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, button->mapTo(&dialog, button->rect().center()));
    };
    ASSERT_TRUE(dialog.Preview->PreviewPlay->isEnabled());
    click(dialog.Preview->PreviewPlay);
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, ExpressionResultText(ExprNoWave));
    EXPECT_EQ(sink.Shown[0].Type, mtError);
    // The failure is found before the transport is asked for anything, so not even a stop is
    // recorded.
    EXPECT_TRUE(player.calls.empty());
    EXPECT_EQ(dialog.PreviewTrain(), nullptr);

    click(dialog.ButtonOk);
    ASSERT_EQ(sink.Shown.size(), 2u);
    EXPECT_EQ(sink.Shown[1].Text, sink.Shown[0].Text);
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    EXPECT_EQ(w.views[0]->Sound().UndoCount(), 0u);
    dialog.hide();
}

TEST(EvaluatorDialog, CancelKeepsTheFormulaForTheNextOpening)
{
    Windows w;
    SxTest::AnswerModal<TEvaluatorForm>([](TEvaluatorForm& dialog) {
        // Holds only while no earlier ShowExpressionEvaluator call has left a formula; the other
        // tests here build the form directly.
        EXPECT_EQ(dialog.Equation->Text(), "");
        dialog.Equation->SetText("sin(2*pi*f*t)");
        dialog.ButtonCancel->Click();
    });
    ShowExpressionEvaluator(nullptr, w.List(), w.views[0].get());
    std::string offered;
    SxTest::AnswerModal<TEvaluatorForm>([&offered](TEvaluatorForm& dialog) {
        // The text is copied out inside the handler because the dialog no longer exists once
        // ShowExpressionEvaluator returns.
        offered = dialog.Equation->Text();
        dialog.ButtonCancel->Click();
    });
    ShowExpressionEvaluator(nullptr, w.List(), w.views[0].get());
    EXPECT_EQ(offered, "sin(2*pi*f*t)");
    EXPECT_EQ(w.views[0]->Sound().UndoCount(), 0u);
}

} // namespace
