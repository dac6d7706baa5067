// The Effect menu's chain editor command through the real main window: the editor opens over the active sound, its
// chain is applied to the selection on OK as one undo step named "效果组合", and undo brings back the samples sox
// wrote. Cancel, and OK with an empty chain, change nothing.
#include "ShellFixtures.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Texts.h"
#include "pages/effects/FrameEffectSelect.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "shell/MainForm.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tools/chains/FormChain.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool SelectEffect(TChainForm& editor, const std::string& name)
{
    for (QTreeWidgetItemIterator it(editor.EffectSelectFrame->EffectList); *it; ++it)
        if ((*it)->parent() && (*it)->text(0).toStdString() == name) {
            editor.EffectSelectFrame->EffectList->setCurrentItem(*it);
            (*it)->setSelected(true);
            return true;
        }
    return false;
}

// The main window over a sound sox wrote, its whole length selected, and the chain editor's command updated as the
// idle pass does.
struct ChainEditorProgram {
    ShellTest::MainProgram program{QSize(900, 600)};
    TWaveView* view = nullptr;
    TAction* command = nullptr;

    explicit ChainEditorProgram(const std::string& soxFormat)
    {
        const std::string path = SxTest::ScratchPath("chain.wav");
        EXPECT_TRUE(
            SxTest::Shell("sox -n " + soxFormat + " -b 16 " + SxTest::Quote(path) + " synth 0.2 sine 440 vol 0.5"));
        view = program.form->OpenFileWindow(path);
        if (view)
            view->SelectAll();
        IdleRunner::RunOnce();
        command = program.form->FindAction(QStringLiteral("ToolEffectChainEditor"));
        if (command)
            command->Update();
    }
    bool Ready() const { return view && command; }
};

TEST(ChainEditorCommand, OkAppliesTheChainToTheSelectionAsOneUndoStep)
{
    ChainEditorProgram editing("-r 44100 -c 2");
    ASSERT_TRUE(editing.Ready());
    TWaveView* view = editing.view;
    TAction* command = editing.command;
    ScriptedMessageSink boxes; // the editor's question about the unsaved chain: OK
    ASSERT_TRUE(command->isEnabled());
    const std::vector<float> before = SoundFixtures::ReadAll(view->Sound());
    const size_t undoSteps = view->Sound().UndoCount();

    // Cancel, and OK without links, leave the sound alone.
    SxTest::AnswerModal<TChainForm>([](TChainForm& editor) { editor.ButtonCancel->Click(); });
    ASSERT_TRUE(command->Execute());
    SxTest::AnswerModal<TChainForm>([](TChainForm& editor) { editor.ButtonOk->Click(); });
    ASSERT_TRUE(command->Execute());
    EXPECT_EQ(SoundFixtures::ReadAll(view->Sound()), before);
    EXPECT_EQ(view->Sound().UndoCount(), undoSteps);

    bool added = false;
    SxTest::AnswerModal<TChainForm>([&](TChainForm& editor) {
        added = SelectEffect(editor, InterfaceText(Text::Invert));
        editor.AddEffectClick();
        editor.ButtonOk->Click();
    });
    ASSERT_TRUE(command->Execute());
    ASSERT_TRUE(added);
    const std::vector<float> after = SoundFixtures::ReadAll(view->Sound());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], -before[i]) << i;
    ASSERT_EQ(view->Sound().UndoCount(), undoSteps + 1);
    EXPECT_STREQ(view->Sound().GetUndoName(0), InterfaceText(Text::EffectChain));

    view->Undo();
    EXPECT_EQ(SoundFixtures::ReadAll(view->Sound()), before);
    for (const MessageRequest& r : boxes.Shown)
        EXPECT_NE(r.Type, mtError) << r.Text;
}

// The editor's only typed field is the chain's preset name: it starts there, and a digit typed at once lands in it.
TEST(ChainEditorCommand, TheEditorStartsInItsPresetName)
{
    ChainEditorProgram editing("-r 8000 -c 1");
    ASSERT_TRUE(editing.Ready());
    bool looked = false, inPreset = false;
    std::string focused = "nothing";
    QString typed;
    SxTest::PollUntil([&] {
        auto* editor = qobject_cast<TChainForm*>(QApplication::activeModalWidget());
        if (!editor || QApplication::activeWindow() != editor)
            return false;
        looked = true;
        QWidget* focus = QApplication::focusWidget();
        if (focus)
            focused = focus->metaObject()->className();
        inPreset = focus && (focus == editor->PresetBox || focus->parentWidget() == editor->PresetBox);
        if (inPreset) {
            QTest::keyClick(editor->windowHandle(), Qt::Key_3);
            typed = editor->PresetBox->currentText();
        }
        editor->ButtonCancel->Click();
        return true;
    });
    ASSERT_TRUE(editing.command->Execute());
    ASSERT_TRUE(looked);
    EXPECT_TRUE(inPreset) << "the keys are in " << focused;
    EXPECT_EQ(typed, QStringLiteral("3"));
    editing.view->Sound().SetModified(false);
}

} // namespace
