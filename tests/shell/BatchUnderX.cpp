// The command-line batch on a real X server with a window manager (openbox, which the test starts under xvfb-run), as
// a desktop user meets it: a preset that cannot be loaded says so in an error box on the screen, which a real click
// on its OK ends, and the run's status is 1; with a log it says so there and holds nothing. The program itself too,
// its box found in the X server's list of windows.
#include "UnderX.h"
#include "XFrames.h"

#include "engine/Switches.h"
#include "engine/Texts.h"
#include "platform/ui/Form.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/batch/CommandLineBatch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The X windows the window manager manages, as xprop lists them.
std::string ManagedWindows()
{
    return SxTest::Output("xprop -root -notype _NET_CLIENT_LIST 2>/dev/null");
}

std::string Hex(WId id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
    return text;
}

// An error box of the program as it stands on the screen: its window, its text and its OK.
struct Box {
    QWidget* window = nullptr;
    QString text;
    TButton* ok = nullptr;
};

// The program's error box when it stands on the screen ready for a click: shown, managed and framed by the window
// manager, viewable on the X server and active; none otherwise.
std::optional<Box> ErrorBoxOnScreen()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowTitle() != QStringLiteral("错误") || !window->isActiveWindow())
            continue;
        Box box{window, {}, nullptr};
        for (TButton* button : window->findChildren<TButton*>())
            if (button->text() == QStringLiteral("确定"))
                box.ok = button;
        for (QLabel* label : window->findChildren<QLabel*>())
            box.text += label->text();
        const std::string id = Hex(window->winId());
        if (!box.ok || ManagedWindows().find(id) == std::string::npos || !XFrames::Framed(id) ||
            SxTest::Output("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") == std::string::npos)
            continue;
        return box;
    }
    return std::nullopt;
}

class BatchUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UnderX::WindowManagerRuns())
            GTEST_SKIP() << UnderX::NoWindowManager();
        folder = SxTest::ScratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        std::ofstream(folder + "/take.wav") << "any file: the run ends before it is opened";
    }
    void TearDown() override { SetCommandLine({}); }

    std::string folder;
};

// The box stands on the screen with the preset's name; a real click on its OK ends it, and the run ends with 1.
TEST_F(BatchUnderX, APresetThatCannotBeLoadedShowsAnErrorBoxWhoseOkEndsTheRun)
{
    ASSERT_TRUE(OnAScreen());
    SetCommandLine({"-process:NoSuchPreset", folder + "/take.wav"});
    auto seen = std::make_shared<std::optional<Box>>();
    auto clicked = std::make_shared<bool>(false);
    SxTest::PollUntil(
        [seen, clicked] {
            *seen = ErrorBoxOnScreen();
            if (!*seen)
                return false;
            const TButton* ok = (*seen)->ok;
            const QPoint at = ok->mapToGlobal(ok->rect().center());
            *clicked = SxTest::Shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                                     " click 1");
            return true;
        },
        10);
    EXPECT_EQ(RunBatchFromCommandLine(nullptr, nullptr), 1);
    ASSERT_TRUE(seen->has_value()) << "no box";
    EXPECT_TRUE(*clicked);
    EXPECT_EQ((*seen)->text.toStdString(), std::string(InterfaceText(Text::CannotLoadPreset)) + "NoSuchPreset");
}

// With a log the reason is there, and no box holds the run (one would hold the call until the test's limit).
TEST_F(BatchUnderX, WithALogThePresetThatCannotBeLoadedIsALogLineAndNoBox)
{
    const std::string log = folder + "/run.log";
    SetCommandLine({"-process:NoSuchPreset", "-proclog:" + log, folder + "/take.wav"});
    auto boxes = std::make_shared<int>(0);
    SxTest::PollUntil(
        [boxes] {
            for (QWidget* window : QApplication::topLevelWidgets())
                *boxes += window->isVisible() && window->windowTitle() == QStringLiteral("错误") ? 1 : 0;
            return false;
        },
        10);
    EXPECT_EQ(RunBatchFromCommandLine(nullptr, nullptr), 1);
    EXPECT_EQ(*boxes, 0);
    EXPECT_EQ(ReadAll(log), std::string(InterfaceText(Text::CannotLoadPreset)) + "NoSuchPreset\n");
}

// The program itself: its box is in the X server's list of windows, and once it is answered the program ends with
// status 1, the reason on its error stream too.
TEST_F(BatchUnderX, TheProgramShowsTheBoxAndEndsWithStatus1OnceItIsAnswered)
{
    const std::string errors = folder + "/program.err";
    const std::string script = folder + "/run.sh";
    std::ofstream(script) << "SONATRIX_AUDIO=null '" SX_PROGRAM "' -process:NoSuchPreset " << SxTest::Quote(folder)
                          << "/take.wav 2> " << SxTest::Quote(errors) << " &\n"
                          << "program=$!\n"
                          // Waits until a viewable window of that title is listed, then activates it and types Return
                          // (its OK has the focus) with the real keyboard.
                          << "box=$(xdotool search --sync --onlyvisible --name '^错误$' | head -n 1)\n"
                          << "xdotool windowactivate --sync \"$box\" key Return\n"
                          << "wait \"$program\"\n";
    const int status = std::system(("bash " + SxTest::Quote(script)).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << ReadAll(errors);
    EXPECT_NE(ReadAll(errors).find(std::string(InterfaceText(Text::CannotLoadPreset)) + "NoSuchPreset\n"),
              std::string::npos)
        << ReadAll(errors);
}

} // namespace
