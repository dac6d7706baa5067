// The file command Save As through the program's own Save As dialog (its type list and attributes row), offscreen:
// the name typed into the dialog, the type's extension added to a bare name, a typed extension that chooses its
// type or is refused, a cancelled dialog, and the written file read back with sox.
#include "ShellFixtures.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "pages/formats/FormCustomSave.h"
#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/ui/Dialogs.h"
#include "shell/control/ControlView.h"
#include "shell/MainForm.h"
#include "shell/startup/StartupRequest.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(SaveAsDialog, TheFileCommandSavesThroughTheProgramsDialogAndSoxReadsTheFile)
{
    struct Case {
        const char* what;
        const char* typed;    // what the user types; null cancels
        const char* expected; // the file that is then written
    };
    const Case cases[] = {
        {"a name with its extension", "copy.wav", "copy.wav"},
        {"a bare name takes the type's extension", "bare", "bare.wav"},
        {"cancelled", nullptr, nullptr},
    };
    ShellTest::MainProgram program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = SxTest::ScratchPath(std::string("saveas-") + (c.typed ? c.typed : "cancel"));
        fs::create_directories(folder);
        const std::string original = folder + "/original.wav";
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 2 -b 16 '" + original + "' synth 0.5 sine 300 sine 700 vol 0.5"));
        TWaveView* view = program.form->OpenFileWindow(original);
        ASSERT_NE(view, nullptr);
        std::string title;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            title = dialog.windowTitle().toStdString();
            if (!c.typed) {
                dialog.reject();
                return;
            }
            dialog.selectFile(QString::fromStdString(folder + "/" + c.typed));
            QMetaObject::invokeMethod(&dialog, "accept"); // as the Save button does
        });
        program.form->FileSaveAsExecute();
        EXPECT_FALSE(title.empty());
        if (!c.expected) {
            EXPECT_EQ(view->Sound().GetFileName(), original);
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        } else {
            const std::string written = folder + "/" + c.expected;
            ASSERT_TRUE(fs::exists(written));
            EXPECT_EQ(fs::canonical(view->Sound().GetFileName()), fs::canonical(written));
            const std::string samples = ShellTest::SoxSamples(written);
            EXPECT_EQ(samples.size(), 4000u * 2 * 2);
            EXPECT_EQ(samples, ShellTest::SoxSamples(original));
        }
        program.form->DeleteSoundWindow(view);
    }
}

namespace {

// Types the text into the dialog's window as a keyboard would (so that an open completion list sees the keys) and
// presses Enter: the name box holds the focus of a Save As dialog.
void TypeName(QFileDialog& dialog, const std::string& name)
{
    QWindow* window = dialog.windowHandle();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const char c : name)
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
}

} // namespace

// A typed extension of an offered type chooses that type; one of no offered type is refused and the dialog stays,
// so a file's name never lies about its contents.
TEST(SaveAsDialog, ATypedExtensionChoosesItsTypeOrIsRefused)
{
    struct Case {
        const char* what;
        std::vector<const char*> typed; // each typed name and Enter; all but the last are refused
        const char* written;
        const char* soxType; // what soxi -t says of the written file
    };
    const Case cases[] = {
        {"the Sun type's extension", {"song.au"}, "song.au", "au"},
        {"the Apple type's second extension, in capitals", {"song.AIF"}, "song.AIF", "aiff"},
        {"an extension no type writes is refused", {"song.flac", "song.ogg", "song"}, "song.wav", "wav"},
        {"a name whose point starts no extension takes the type's", {"song.backup"}, "song.backup.wav", "wav"},
    };
    ShellTest::MainProgram program;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = SxTest::ScratchPath("typed-" + std::to_string(++run));
        fs::create_directories(folder);
        const std::string original = folder + "/original.wav";
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 2 -b 16 '" + original + "' synth 0.5 sine 300 sine 700 vol 0.5"));
        TWaveView* view = program.form->OpenFileWindow(original);
        ASSERT_NE(view, nullptr);
        ScriptedMessageSink messages;
        std::vector<bool> stayed;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_TRUE(ShellTest::WaitForFocusIn(dialog));
            for (const char* name : c.typed) {
                TypeName(dialog, name);
                stayed.push_back(dialog.isVisible());
            }
            if (dialog.isVisible())
                dialog.reject();
        });
        program.form->FileSaveAsExecute();
        // Each refused name was told and kept the dialog open; the last one closed it.
        ASSERT_EQ(stayed.size(), c.typed.size());
        ASSERT_EQ(messages.Shown.size(), c.typed.size() - 1) << (messages.Shown.empty() ? "" : messages.Shown[0].Text);
        for (size_t i = 0; i + 1 < c.typed.size(); ++i) {
            EXPECT_TRUE(stayed[i]) << c.typed[i];
            const std::string extension = fs::path(c.typed[i]).extension().string();
            EXPECT_NE(messages.Shown[i].Text.find("“" + extension + "”"), std::string::npos) << messages.Shown[i].Text;
        }
        EXPECT_FALSE(stayed.back());
        const std::string written = folder + "/" + c.written;
        ASSERT_TRUE(fs::exists(written));
        EXPECT_EQ(fs::canonical(view->Sound().GetFileName()), fs::canonical(written));
        EXPECT_EQ(ShellTest::Soxi("-t", written), c.soxType);
        EXPECT_EQ(ShellTest::SoxSamples(written), ShellTest::SoxSamples(original));
        // Nothing else was written: the refused names are no files.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        program.form->DeleteSoundWindow(view);
    }
}
