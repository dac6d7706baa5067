// File > Open through the program's own Open dialog, with the real main window as owner and the keys typed through
// the window system: a name typed while the dialog offers completions, and Enter.
#include "ShellFixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

// Enter on a typed name opens the file and takes the list of completions off the screen with the dialog.
TEST(OpenDialog, EnterOpensTheTypedNameAndClosesTheCompletionList)
{
    const std::string folder = SxTest::ScratchPath("completion");
    fs::create_directories(folder);
    for (const char* name : {"tone.wav", "tonal.wav"})
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 '" + folder + "/" + name + "' synth 0.2 sine 300"));
    ShellTest::MainProgram program;
    program.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    QPointer<QAbstractItemView> completions;
    bool offered = false;
    SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
        ASSERT_TRUE(ShellTest::WaitForFocusIn(dialog));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name->completer(), nullptr);
        completions = name->completer()->popup();
        for (const char c : folder + "/tone.wa")
            QTest::keyClick(dialog.windowHandle(), c);
        // The folder's names are read in the background; the list shows once they are there.
        offered = QTest::qWaitFor([&] { return completions->isVisible(); }, 30000);
        QTest::keyClick(dialog.windowHandle(), 'v');
        QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    });
    QTest::keyClick(program.form.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(program.form->SoundWindows().size(), 1u);
    EXPECT_EQ(fs::path(program.form->SoundWindows().front()->Sound().GetFileName()).filename(), "tone.wav");
    EXPECT_TRUE(offered) << "the dialog offered no completions";
    ASSERT_FALSE(completions.isNull());
    EXPECT_FALSE(completions->isVisible());
}
