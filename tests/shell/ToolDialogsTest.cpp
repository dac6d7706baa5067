// The tool dialogs opened from the real main window and worked with keys and clicks through the window system: the
// cue points dialog with its edit and export dialogs (where the focus starts, what the main window says after the
// dialog changed cues, the name an export takes) and the file merger's list keys. A key runs its command once. The
// batch window's tabs as it shows.
#include "ShellFixtures.h"
#include "components/Action.h"
#include "engine/SXLists.h"
#include "engine/Texts.h"
#include "platform/ui/Idle.h"
#include "shell/StatusBar.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tools/batch/FormBatch.h"
#include "tools/cues/FormCue.h"
#include "tools/cues/FormCueEdit.h"
#include "tools/cues/FormMerger.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Keys typed into a window as the keyboard sends them: to its focus widget, or to an open completion list.
void Type(QWidget& window, const std::string& text)
{
    for (const char c : text)
        QTest::keyClick(window.windowHandle(), c);
}

void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

QPushButton* Button(QWidget& dialog, const char* caption)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(caption))
            return b;
    ADD_FAILURE() << "no button " << caption;
    return nullptr;
}

// Cancels every edit dialog that opens until `stop` is set, counting them: a command that runs twice shows up as a
// count instead of a hang.
void CancelFurtherEdits(int& count, const bool& stop)
{
    SxTest::PollUntil([&count, &stop] {
        if (stop)
            return true;
        if (auto* edit = qobject_cast<TEditCueForm*>(QApplication::activeModalWidget())) {
            ++count;
            edit->ButtonCancel->click();
        }
        return false;
    });
}

struct CueProgram : ShellTest::MainProgram {
    TWaveView* view = nullptr;
    std::string folder;

    CueProgram()
    {
        folder = SxTest::ScratchPath("cues");
        fs::create_directories(folder);
        const std::string path = folder + "/sound.wav";
        EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 4 sine 300"));
        view = Open(path);
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QString ModifiedPanel() const { return form->findChild<TStatusBar*>(QStringLiteral("StatusBottom"))->PanelText(0); }
};

} // namespace

// A new cue typed into the edit dialog as it opens (the focus in the name), then the cue dialog closed with Escape:
// the main window says at once that the sound is modified, as its Save and Undo do.
TEST(CueDialogs, ANewCueIsTypedAtOnceAndTheSoundShowsModified)
{
    CueProgram program;
    ASSERT_NE(program.view, nullptr);
    ASSERT_EQ(program.ModifiedPanel().toStdString(), InterfaceText(Text::Unmodified));
    bool focusInName = false;
    int further = 0;
    bool stop = false;
    SxTest::AnswerModal<TCueForm>([&](TCueForm& cues) {
        SxTest::AnswerModal<TEditCueForm>([&](TEditCueForm& edit) {
            focusInName = ShellTest::WaitForFocusIn(edit) && QApplication::focusWidget() == edit.Name;
            Type(edit, "intro");
            Press(edit, Qt::Key_Return);
            CancelFurtherEdits(further, stop);
        });
        ASSERT_TRUE(ShellTest::WaitForFocusIn(cues));
        Press(cues, Qt::Key_Insert); // the New command: its dialog runs and closes in here
        stop = true;
        Press(cues, Qt::Key_Escape); // the close button answers Escape
    });
    program.Action("ToolCuePoints")->Execute();
    EXPECT_TRUE(focusInName);
    EXPECT_EQ(further, 0) << "Insert opened the edit dialog more than once";
    ASSERT_EQ(program.view->Sound().Cues().count, 1);
    EXPECT_STREQ(program.view->Sound().Cues().At(0)->name, "intro");
    EXPECT_EQ(program.ModifiedPanel().toStdString(), InterfaceText(Text::Modified));
    program.form->UpdateActions();
    EXPECT_TRUE(program.Action("FileSave")->isEnabled());
    EXPECT_EQ(program.Action("EditUndo")->text().toStdString(),
              std::string(InterfaceText(Text::Undo)) + InterfaceText(Text::CueEditorChanges));
}

// A name typed without an extension in the export dialog is a cue sheet: "x" writes x.cue.
TEST(CueDialogs, AnExportedSheetTakesTheCueExtension)
{
    CueProgram program;
    ASSERT_NE(program.view, nullptr);
    std::string name = "verse", text;
    Sap::Cue cue{1.0, name.data(), text.data()};
    program.view->Sound().Cues().Add(&cue);
    SxTest::AnswerModal<TCueForm>([&](TCueForm& cues) {
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_TRUE(ShellTest::WaitForFocusIn(dialog));
            Press(dialog, Qt::Key_A, Qt::ControlModifier);
            Type(dialog, "x");
            Press(dialog, Qt::Key_Return);
        });
        ASSERT_TRUE(ShellTest::WaitForFocusIn(cues));
        IdleRunner::RunOnce();
        QTest::mouseClick(Button(cues, "导出"), Qt::LeftButton);
        Press(cues, Qt::Key_Escape);
    });
    program.Action("ToolCuePoints")->Execute();
    EXPECT_FALSE(fs::exists(program.folder + "/x"));
    std::ifstream sheet(program.folder + "/x.cue");
    std::string first;
    ASSERT_TRUE(std::getline(sheet, first));
    EXPECT_EQ(first.rfind("FILE \"", 0), 0u) << first;
    EXPECT_TRUE(std::getline(sheet, first));
    EXPECT_EQ(first, "  TRACK 01 AUDIO\r");
}

// The merger's Ctrl+X removes the chosen file and Ctrl+V adds the files on the clipboard, each once.
TEST(MergerDialog, ListKeysRunTheirCommandOnce)
{
    ShellTest::MainProgram program;
    std::vector<std::string> files;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        files.push_back(SxTest::ScratchPath(name));
        std::ofstream(files.back()) << "x";
    }
    int afterCut = -1, afterPaste = -1;
    SxTest::AnswerModal<TFileMergerForm>([&](TFileMergerForm& merger) {
        for (size_t i = 0; i < 3; ++i)
            merger.AddFileOrPlaylist(files[i]);
        merger.FileList->setFocus();
        merger.FileList->setCurrentRow(1);
        ASSERT_TRUE(ShellTest::WaitForFocusIn(merger));
        Press(merger, Qt::Key_X, Qt::ControlModifier);
        afterCut = merger.FileList->count();
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(files[3]))});
        QApplication::clipboard()->setMimeData(data);
        IdleRunner::RunOnce();
        Press(merger, Qt::Key_V, Qt::ControlModifier);
        afterPaste = merger.FileList->count();
        merger.ButtonCancel->click();
    });
    program.Action("ToolMerger")->Execute();
    EXPECT_EQ(afterCut, 2);
    EXPECT_EQ(afterPaste, 3);
}

// The batch window opened from the menu over the main window: its tabs carry their captions with the convert page in
// front, each laid out where a tab widget given its captions as its pages were added puts it.
TEST(BatchDialogShown, ItsTabsAreLaidOutAsTabsCaptionedFromTheStart)
{
    ShellTest::MainProgram program;
    std::vector<std::string> captions;
    std::vector<QRect> tabs, expected;
    bool convertInFront = false;
    SxTest::AnswerModal<TBatchForm>([&](TBatchForm& batch) {
        QTabBar* bar = batch.PageControl->tabBar();
        QTabWidget reference(batch.PageControl->parentWidget());
        for (int i = 0; i < bar->count(); ++i) {
            captions.push_back(bar->tabText(i).toStdString());
            reference.addTab(new QWidget, bar->tabText(i));
        }
        reference.setCurrentIndex(batch.PageControl->currentIndex());
        reference.setGeometry(batch.PageControl->geometry());
        reference.show();
        for (int i = 0; i < bar->count(); ++i) {
            tabs.push_back(bar->tabRect(i));
            expected.push_back(reference.tabBar()->tabRect(i));
        }
        convertInFront = batch.PageControl->currentWidget() == batch.Convert;
        batch.ButtonCancel->click();
    });
    program.Action("FileBatchProcessing")->Execute();
    EXPECT_EQ(captions, (std::vector<std::string>{"处理", "转换", "文件夹", "信息"}));
    EXPECT_EQ(tabs, expected);
    EXPECT_TRUE(convertInFront);
}
