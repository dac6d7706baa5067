// Questions closed without a button, over the real main window: Escape and the window's close box answer the way that
// changes nothing (Cancel where offered, else No, else OK), for the program's boxes and for the engine's questions
// alike, while Return still takes the default. A damaged WAV file whose RIFF size and data size both run past its end
// asks its size question once; Escape on it leaves the file closed, Return opens it.
#include "ShellFixtures.h"

#include "engine/EngineMessages.h"
#include "platform/system/ByteOrder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "sdk/Sap.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace DismissedQuestionsFile {

// How a user closes a box without its buttons, or takes its default.
enum class Gesture { Escape, CloseBox, Return };

const char* Name(Gesture g)
{
    switch (g) {
    case Gesture::Escape:
        return "Escape";
    case Gesture::CloseBox:
        return "the close box";
    default:
        return "Return";
    }
}

void Make(QWidget* window, Gesture g)
{
    if (g == Gesture::CloseBox)
        window->windowHandle()->close(); // through the window system, as the close box does
    else
        QTest::keyClick(window->windowHandle(), g == Gesture::Escape ? Qt::Key_Escape : Qt::Key_Return);
}

// The text a message box shows (its one label with text).
QString BoxText(QWidget* box)
{
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            return label->text();
    return {};
}

// While it lives, every modal window that opens is answered with the gesture once it has the focus, and the text of
// each is noted.
class Answering {
public:
    explicit Answering(Gesture gesture) : state_(std::make_shared<State>())
    {
        SxTest::PollUntil([gesture, state = state_] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!state->over && modal && modal != state->answered && modal->isVisible() &&
                modal->isAncestorOf(QApplication::focusWidget())) {
                state->answered = modal;
                state->seen.push_back(BoxText(modal));
                Make(modal, gesture);
            }
            return state->over;
        });
    }
    ~Answering() { state_->over = true; }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
    const std::vector<QString>& Seen() const { return state_->seen; }

private:
    struct State {
        std::vector<QString> seen;
        QPointer<QWidget> answered;
        bool over = false;
    };
    std::shared_ptr<State> state_;
};

struct DismissedQuestions : ::testing::Test {
    ShellTest::MainProgram program;
    DismissedQuestions() { SetMainForm(program.form.get()); }
    ~DismissedQuestions() override { SetMainForm(nullptr); }
};

TEST_F(DismissedQuestions, EscapeAndTheCloseBoxChangeNothingAndReturnTakesTheDefault)
{
    ASSERT_EQ(CurrentMessageSink(), nullptr) << "the real boxes";
    struct Case {
        const char* buttons;
        TMsgDlgButtons box;
        int bits; // the same question as the engine asks it
        TModalResult preset;
        int presetBit;
        Gesture gesture;
        TModalResult expected;
        int expectedBit;
    } cases[] = {
        {"Yes/No, Yes the default", mbYesNo, Sap::AskYes | Sap::AskNo, mrYes, Sap::AskYes, Gesture::Escape, mrNo,
         Sap::AskNo},
        {"Yes/No, Yes the default", mbYesNo, Sap::AskYes | Sap::AskNo, mrYes, Sap::AskYes, Gesture::CloseBox, mrNo,
         Sap::AskNo},
        {"Yes/No, Yes the default", mbYesNo, Sap::AskYes | Sap::AskNo, mrYes, Sap::AskYes, Gesture::Return, mrYes,
         Sap::AskYes},
        {"Yes/No, No the default", mbYesNo, Sap::AskYes | Sap::AskNo, mrNo, Sap::AskNo, Gesture::Return, mrNo,
         Sap::AskNo},
        {"Yes/No/Cancel", mbYesNoCancel, Sap::AskYes | Sap::AskNo | Sap::AskCancel, mrYes, Sap::AskYes, Gesture::Escape,
         mrCancel, Sap::AskCancel},
        {"Yes/No/Cancel", mbYesNoCancel, Sap::AskYes | Sap::AskNo | Sap::AskCancel, mrYes, Sap::AskYes,
         Gesture::CloseBox, mrCancel, Sap::AskCancel},
        {"Yes/No/Cancel", mbYesNoCancel, Sap::AskYes | Sap::AskNo | Sap::AskCancel, mrNo, Sap::AskNo, Gesture::Return,
         mrNo, Sap::AskNo},
        {"OK/Cancel", mbOKCancel, Sap::AskOk | Sap::AskCancel, mrOk, Sap::AskOk, Gesture::Escape, mrCancel,
         Sap::AskCancel},
        {"OK/Cancel", mbOKCancel, Sap::AskOk | Sap::AskCancel, mrOk, Sap::AskOk, Gesture::CloseBox, mrCancel,
         Sap::AskCancel},
        {"OK/Cancel", mbOKCancel, Sap::AskOk | Sap::AskCancel, mrOk, Sap::AskOk, Gesture::Return, mrOk, Sap::AskOk},
        {"OK", mbOK, Sap::AskOk, mrOk, Sap::AskOk, Gesture::Escape, mrOk, Sap::AskOk},
        {"OK", mbOK, Sap::AskOk, mrOk, Sap::AskOk, Gesture::CloseBox, mrOk, Sap::AskOk},
        {"OK", mbOK, Sap::AskOk, mrOk, Sap::AskOk, Gesture::Return, mrOk, Sap::AskOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.buttons) + ", " + Name(c.gesture));
        {
            Answering user(c.gesture);
            EXPECT_EQ(MessageDlg("问题", mtConfirmation, c.box, {}, c.preset), c.expected) << "the program's box";
            EXPECT_EQ(user.Seen(), std::vector<QString>{QStringLiteral("问题")});
        }
        {
            Answering user(c.gesture);
            EXPECT_EQ(Messages().Confirm("引擎的问题", c.bits, c.presetBit), c.expectedBit) << "the engine's question";
            EXPECT_EQ(user.Seen(), std::vector<QString>{QStringLiteral("引擎的问题")});
        }
        EXPECT_FALSE(QApplication::activeModalWidget());
        EXPECT_TRUE(program.form->isEnabled());
    }
}

using Bytes = std::vector<char>;

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A WAV file written by sox, then damaged: its RIFF size and its data chunk's size both claim `extra` bytes more than
// the file holds. Answers the frames sox wrote (0 when it could not).
int64_t DamagedWave(const std::string& path, uint32_t extra)
{
    if (!SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(path) + " synth 0.5 sine 440 vol 0.5"))
        return 0;
    const int64_t frames = ShellTest::SoxFrames(path);
    Bytes bytes = ReadBytes(path);
    const auto data = std::search(bytes.begin(), bytes.end(), "data", "data" + 4);
    if (bytes.size() < 12 || data == bytes.end() || bytes.end() - data < 8)
        return 0;
    auto* riffSize = reinterpret_cast<uint8_t*>(bytes.data() + 4);
    auto* dataSize = reinterpret_cast<uint8_t*>(&*data + 4);
    SxSys::PutLe32(riffSize, SxSys::GetLe32(riffSize) + extra);
    SxSys::PutLe32(dataSize, SxSys::GetLe32(dataSize) + extra);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return frames;
}

TEST_F(DismissedQuestions, ADamagedWaveAsksItsSizeQuestionOnceAndEscapeLeavesItClosed)
{
    const std::string path = SxTest::ScratchPath("both-sizes-wrong.wav");
    const int64_t frames = DamagedWave(path, 4000);
    ASSERT_GT(frames, 0);
    QMdiArea* documents = program.form->DocumentArea();
    const auto windows = [&] { return documents->subWindowList().size(); };
    const qsizetype before = windows();
    struct Case {
        Gesture gesture;
        bool opens;
    } cases[] = {{Gesture::Escape, false}, {Gesture::CloseBox, false}, {Gesture::Return, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.gesture));
        Answering user(c.gesture);
        TWaveView* view = program.form->OpenFileWindow(path);
        ASSERT_EQ(user.Seen().size(), 1u) << "one question for the file";
        EXPECT_TRUE(user.Seen()[0].startsWith(QStringLiteral("内部文件大小错误"))) << user.Seen()[0].toStdString();
        EXPECT_EQ(view != nullptr, c.opens);
        EXPECT_EQ(windows(), before + (c.opens ? 1 : 0));
        if (view) {
            EXPECT_EQ(view->Sound().TotalLength(), frames) << "the samples the file holds, as sox counts them";
            view->Sound().SetModified(false);
            program.form->DeleteSoundWindow(view);
        }
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
}

} // namespace DismissedQuestionsFile
