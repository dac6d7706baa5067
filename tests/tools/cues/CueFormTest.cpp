#include "tools/cues/FormCue.h"

#include "components/NumEdit.h"
#include "engine/SXLists.h"
#include "engine/Texts.h"
#include "platform/ui/Idle.h"
#include "tests/display/SoundWindowFixture.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestSupport.h"
#include "tools/cues/FormCueEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace WindowFixtures;
using SxTest::AnswerModal;
using SxTest::RecordingMessages;
using SxTest::ScratchPath;

// Ten cues from 1 s to 10 s (the last one past the end of a 9.5 s sound), named C0..C9, in reverse order.
std::unique_ptr<AudioEditor> SoundWithTenCues()
{
    auto sound = SineSound(1, 44100 * 19 / 2);
    for (int i = 9; i >= 0; --i) {
        std::string name = "C" + std::to_string(i), text = i == 3 ? "three\r\nlines\r\nhere" : "";
        Sap::Cue cue{1.0 + i, name.data(), text.data()};
        sound->Cues().Add(&cue);
    }
    sound->SetStart(44100);
    sound->SetFinish(44100 * 4);
    return sound;
}

// Answers every question Yes.
struct YesMessages : RecordingMessages {
    int Confirm(const char*, int, int) override { return Sap::AskYes; }
};

TEST(CueForm, ListsTheCuesSortsAndCopiesThem)
{
    RecordingHost host;
    Window w(SoundWithTenCues());
    TCueForm form(nullptr, *w.view);
    form.show();
    QTreeWidget* list = form.List;
    ASSERT_EQ(list->topLevelItemCount(), 10);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "00:00:10.00000!"); // past the end of the sound
    EXPECT_EQ(list->topLevelItem(9)->text(1), "00:00:01.00000");
    form.SortBy(1);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "C0");
    form.SortBy(0);
    EXPECT_EQ(list->topLevelItem(9)->text(0), "10");

    const std::string copied = form.CopyText();
    EXPECT_EQ(copied.rfind("00:00:01.00000\r\n44100\r\nC0\r\n\r\n\r\n00:00:02.00000\r\n88200\r\nC1\r\n\r\n", 0), 0u);
    EXPECT_NE(copied.find("C3\r\nthree\r\nlines\r\nhere\r\n"), std::string::npos);
    form.Copy->Execute();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), copied);
}

// Every change of one opening is one undo step, given only when something changed.
TEST(CueForm, OneOpeningIsOneUndoStep)
{
    RecordingHost host;
    Window w(SoundWithTenCues());
    const size_t undos = w.Sound().UndoCount();
    {
        TCueForm form(nullptr, *w.view);
        form.done(mrOk);
    }
    EXPECT_EQ(w.Sound().UndoCount(), undos);

    {
        TCueForm form(nullptr, *w.view);
        form.List->setCurrentItem(form.List->topLevelItem(0)); // C9 at 10 s
        IdleRunner::RunOnce();
        EXPECT_FALSE(form.SetStart->isEnabled()); // the finish marker lies before the cue
        EXPECT_TRUE(form.SetFinish->isEnabled());
        form.MoveToStart->Execute();
        EXPECT_DOUBLE_EQ(w.Sound().Cues().At(0)->position, 1.0);
        form.Delete->Execute();
        EXPECT_EQ(w.Sound().Cues().count, 9);
        EXPECT_EQ(form.List->topLevelItemCount(), 9);
        EXPECT_EQ(form.SelectedCue(), 0); // C8 took the place and the index of the removed row
        EXPECT_STREQ(w.Sound().Cues().At(form.SelectedCue())->name, "C8");
        form.done(mrOk);
    }
    ASSERT_EQ(w.Sound().UndoCount(), undos + 1);
    EXPECT_STREQ(w.Sound().GetUndoName(0), InterfaceText(Text::CueEditorChanges));
    w.Sound().Undo();
    ASSERT_EQ(w.Sound().Cues().count, 10);
    EXPECT_DOUBLE_EQ(w.Sound().Cues().At(0)->position, 10.0);
}

TEST(CueForm, CommandsChangeSelectionViewAndCues)
{
    RecordingHost host;
    Window w(SoundWithTenCues());
    TCueForm form(nullptr, *w.view);
    auto select = [&](const char* name) {
        for (int r = 0; r < form.List->topLevelItemCount(); ++r)
            if (form.List->topLevelItem(r)->text(2) == name)
                form.List->setCurrentItem(form.List->topLevelItem(r));
        IdleRunner::RunOnce();
    };
    // C1 at 2 s: the selection from it to the finish marker, then from the start to C2 at 3 s.
    select("C1");
    form.SetStart->Execute();
    EXPECT_EQ(w.Sound().GetStart(), 88200);
    EXPECT_EQ(w.Sound().GetFinish(), 44100 * 4);
    select("C2");
    form.SetFinish->Execute();
    EXPECT_EQ(w.Sound().GetStart(), 88200);
    EXPECT_EQ(w.Sound().GetFinish(), 132300);
    form.MoveToFinish->Execute();
    EXPECT_DOUBLE_EQ(w.Sound().Cues().At(form.SelectedCue())->position, 3.0);
    // View: the cue in the middle of a view as wide as before.
    w.view->FitView(0, 44100);
    select("C5");
    form.View->Execute();
    EXPECT_EQ(w.view->ViewStart(), 44100 * 6 - 22050);
    EXPECT_EQ(w.view->ViewEnd(), 44100 * 6 + 22050);
    // New and Edit through the edit dialog.
    AnswerModal<TEditCueForm>([](TEditCueForm& edit) {
        edit.Name->setText(QStringLiteral("new one"));
        edit.Description->setPlainText(QStringLiteral("a\nb"));
        edit.ButtonOk->click();
    });
    form.New->Execute();
    ASSERT_EQ(w.Sound().Cues().count, 11);
    EXPECT_STREQ(w.Sound().Cues().At(10)->text, "a\r\nb");
    EXPECT_DOUBLE_EQ(w.Sound().Cues().At(10)->position, 44100 * 2 / 44100.0); // the start marker
    EXPECT_EQ(form.SelectedCue(), 10);
    AnswerModal<TEditCueForm>([](TEditCueForm& edit) {
        EXPECT_EQ(edit.Name->text(), "new one");
        edit.Name->setText(QStringLiteral("renamed"));
        edit.ButtonOk->click();
    });
    form.Edit->Execute();
    EXPECT_STREQ(w.Sound().Cues().At(10)->name, "renamed");
    // An edit dialog without a name cannot be confirmed.
    AnswerModal<TEditCueForm>([](TEditCueForm& edit) {
        edit.Name->clear();
        EXPECT_FALSE(edit.ButtonOk->isEnabled());
        edit.ButtonCancel->click();
    });
    form.Edit->Execute();
    EXPECT_STREQ(w.Sound().Cues().At(10)->name, "renamed");

    // Export and import: the sheet carries every cue back.
    RecordingMessages messages;
    const std::string sheet = ScratchPath("dialog.cue");
    EXPECT_TRUE(form.ExportTo(sheet));
    {
        YesMessages yes;
        form.DeleteAll->Execute();
    }
    EXPECT_EQ(w.Sound().Cues().count, 0);
    EXPECT_EQ(form.List->topLevelItemCount(), 0);
    IdleRunner::RunOnce();
    EXPECT_FALSE(form.Copy->isEnabled());
    EXPECT_FALSE(form.Export->isEnabled());
    EXPECT_TRUE(form.ImportFrom(sheet));
    EXPECT_EQ(w.Sound().Cues().count, 11);
    EXPECT_EQ(form.List->topLevelItemCount(), 11);
    EXPECT_TRUE(messages.errors.empty());
    form.done(mrOk);
    EXPECT_EQ(w.Sound().UndoCount(), 1u);
}

} // namespace
