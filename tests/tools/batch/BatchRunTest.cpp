// The lines of a batch run and its output writing: how a line is composed (step, file name, blanks) and counted,
// the log file's bytes, the progress window's file label and summary, the output check (a file in use by another
// process gives text 175), a cancel that leaves no partial file, and the process list applied to an open sound as
// one undo step that keeps the history before it. A result whose rename over the output fails is kept beside it
// under a name the clean-up of stale temporary files leaves alone.
#include "tools/batch/BatchRun.h"
#include "tools/batch/BatchOutput.h"
#include "tools/batch/BatchReport.h"
#include "tools/batch/FormBatch.h"
#include "tools/batch/FormBatchProgress.h"

#include "effects/BuiltinEffects.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/File.h"
#include "engine/Options.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "plugins/PluginManager.h"
#include "tests/display/SoundWindowFixture.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/NameTakenWhileWriting.h"
#include "tests/support/PermissionBits.h"
#include "tests/tools/batch/BatchFixtures.h"
#include "tools/batch/EditCommand.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using BatchTest::RecordingReport;

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ComposeCase {
    const char* what;
    std::string file;
    int step;
    int level;
    std::string text;
    std::string expected;
};

// A line: the step prefix for errors and warnings only, then the file name; line feeds and tabs become blanks.
TEST(BatchMessages, CompositionCountsAndLogBytes)
{
    const std::string step = InterfaceText(Text::Steps);
    const ComposeCase cases[] = {
        {"warning with a step", "/music/a.wav", 3, BatchWarning, "careful", "a.wav: " + step + "3: careful"},
        {"the step was cleared", "/music/a.wav", 0, BatchWarning, "again", "a.wav: again"},
        {"error with a step", "b.aiff", 2, BatchError, "broken", "b.aiff: " + step + "2: broken"},
        {"information keeps no step", "b.aiff", 5, BatchInformation, "完成。", "b.aiff: 完成。"},
        {"no file", "", 1, BatchError, "x", step + "1: x"},
        {"summary", "", 0, BatchSummary, "已处理", "已处理"},
        {"blanks for breaks and tabs", "c.wav", 0, BatchError, "one\ntwo\tthree", "c.wav: one two three"},
    };
    const std::string log = SxTest::ScratchPath("compose.log");
    auto messages = std::make_unique<BatchMessages>();
    ASSERT_TRUE(messages->OpenLog(log));
    std::string expectedLog;
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.what);
        messages->SetFileName(c.file);
        if (c.step)
            messages->SetStep(c.step);
        EXPECT_EQ(messages->Compose(c.text, c.level), c.expected);
        EXPECT_EQ(messages->Step(), 0);
        expectedLog += c.expected + "\n";
    }
    EXPECT_EQ(messages->Errors(), 3);
    EXPECT_EQ(messages->Warnings(), 2);
    EXPECT_EQ(ReadText(log), expectedLog);

    // A log opened again starts empty.
    messages.reset();
    BatchMessages again;
    ASSERT_TRUE(again.OpenLog(log));
    EXPECT_EQ(ReadText(log), "");
    EXPECT_FALSE(again.OpenLog(SxTest::ScratchPath("no/such/folder/x.log")));
}

// The output check: absent, present without overwrite (174), present and held by another process (175).
TEST(BatchOutput, CheckOutputFileRefusesExistingAndHeldFiles)
{
    const std::string path = SxTest::ScratchPath("held.wav");
    const std::string quoted = "\"" + FileNamePart(path) + "\": ";
    RecordingReport report;
    EXPECT_TRUE(CheckOutputFile(report, path, false));
    std::ofstream(path) << "data";
    EXPECT_FALSE(CheckOutputFile(report, path, false));
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].text, quoted + std::string(InterfaceText(Text::FileExistsNotOverwritten)));
    EXPECT_EQ(report.lines[0].level, BatchError);
    EXPECT_TRUE(CheckOutputFile(report, path, true));
    {
        SxTest::ChildProcess holder([&](const std::function<void()>& ready) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            ::flock(fd, LOCK_SH);
            ready();
        });
        ASSERT_TRUE(holder.Ready());
        EXPECT_FALSE(CheckOutputFile(report, path, true));
        ASSERT_EQ(report.lines.size(), 2u);
        EXPECT_EQ(report.lines[1].text, quoted + std::string(InterfaceText(Text::FileInUse)));
        // Without overwrite the answer is 174 whatever the file's state.
        EXPECT_FALSE(CheckOutputFile(report, path, false));
        EXPECT_EQ(report.lines[2].text, quoted + std::string(InterfaceText(Text::FileExistsNotOverwritten)));
    }
    EXPECT_TRUE(CheckOutputFile(report, path, true));
}

// Cancels on the n-th update.
class CancellingProgress : public Sfx::Progress {
public:
    explicit CancellingProgress(int after) : after(after) {}
    void Release() override {}
    void Start(const char*, double, double) override {}
    void Show() override {}
    bool Update(double) override { return ++updates < after; }
    void Finish() override {}
    int after;
    int updates = 0;
};

class Writing : public ::testing::Test {
protected:
    // The program's own wave format of 16 bits, stereo, at 44100 Hz, with a file object of its type.
    bool WaveFile(PluginPtr<Sap::AudioFile>& file, PluginPtr<Sap::Format>& format)
    {
        AudioEditor source(source_, AudioEditor::StorageMemory, nullptr, true);
        Sap::AudioFile* f = nullptr;
        Sap::Format* copy = nullptr;
        if (!CreateAudioFileForFormat(source.GetFormat(), f, copy))
            return false;
        file.reset(f);
        format.reset(copy);
        return true;
    }
    void SetUp() override
    {
        ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(source_) + " synth 0.1 sine 300"));
        AudioEditor::SetFileOpener(&opener);
    }
    void TearDown() override { AudioEditor::SetFileOpener(nullptr); }
    AudioManager manager{false};
    ManagerFileOpener opener{manager};
    std::string source_ = SxTest::ScratchPath("src.wav");
};

// A cancel while writing removes the partly written file and logs no error line; a complete write logs "完成。".
TEST_F(Writing, ACancelLeavesNoPartialFileAndNoErrorLine)
{
    PluginPtr<Sap::AudioFile> file;
    PluginPtr<Sap::Format> format;
    ASSERT_TRUE(WaveFile(file, format));
    AudioEditor sound;
    SoundFixtures::MakeSound(sound, 2, 44100, {{100000, 0.0f}});
    CancellingProgress cancel(2);
    RecordingReport report;
    report.progress = &cancel;
    const std::string path = SxTest::ScratchPath("partial.wav");
    {
        TrainEffect train(&sound, 0, sound.TotalLength(), nullptr);
        EXPECT_FALSE(WriteTrainToAudioFile(report, path, *file, *format, train));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(report.lines.empty()) << report.Text();

    report.progress = nullptr;
    ASSERT_TRUE(WaveFile(file, format));
    TrainEffect train(&sound, 0, sound.TotalLength(), nullptr);
    EXPECT_TRUE(WriteTrainToAudioFile(report, path, *file, *format, train));
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].text, InterfaceText(Text::Done));
    EXPECT_EQ(SxTest::Output("soxi -s " + SxTest::Quote(path)), "100000\n");
}

// The window: the file label shortens long names, the counter shows files started, the summary follows the counts,
// and without a log Finish waits for OK.
TEST(BatchProgressWindow, LabelsSummaryAndWaitingForOk)
{
    TBatchProgressForm form(nullptr, 2, QStringLiteral("批处理"));
    form.show();
    form.SetFile("/music/" + std::string(35, 'x') + ".wav", true);
    EXPECT_EQ(form.FileLabel->text().toStdString(), std::string(35, 'x') + "...");
    EXPECT_EQ(form.FileCount->text().toStdString(), "0/2");
    form.SetFile("/music/short.wav", true);
    EXPECT_EQ(form.FileLabel->text().toStdString(), "short.wav");
    EXPECT_EQ(form.FileCount->text().toStdString(), "1/2");
    form.SetStep(2);
    form.AddMessage("careful", BatchWarning);
    form.AddMessage("careful again", BatchWarning);
    ASSERT_EQ(form.Messages->count(), 2);
    EXPECT_EQ(form.Messages->item(0)->text().toStdString(), "short.wav: 步数2: careful");
    EXPECT_EQ(form.Messages->item(1)->text().toStdString(), "short.wav: careful again");

    // OK is clicked once it shows; Cancel has gone by then.
    bool clicked = false;
    SxTest::PollUntil([&] {
        if (!form.Ok->isVisible() || !form.Ok->isEnabled())
            return false;
        clicked = !form.Cancel->isVisible();
        form.Ok->Click();
        return true;
    });
    form.Finish(1, true);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_EQ(form.FileCount->text().toStdString(), "2/2");
    ASSERT_EQ(form.Messages->count(), 4);
    EXPECT_EQ(form.Messages->item(2)->text().toStdString(), "已处理：完成 1 ，总数 2。");
    EXPECT_EQ(form.Messages->item(3)->text().toStdString(), "错误：0，警告：2");

    // With a log open it does not wait.
    const std::string log = SxTest::ScratchPath("window.log");
    TBatchProgressForm logged(nullptr, 1, QStringLiteral("批处理"));
    logged.show();
    ASSERT_TRUE(logged.OpenLog(log));
    logged.Finish(0, true);
    EXPECT_EQ(ReadText(log), "已处理：完成 0 ，总数 1。\n错误：0，警告：0\n");
}

// Measures lines for the list and counts how often.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable int measured = 0;
};

// A long run's lines, each shown as it comes: a line costs the same however many came before it, since the list
// measures lines a bounded number of times each instead of all of them for every new one. A long line among short
// ones can still be scrolled to its end, and the newest line is in view.
TEST(BatchProgressWindow, EachLineIsMeasuredOnceWhateverCameBeforeIt)
{
    TBatchProgressForm form(nullptr, 1, QStringLiteral("批处理"));
    auto* counting = new CountingDelegate(form.Messages);
    form.Messages->setItemDelegate(counting);
    form.show();
    const QString longLine = QStringLiteral("很长的一行 ") + QString(300, QLatin1Char('x'));
    constexpr int lines = 400;
    for (int i = 0; i < lines; ++i) {
        form.SetFile("/music/take " + std::to_string(i) + ".wav", true);
        form.AddMessage(i == 10 ? longLine.toStdString() : InterfaceText(Text::Done), i == 10 ? BatchError : 0);
        QApplication::processEvents();
    }
    EXPECT_LE(counting->measured, 3 * lines);
    ASSERT_EQ(form.Messages->count(), lines);
    // The list scrolls to its newest line as the window is next drawn, which a busy machine may hold back a moment.
    const QListWidgetItem* last = form.Messages->item(lines - 1);
    QRect shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = form.Messages->visualItemRect(last);
            return shown.top() >= 0 && shown.bottom() <= form.Messages->viewport()->height();
        },
        10000))
        << "the newest line stands at " << shown.top() << ".." << shown.bottom() << " in a list "
        << form.Messages->viewport()->height() << " high";
    const int longWidth = form.Messages->fontMetrics().horizontalAdvance(form.Messages->item(10)->text());
    EXPECT_GE(form.Messages->horizontalScrollBar()->maximum() + form.Messages->viewport()->width(), longWidth);
}

// Where nothing shows, the run's window is never drawn: its lines are kept (they go to the error stream and the log
// as well) but none is measured for a list no one sees, which shaped each line's text with the fonts.
TEST(BatchProgressWindow, AWindowThatIsNeverDrawnMeasuresNoLine)
{
    ASSERT_FALSE(OnAScreen());
    BatchProgress progress(nullptr, QStringLiteral("批处理"), 1);
    auto* counting = new CountingDelegate(progress->Messages);
    progress->Messages->setItemDelegate(counting);
    progress->SetFile("/music/take.wav", true);
    progress->AddMessage(InterfaceText(Text::Done), BatchInformation);
    progress->Finish(1, false);
    EXPECT_EQ(counting->measured, 0);
    ASSERT_EQ(progress->Messages->count(), 3);
    EXPECT_EQ(progress->Messages->item(2)->text().toStdString(), "错误：0，警告：0");
}

// Apply on an open sound: the whole process list is one undo step named after the dialog, and the steps the sound
// had before stay (they used to be trimmed away).
TEST(BatchApply, OneUndoStepAndTheEarlierHistoryStays)
{
    WindowFixtures::RecordingHost host;
    WindowFixtures::Window window(WindowFixtures::SineSound(2, 44100));
    AudioEditor& sound = window.Sound();
    sound.PushUndo("earlier edit");
    ASSERT_EQ(sound.UndoCount(), 1u);
    const int64_t before = sound.TotalLength();

    TBatchForm form(nullptr, nullptr, window.view);
    form.AddEditItem(std::make_unique<Selection>(PositionSpec{0, 0, 0}, PositionSpec{0, 0.5, 0}));
    form.AddEditItem(std::make_unique<SimpleEdit>(EditCommand::Delete));
    // The progress window's OK is clicked once the run has ended and it shows.
    SxTest::PollUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = dynamic_cast<TBatchProgressForm*>(w); progress && progress->Ok->isVisible()) {
                progress->Ok->Click();
                return true;
            }
        return false;
    });
    form.ApplyExecute();
    EXPECT_EQ(sound.TotalLength(), before - 22050);
    ASSERT_EQ(sound.UndoCount(), 2u);
    EXPECT_STREQ(sound.GetUndoName(0), "批处理");
    EXPECT_STREQ(sound.GetUndoName(1), "earlier edit");
    sound.Undo();
    EXPECT_EQ(sound.TotalLength(), before);
}

} // namespace

namespace {

// The step texts: one effect over the whole sound writes straight into the file (1/1, "/保存"); a marker command
// before it makes the effect and the save two steps (2/3 and 3/3). The result holds the inverted samples.
TEST_F(Writing, StepTextsOfMergedAndSeparateSaves)
{
    EffectManager effects(BuiltinModuleName, &BuiltinEffectRecord(), false);
    const std::string invert = MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Invert));
    const std::string save = InterfaceText(Text::Save);
    BatchSettings settings;
    settings.steps.push_back({BatchStep::EffectPreset, invert, "", nullptr});
    settings.naming = {true, SxTest::ScratchPath("steps"), false, ""};
    {
        RecordingReport report;
        BatchRun run(settings, report, &effects);
        EXPECT_EQ(run.ProcessFiles({source_}, false), 1) << report.Text();
        EXPECT_NE(std::find(report.suffixes.begin(), report.suffixes.end(), invert + "/" + save + " - 1/1"),
                  report.suffixes.end());
        EXPECT_EQ(report.Text(), FileNamePart(source_) + ": " + InterfaceText(Text::Done) + "\n");
    }
    const std::vector<float> in = BatchTest::Samples(source_);
    const std::vector<float> out = BatchTest::Samples(settings.naming.folder + "/" + FileNamePart(source_));
    ASSERT_EQ(in.size(), out.size());
    for (size_t i = 0; i < in.size(); i += 97)
        EXPECT_NEAR(out[i], -in[i], 1.0 / 32768) << i;

    Selection markers(PositionSpec{0, 0, 0}, PositionSpec{0, 0.05, 0});
    settings.steps.insert(settings.steps.begin(), {BatchStep::Edit, markers.GetName(), "", &markers});
    settings.overwrite = true;
    RecordingReport report;
    BatchRun run(settings, report, &effects);
    EXPECT_EQ(run.ProcessFiles({source_}, false), 1) << report.Text();
    const auto has = [&](const std::string& text) {
        return std::find(report.suffixes.begin(), report.suffixes.end(), text) != report.suffixes.end();
    };
    EXPECT_TRUE(has(invert + " - 2/3"));
    EXPECT_TRUE(has(save));
}

// The window as a user reads it during a run: the step bar and the text beside it as each new file starts, and every
// value the bar takes, by the file the window names then.
class WatchedProgressForm : public TBatchProgressForm {
public:
    explicit WatchedProgressForm(int count) : TBatchProgressForm(nullptr, count, QStringLiteral("批处理"))
    {
        QObject::connect(Bar, &QProgressBar::valueChanged, this,
                         [this](int value) { values[FileLabel->text().toStdString()].push_back(value); });
    }
    void SetFile(const std::string& name, bool advance) override
    {
        TBatchProgressForm::SetFile(name, advance);
        if (advance)
            atStart.push_back({Bar->value(), Label->text().toStdString()});
    }
    std::vector<std::pair<int, std::string>> atStart;
    std::map<std::string, std::vector<int>> values;
};

// Files of 30 s and of 1 s through a reverb, one after another and on worker threads: each file starts with an empty
// step bar and no text beside it, never the full bar of the file before; one after another, each file's bar then
// moves through its own progress. On workers a file whose work was done before its turn keeps the empty bar.
TEST_F(Writing, EachFilesBarShowsItsOwnProgressAndNoneWhereItHasNone)
{
    EffectManager effects(BuiltinModuleName, &BuiltinEffectRecord(), false);
    std::vector<std::string> files;
    for (const int seconds : {30, 1, 30, 1}) {
        files.push_back(SxTest::ScratchPath("take " + std::to_string(files.size()) + ".wav"));
        ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(files.back()) + " synth " +
                                  std::to_string(seconds) + " sine 300 sine 500 vol 0.5"));
    }
    BatchSettings settings;
    settings.steps.push_back(
        {BatchStep::EffectPreset, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Reverb)), "", nullptr});
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        settings.naming = {true, SxTest::ScratchPath("bars"), false, ""};
        WatchedProgressForm form(static_cast<int>(files.size()));
        form.show();
        BatchRun run(settings, form, &effects);
        run.SetWorkers(workers);
        ASSERT_EQ(run.ProcessFiles(files, false), 4);
        ASSERT_EQ(form.atStart.size(), files.size());
        for (const auto& [bar, text] : form.atStart) {
            EXPECT_EQ(bar, form.Bar->minimum() - 1) << "a new file starts with the bar of the file before";
            EXPECT_EQ(text, "");
        }
        if (workers > 1)
            continue;
        for (const std::string& file : files) {
            const std::vector<int>& values = form.values[FileNamePart(file)];
            EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }))
                << FileNamePart(file) << " " << testing::PrintToString(values);
        }
    }
}

// A source that is there but may not be read is named as such, not as missing or of an unknown type; the run goes
// on to the next file.
TEST_F(Writing, ASourceThatMayNotBeReadSaysAccessIsRefused)
{
    EffectManager effects(BuiltinModuleName, &BuiltinEffectRecord(), false);
    BatchSettings settings;
    settings.steps.push_back(
        {BatchStep::EffectPreset, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Invert)), "", nullptr});
    settings.naming = {true, SxTest::ScratchPath("out"), false, ""};
    const std::string locked = SxTest::ScratchPath("locked.wav");
    fs::copy_file(source_, locked);
    fs::permissions(locked, fs::perms::none);
    RecordingReport report;
    {
        // The run's workers start on this thread and take its capabilities: root is refused too.
        const SxTest::PermissionBitsApply refused;
        EXPECT_EQ(BatchRun(settings, report, &effects).ProcessFiles({locked, source_}, false), 1) << report.Text();
    }
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(report.Count(BatchError), 1) << report.Text();
    EXPECT_NE(report.Text().find(InterfaceText(Text::FileReadRefused)), std::string::npos) << report.Text();
    EXPECT_EQ(report.Text().find(StatusText(Serr::StatusCannotOpen)), std::string::npos) << report.Text();
}

// The output's name taken by a folder while the result is written: the rename fails, the complete result moves to the
// first free "<name> (n).<ext>" beside the output (a file already there is left alone), the error line names it, and
// a clean-up of the folder's stale temporary files, which would take a bare temporary file, keeps it. The source
// stays. A folder there from the start is refused before anything is written.
TEST_F(Writing, AFailedRenameKeepsTheResultUnderANameTheCleanUpLeaves)
{
    EffectManager effects(BuiltinModuleName, &BuiltinEffectRecord(), false);
    BatchSettings settings;
    settings.steps.push_back(
        {BatchStep::EffectPreset, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Invert)), "", nullptr});
    const std::string folder = SxTest::ScratchPath("taken");
    settings.naming = {true, folder, false, ""};
    settings.deleteOriginal = true;
    const std::string stem = folder + "/" + fs::path(source_).stem().string();
    fs::create_directories(stem + ".wav");
    std::ofstream(stem + " (1).wav") << "someone else's";
    {
        RecordingReport report;
        EXPECT_EQ(BatchRun(settings, report, &effects).ProcessFiles({source_}, false), 0);
        ASSERT_EQ(report.Count(BatchError), 1) << report.Text();
        EXPECT_NE(report.Text().find(StatusText(Serr::StatusCannotCreate)), std::string::npos) << report.Text();
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2) << "the folder in the way and the other file";
        EXPECT_TRUE(fs::exists(source_));
    }
    fs::remove(stem + ".wav");

    SxTest::NameTakenWhileWriting takes(stem + ".wav", true);
    RecordingReport report;
    report.progress = &takes;
    EXPECT_EQ(BatchRun(settings, report, &effects).ProcessFiles({source_}, false), 0);

    const std::string kept = stem + " (2).wav";
    ASSERT_EQ(report.Count(BatchError), 1) << report.Text();
    std::string expected = InterfaceText(Text::CannotReplaceOriginal) + kept;
    std::replace(expected.begin(), expected.end(), '\n', ' ');
    const auto error = std::find_if(report.lines.begin(), report.lines.end(),
                                    [](const BatchTest::Line& l) { return l.level == BatchError; });
    const std::string& line = error->text;
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), expected.size())), expected) << line;
    EXPECT_EQ(RemoveStaleTempFiles(folder), 0);
    ASSERT_TRUE(fs::is_regular_file(kept));
    const std::vector<float> in = BatchTest::Samples(source_);
    const std::vector<float> out = BatchTest::Samples(kept);
    ASSERT_EQ(in.size(), out.size());
    for (size_t i = 0; i < in.size(); i += 97)
        EXPECT_NEAR(out[i], -in[i], 1.0 / 32768) << i;
    EXPECT_EQ(ReadText(stem + " (1).wav"), "someone else's");
    EXPECT_TRUE(fs::is_directory(stem + ".wav"));
    EXPECT_TRUE(fs::exists(source_));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().rfind("sxv", 0), 0u) << entry.path();
}

} // namespace
