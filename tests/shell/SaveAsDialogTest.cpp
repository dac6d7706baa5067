// The file command Save As through the program's own Save As dialog (its type list and attributes row), offscreen:
// the name typed into the dialog, the type's extension added to a bare name, a cancelled dialog, and the written
// file read back with sox.
#include "ShellFixtures.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "pages/formats/FormCustomSave.h"
#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/ui/Dialogs.h"
#include "shell/ControlView.h"
#include "shell/MainForm.h"
#include "shell/StartupRequest.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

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
