// The command-line batch's progress window as a user looks at it during a run of many small files: drawn with its
// first line while the run goes on, again whenever a tenth of a second has passed, and with its summary before it
// goes. The paints are those the window system asks for (the offscreen platform), watched as they come.
#include "tools/batch/CommandLineBatch.h"

#include "components/FormProgress.h"
#include "engine/AudioEditor.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "engine/Switches.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "platform/ui/Form.h"
#include "sdk/Sfx.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/batch/FormBatchProgress.h"

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the progress window's message list showed at each of its paints: how many lines, the last two, and whether
// the newest was in view.
struct Paint {
    int lines;
    std::vector<std::string> last;
    bool newestInView;
};

class ListPaints : public QObject {
public:
    ListPaints() { QApplication::instance()->installEventFilter(this); }
    ~ListPaints() override { QApplication::instance()->removeEventFilter(this); }
    ListPaints(const ListPaints&) = delete;
    ListPaints& operator=(const ListPaints&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* window = dynamic_cast<TBatchProgressForm*>(watched))
                shownMinimized.push_back(window->isMinimized());
        if (event->type() != QEvent::Paint)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* form = widget ? dynamic_cast<TBatchProgressForm*>(widget->window()) : nullptr;
        if (form && watched == form->Bar)
            barPaints.push_back({form->Bar->value(), form->Messages->count()});
        auto* list = qobject_cast<QListWidget*>(watched->parent());
        if (!list || watched != list->viewport() || !dynamic_cast<TBatchProgressForm*>(list->window()))
            return false;
        Paint paint{list->count(), {}, false};
        for (int row = std::max(0, list->count() - 2); row < list->count(); ++row)
            paint.last.push_back(list->item(row)->text().toStdString());
        if (list->count() > 0)
            paint.newestInView = list->viewport()->rect().contains(list->visualItemRect(list->item(list->count() - 1)));
        paints.push_back(paint);
        return false;
    }

    std::vector<Paint> paints;
    std::vector<bool> shownMinimized; // at each show of a progress window
    // The paints of the step bar: the value it showed and how many lines the window held meanwhile.
    struct BarPaint {
        int value;
        int lines;
    };
    std::vector<BarPaint> barPaints;
};

// A progress clock that reads `step` milliseconds later at every reading (0: it stands still).
class SteppingClock {
public:
    explicit SteppingClock(std::int64_t step) : saved(CurrentProgressTiming())
    {
        CurrentProgressTiming().Clock = [this, step] { return now += step; };
    }
    ~SteppingClock() { CurrentProgressTiming() = saved; }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

private:
    ProgressTiming saved;
    std::int64_t now = 1000000;
};

class CommandLineRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("sox"))
            GTEST_SKIP() << "sox is not installed";
        folder = SxTest::ScratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder + "/in");
        fs::create_directories(folder + "/out");
        const std::string first = folder + "/in/f00.wav";
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(first) + " synth 0.01 sine 300"));
        for (int i = 1; i < kFiles; ++i)
            fs::copy_file(first, folder + "/in/f" + (i < 10 ? "0" : "") + std::to_string(i) + ".wav");
        SXRegistry preset("Batch\\Presets\\Lines");
        preset.WriteBool("CommonFolder", true);
        preset.WriteString("Folder", folder + "/out");
        preset.WriteBool("Overwrite", true);
        preset.WriteInteger("InfoMode", 1);
        AudioEditor::SetFileOpener(&opener);
        // The window stands for one on a screen that a user looks at; the offscreen platform draws it all the same.
        SetOnAScreen(true);
    }
    void TearDown() override
    {
        SetOnAScreen(std::nullopt);
        AudioEditor::SetFileOpener(nullptr);
        SetCommandLine({});
    }

    // The run over every file of the folder, as "-process:Lines <folder>/in/*.wav" starts it.
    int Run()
    {
        SetCommandLine({"-process:Lines", folder + "/in/*.wav"});
        return RunBatchFromCommandLine(nullptr, nullptr);
    }

    static constexpr int kFiles = 40;
    std::string folder;
    AudioManager formats{false};
    ManagerFileOpener opener{formats};
};

// Every line and the two summary lines: how many the window holds at the end.
constexpr int kAllLines = 40 + 2;

// The window shows (not minimised) and is drawn with its first line while the run goes on, and with the summary
// scrolled into view before it goes; with a clock that stands still nothing else makes it go through the event loop.
TEST_F(CommandLineRun, TheWindowShowsItsFirstLineWhileTheRunGoesOnAndItsSummaryBeforeItGoes)
{
    const SteppingClock still(0);
    ListPaints watched;
    ASSERT_EQ(Run(), 0);
    // Shown as it is: the run has no other window to be looked at.
    EXPECT_EQ(watched.shownMinimized, std::vector<bool>{false});
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/out"), fs::directory_iterator()), kFiles);
    std::set<int> shown;
    for (const Paint& paint : watched.paints)
        shown.insert(paint.lines);
    EXPECT_EQ(shown.count(1), 1u) << "never drawn with its first line";
    ASSERT_FALSE(watched.paints.empty());
    const Paint& last = watched.paints.back();
    EXPECT_EQ(last.lines, kAllLines);
    EXPECT_EQ(last.last, (std::vector<std::string>{"已处理：完成 40 ，总数 40。", "错误：0，警告：0"}));
}

// Whenever a tenth of a second has passed since the window last went through the event loop, the next line takes
// it there: with a clock that moves that much at every reading, the window is drawn with each line as it comes.
TEST_F(CommandLineRun, TheWindowIsDrawnWithEachLineWhenATenthOfASecondPassesBetweenThem)
{
    const SteppingClock fast(100);
    ListPaints watched;
    ASSERT_EQ(Run(), 0);
    std::set<int> shown;
    for (const Paint& paint : watched.paints)
        shown.insert(paint.lines);
    for (int lines = 1; lines <= kAllLines; ++lines)
        EXPECT_EQ(shown.count(lines), 1u) << "never drawn with " << lines << " lines";
    // Whoever has the window drawn, its newest line is in view.
    for (const Paint& paint : watched.paints)
        EXPECT_TRUE(paint.lines == 0 || paint.newestInView) << "drawn with " << paint.lines << " lines";
    ASSERT_FALSE(watched.paints.empty());
    EXPECT_EQ(watched.paints.back().last[0], "已处理：完成 40 ，总数 40。");
}

// A long file's step bar moves at every block the run writes. It is drawn when the window goes through the event loop,
// not at each move: with a clock that stands still that is with the file's line (its first show comes with it) and
// never again with the summary, where the bar stands full as it was drawn. With a clock that moves a screen's frame at
// every reading, the bar is drawn as the file goes on, its progress shown.
TEST_F(CommandLineRun, TheStepBarIsDrawnAtTheWindowsPaceNotAtEachMove)
{
    const std::string take = folder + "/long.wav";
    ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 1 -b 16 " + SxTest::Quote(take) + " synth 10 sine 300"));
    for (const int step : {0, 16}) {
        SCOPED_TRACE(step);
        const SteppingClock clock(step);
        ListPaints watched;
        SetCommandLine({"-process:Lines", take});
        ASSERT_EQ(RunBatchFromCommandLine(nullptr, nullptr), 0);
        const std::vector<ListPaints::BarPaint>& paints = watched.barPaints;
        std::set<int> between;
        for (const auto& paint : paints)
            if (paint.value > 0 && paint.value < 100)
                between.insert(paint.value);
        if (step > 0) {
            EXPECT_GE(between.size(), 5u) << "the file's progress was not drawn as it went";
            continue;
        }
        EXPECT_LE(paints.size(), 2u) << "drawn at each move";
        for (const auto& paint : paints)
            EXPECT_LT(paint.lines, 3) << "drawn again with the summary, where it stands as it was drawn";
        ASSERT_FALSE(paints.empty());
        EXPECT_EQ(paints.back().value, 100);
    }
}

// Whether the window is on a screen, as a case says, for the time of a test.
class ScreenAnswer {
public:
    explicit ScreenAnswer(bool onAScreen) { SetOnAScreen(onAScreen); }
    ~ScreenAnswer() { SetOnAScreen(std::nullopt); }
    ScreenAnswer(const ScreenAnswer&) = delete;
    ScreenAnswer& operator=(const ScreenAnswer&) = delete;
};

// A run with a file that is missing (one error line) waits for OK where its window is on a screen and no log was
// asked for, so that the user reads why; with a log, with every file done or where nothing shows, it ends by itself.
// Its status tells the script either way. The window's OK is clicked on a pass of the event loop after the one in
// which it was first seen with every line drawn: a window that goes at once has no such pass.
TEST_F(CommandLineRun, AFailedRunWaitsForOkOnAScreenWithoutALog)
{
    const struct {
        const char* what;
        bool onAScreen;
        bool log;
        bool missing;
        bool waits;
    } cases[] = {
        {"a missing file on a screen", true, false, true, true},
        {"a missing file on a screen, with a log", true, true, true, false},
        {"every file done on a screen", true, false, false, false},
        {"a missing file where nothing shows", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenAnswer screen(c.onAScreen);
        std::vector<std::string> line{"-process:Lines", folder + "/in/f00.wav"};
        if (c.missing)
            line.push_back(folder + "/in/missing.wav");
        if (c.log)
            line.push_back("-proclog:" + folder + "/run.log");
        SetCommandLine(line);
        // The poll outlives the case when nothing waited: it ends at its next pass.
        struct Watch {
            ListPaints paints;
            bool seen = false;
            bool clicked = false;
            bool over = false;
        };
        const auto watch = std::make_shared<Watch>();
        const int lines = (c.missing ? 2 : 1) + 2;
        SxTest::PollUntil([watch, lines] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* form = dynamic_cast<TBatchProgressForm*>(window);
                if (watch->over || !form || !form->isVisible() || !form->Ok->isVisible() || !form->Ok->isEnabled())
                    continue;
                if (watch->seen) {
                    watch->clicked = true;
                    form->Ok->Click();
                    return true;
                }
                const std::vector<Paint>& paints = watch->paints.paints;
                watch->seen =
                    std::any_of(paints.begin(), paints.end(), [&](const Paint& p) { return p.lines == lines; });
            }
            return watch->over;
        });
        EXPECT_EQ(RunBatchFromCommandLine(nullptr, nullptr), c.missing ? 1 : 0);
        watch->over = true;
        EXPECT_EQ(watch->clicked, c.waits);
        EXPECT_TRUE(fs::exists(folder + "/out/f00.wav"));
    }
}

// Lines that come while the run's own progress object has the window's events handled (a long step's updates, before
// and after a line) are drawn with the newest in view, as are those the window draws itself.
TEST(BatchProgressLines, WhoeverHasTheWindowDrawnItsNewestLineIsInView)
{
    const SteppingClock still(0);
    TBatchProgressForm form(nullptr, 400, QStringLiteral("批处理"));
    form.show();
    ListPaints watched;
    Sfx::Progress* progress = form.Progress();
    progress->Start("保存", 0, 400);
    for (int i = 0; i < 400; ++i) {
        form.SetFile("/music/take " + std::to_string(i) + ".wav", true);
        if (i % 40 == 39)
            progress->Update(i);
        form.AddMessage(InterfaceText(Text::Done), BatchInformation);
        if (i % 40 == 39)
            progress->Update(i);
    }
    ASSERT_GE(watched.paints.size(), 10u);
    for (const Paint& paint : watched.paints)
        EXPECT_TRUE(paint.newestInView) << "drawn with " << paint.lines << " lines";
}

// The window's events are handled while the summary comes (a tenth of a second passes at every reading of this clock):
// an OK clicked at the first moment it shows ends the wait, it is not taken back when the wait begins.
TEST(BatchProgressLines, AnOkClickedAsSoonAsItShowsEndsTheWait)
{
    const SteppingClock fast(100);
    TBatchProgressForm form(nullptr, 1, QStringLiteral("批处理"));
    form.show();
    form.SetFile("/music/take.wav", true);
    form.AddMessage(InterfaceText(Text::Done), BatchInformation);
    int clicks = 0;
    bool takenBack = false;
    SxTest::PollUntil([&] {
        if (!form.isVisible() || !form.Ok->isVisible() || !form.Ok->isEnabled() || form.ModalResult() == mrOk)
            return false;
        // Visible, enabled and not answered: the first click, or one taken back (clicked again so the test ends).
        takenBack = takenBack || clicks > 0;
        ++clicks;
        form.Ok->Click();
        return false;
    });
    form.Finish(1, true);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(takenBack) << "the first OK was taken back";
}

// Counts the standard icons asked of it.
class IconLookups : public QProxyStyle {
public:
    IconLookups() : QProxyStyle(QApplication::style()->name()) {}
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        ++asked[icon];
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    mutable std::map<StandardPixmap, int> asked;
};

// A line's icon is looked up with the first line of its level and kept (the first look-up reads the desktop's icon
// theme), never for a level no line has; where nothing shows no one sees the icons, and none is looked up.
TEST(BatchProgressLines, EachLevelsIconIsLookedUpOnceWhenALineNeedsIt)
{
    for (const bool onAScreen : {true, false}) {
        SCOPED_TRACE(onAScreen);
        const ScreenAnswer screen(onAScreen);
        const SteppingClock still(0);
        IconLookups style;
        TBatchProgressForm form(nullptr, 3, QStringLiteral("批处理"));
        form.setStyle(&style);
        form.show();
        for (const int level : {BatchInformation, BatchInformation, BatchError, BatchInformation}) {
            form.SetFile("/music/take.wav", true);
            form.AddMessage(InterfaceText(Text::Done), level);
        }
        form.Finish(3, false);
        using Asked = std::map<QStyle::StandardPixmap, int>;
        const Asked expected =
            onAScreen ? Asked{{QStyle::SP_MessageBoxInformation, 1}, {QStyle::SP_MessageBoxCritical, 1}} : Asked{};
        EXPECT_EQ(style.asked, expected);
        ASSERT_EQ(form.Messages->count(), 6);
        for (int row = 0; row < form.Messages->count(); ++row)
            EXPECT_EQ(form.Messages->item(row)->icon().isNull(), !onAScreen || row >= 4) << row;
        form.hide();
    }
}

// Where nothing shows, no one sees the window: it is shown (as it is, not minimised) but never drawn, and the run
// goes on as on a screen.
TEST_F(CommandLineRun, WhereNothingShowsTheWindowIsNeverDrawn)
{
    SetOnAScreen(false);
    ListPaints watched;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(watched.shownMinimized, std::vector<bool>{false});
    EXPECT_TRUE(watched.paints.empty()) << "drawn " << watched.paints.size() << " times";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/out"), fs::directory_iterator()), kFiles);
}

// Where nothing shows (Qt's offscreen platform, as the tests run), no one sees the lines drawn: neither the first line
// nor the summary takes the window through the event loop, where a call queued before them would run. On a screen
// both are drawn before the run goes on (the runs above).
TEST(BatchProgressLines, WhereNothingShowsNoLineIsWaitedFor)
{
    ASSERT_FALSE(OnAScreen());
    const SteppingClock still(0);
    TBatchProgressForm form(nullptr, 1, QStringLiteral("批处理"));
    form.show();
    bool inTheWindow = true;
    bool ranThere = false;
    QTimer::singleShot(0, &form, [&] { ranThere = inTheWindow; });
    form.SetFile("/music/take.wav", true);
    form.AddMessage(InterfaceText(Text::Done), BatchInformation);
    form.Finish(1, false);
    inTheWindow = false;
    EXPECT_FALSE(ranThere) << "the window waited in the event loop";
    QApplication::processEvents();
}

// Counts the buttons whose margin is asked of the style (the fit of a window's texts measures a button's text with it;
// nothing else asks it of a window that is not laid out by a layout nor drawn).
class ButtonMeasures : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int measured = 0;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ButtonMargin && qobject_cast<const QPushButton*>(widget))
            ++const_cast<ButtonMeasures*>(this)->measured;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Where nothing shows, the run's progress window is never drawn, and its texts, which no one reads, are not measured
// to fit. On a screen they are, as the window shows.
TEST(BatchProgressLines, WhereNothingShowsTheTextsAreNotMeasuredToFit)
{
    ASSERT_FALSE(OnAScreen());
    // The application's style (which the window's controls ask their sizes of) counts, and is the same again after.
    const QString styleName = QApplication::style()->name();
    auto* measures = new ButtonMeasures(QStyleFactory::create(styleName));
    QApplication::setStyle(measures);
    struct Back {
        QString name;
        ~Back()
        {
            QApplication::setStyle(QStyleFactory::create(name));
            SetOnAScreen(std::nullopt);
        }
    } back{styleName};
    {
        const BatchProgress progress(nullptr, QStringLiteral("批处理"), 1);
        ASSERT_TRUE(progress->isVisible());
        EXPECT_EQ(measures->measured, 0) << "the texts of a window no one sees were measured";
    }
    SetOnAScreen(true);
    const BatchProgress progress(nullptr, QStringLiteral("批处理"), 1);
    EXPECT_GT(measures->measured, 0);
}

// Another program at work while a result is written: at the first reading of the progress clock that finds the
// program's temporary file ("sxv") in the folder, `swap` runs, once. The write's progress starts right after that file
// is made and reads the clock, as every line does, so the swap comes between the start and the rename whichever
// thread writes. Any thread.
class SwapWhileWriting {
public:
    SwapWhileWriting(std::string folder, std::function<void()> swap) : saved_(CurrentProgressTiming())
    {
        CurrentProgressTiming().Clock = [this, folder = std::move(folder), swap = std::move(swap)] {
            const std::lock_guard<std::mutex> hold(lock_);
            std::error_code error;
            if (!swapped_)
                for (const auto& entry : fs::directory_iterator(folder, error))
                    if (entry.path().filename().string().starts_with("sxv")) {
                        swap();
                        swapped_ = true;
                        break;
                    }
            return saved_.Clock();
        };
    }
    ~SwapWhileWriting() { CurrentProgressTiming() = saved_; }
    SwapWhileWriting(const SwapWhileWriting&) = delete;
    SwapWhileWriting& operator=(const SwapWhileWriting&) = delete;

    bool Swapped()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return swapped_;
    }

private:
    ProgressTiming saved_;
    std::mutex lock_;
    bool swapped_ = false;
};

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An output swapped, while the result is written, for what no replacement takes is refused as one there from the
// start: the run ends with an error line and status 1, the pipe is still a pipe, the link still leads to its file
// and that file keeps its content, and no temporary file is left.
TEST_F(CommandLineRun, AnOutputSwappedWhileTheResultIsWrittenIsRefused)
{
    const std::string output = folder + "/out/f00.wav";
    const std::string other = folder + "/elsewhere.wav";
    const struct {
        const char* what;
        std::function<void()> swap;
        std::function<void()> check;
    } cases[] = {
        {"a named pipe",
         [&] {
             fs::remove(output);
             ::mkfifo(output.c_str(), 0666);
         },
         [&] { EXPECT_TRUE(fs::is_fifo(output)); }},
        {"a link to another file",
         [&] {
             std::ofstream(other) << "someone else's";
             fs::remove(output);
             fs::create_symlink(other, output);
         },
         [&] {
             EXPECT_TRUE(fs::is_symlink(output));
             EXPECT_EQ(fs::read_symlink(output), other);
             EXPECT_EQ(FileText(other), "someone else's");
         }},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder + "/out");
        fs::create_directories(folder + "/out");
        std::ofstream(output) << "old";
        const std::string log = folder + "/run" + std::to_string(run++) + ".log";
        SetCommandLine({"-process:Lines", folder + "/in/f00.wav", "-proclog:" + log});
        SwapWhileWriting swapping(folder + "/out", c.swap);
        EXPECT_EQ(RunBatchFromCommandLine(nullptr, nullptr), 1);
        EXPECT_TRUE(swapping.Swapped());
        const std::string lines = FileText(log);
        EXPECT_NE(lines.find(StatusText(Serr::StatusCannotCreate)), std::string::npos) << lines;
        EXPECT_NE(lines.find("错误：1，"), std::string::npos) << lines;
        c.check();
        for (const auto& entry : fs::directory_iterator(folder + "/out"))
            EXPECT_FALSE(entry.path().filename().string().starts_with("sxv")) << entry.path();
    }
}

} // namespace
