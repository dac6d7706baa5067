// A batch run on worker threads against the same run of one file after another: real files made by sox (good ones,
// a damaged one, one that is no sound, a missing one, two whose outputs meet), a chain from the settings file, a
// conversion to 16-bit AIFF at 48 kHz and track numbers. The lines, their order and counts, the step texts, the files
// written (byte for byte) and what a cancel leaves behind are the same, also on a disk that fills during the run (a
// disk of a given size played under the system's write). Files start only while the results they keep in memory fit
// the run's budget. Built under ThreadSanitizer too.
#include "effects/BuiltinEffects.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/Options.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/system/PosixFile.h"
#include "plugins/PluginManager.h"
#include "tests/tools/batch/BatchFixtures.h"
#include "tools/batch/BatchRecord.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/EditCommand.h"
#include "tools/chains/ChainPreset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using BatchTest::RecordingReport;

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> FolderBytes(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// Cancels the run when the given number of files have been written ("完成。" lines).
class CancellingReport : public RecordingReport {
public:
    explicit CancellingReport(int after) : after(after) {}
    void AddMessage(const std::string& text, int level) override
    {
        RecordingReport::AddMessage(text, level);
        if (text == InterfaceText(Text::Done) && --after == 0)
            cancelled = true;
    }
    int after;
};

// Results kept in memory while a test lasts, however it ends.
struct KeepInMemory {
    KeepInMemory() { Options.UseRam = true; }
    ~KeepInMemory() { Options.UseRam = was; }
    KeepInMemory(const KeepInMemory&) = delete;
    KeepInMemory& operator=(const KeepInMemory&) = delete;
    const bool was = Options.UseRam;
};

class ParallelBatch : public ::testing::Test {
protected:
    // A run of the steps into a folder of its own, over the frames 0 to regionEnd (regionUnit 1) or the seconds
    // (2), or the whole sound (0).
    static BatchSettings RegionRun(const std::vector<BatchStep>& steps, int regionUnit, double regionEnd)
    {
        BatchSettings run;
        run.steps = steps;
        run.naming = {true, SxTest::ScratchPath("kept"), false, ""};
        run.regionUnit = regionUnit;
        run.regionEnd = regionEnd;
        return run;
    }

    // Runs the file through the batch on one worker; how many of the effect's steps applied their result to the
    // sound, which the run keeps. An applied step's text is "<effect> - k/n"; one written into the file reads
    // "<effect>/保存 - k/n". -1 when the file failed.
    static int AppliedSteps(BatchRun& batch, const RecordingReport& report, const std::string& source,
                            bool unattended, const std::string& effect)
    {
        batch.SetWorkers(1);
        if (batch.ProcessFiles({source}, unattended) != 1) {
            ADD_FAILURE() << report.Text();
            return -1;
        }
        return static_cast<int>(std::count_if(report.suffixes.begin(), report.suffixes.end(),
                                              [&](const auto& s) { return s.rfind(effect + " - ", 0) == 0; }));
    }

    void SetUp() override
    {
        AudioEditor::SetFileOpener(&opener);
        const std::string in = SxTest::ScratchPath("in");
        fs::create_directories(in);
        const auto sox = [&](const std::string& name, const std::string& how) {
            ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(in + "/" + name) + " " + how));
        };
        // The first file is the longest: the files after it are done before it is.
        sox("a.wav", "synth 4 sine 300 sine 500 vol 0.7");
        std::ofstream(in + "/damaged.wav", std::ios::binary) << std::string("RIFF\x40\x00\x00\x00WAVEfmt ", 16);
        sox("b.wav", "synth 0.9 sine 440 sine 660 vol 0.8");
        std::ofstream(in + "/notes.wav") << "these are words, not sound\n";
        sox("c.wav", "synth 0.3 square 200 vol 0.5");
        sox("a.aif", "synth 0.4 sine 1000"); // its output is a.wav's
        sox("d.wav", "synth 1.1 sine 250 sine 350");
        sox("e.wav", "synth 0.2 noise vol 0.4");
        sox("f.wav", "synth 0.7 saw 110");
        files = {in + "/a.wav",       in + "/damaged.wav", in + "/b.wav", in + "/notes.wav", in + "/c.wav",
                 in + "/missing.wav", in + "/a.aif",       in + "/d.wav", in + "/e.wav",     in + "/f.wav"};
        SaveChain();
        formats = std::make_unique<SaveFormatList>(&manager);
        info.Set(Sap::InfoTrack, "##");
        info.Set(Sap::InfoArtist, "Batch");
        settings.steps.push_back({BatchStep::EffectChain, "Down 6 dB", "", nullptr});
        settings.convertAll = true;
        settings.format = AiffFormat();
        ASSERT_NE(settings.format, nullptr);
        settings.rateBox = true;
        settings.rate = 48000;
        settings.infoMode = 2;
        settings.info = &info;
    }
    void TearDown() override
    {
        formats.reset();
        AudioEditor::SetFileOpener(nullptr);
    }

    void SaveChain()
    {
        AudioEditor sound;
        TrainEffect train(&sound, nullptr);
        Sfx::Effect* volume = nullptr;
        ASSERT_EQ(AddEffectToTrain(effects, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::ChangeVolume)),
                                   train, volume, {}, nullptr),
                  nullptr);
        dynamic_cast<VolumeEffect*>(volume)->SetGain(DbToGain(-6));
        ASSERT_TRUE(ChainPreset(train, effects).Save("Down 6 dB", 1));
    }

    Sap::Format* AiffFormat()
    {
        for (int type = 0; type < formats->Count(); ++type) {
            if (formats->GetExtension(type) != "aiff")
                continue;
            const std::vector<std::string>& attributes = formats->GetAttributes(type);
            for (size_t a = 0; a < attributes.size(); ++a)
                if (attributes[a].find("16 bit") != std::string::npos &&
                    attributes[a].find("立体声") != std::string::npos)
                    return formats->GetFormat(type, static_cast<int>(a));
        }
        return nullptr;
    }

    // Runs the list into the folder with the given number of workers; answers the files that succeeded.
    int Run(RecordingReport& report, const std::string& folder, int workers)
    {
        settings.naming = {true, folder, false, "aiff"};
        BatchRun run(settings, report, &effects);
        run.SetWorkers(workers);
        return run.ProcessFiles(files, true);
    }

    void ExpectSameRun(const RecordingReport& serial, const RecordingReport& parallel, const std::string& serialFolder,
                       const std::string& parallelFolder)
    {
        EXPECT_EQ(parallel.Text(), serial.Text());
        ASSERT_EQ(parallel.lines.size(), serial.lines.size());
        for (size_t i = 0; i < serial.lines.size(); ++i)
            EXPECT_EQ(parallel.lines[i].level, serial.lines[i].level) << serial.lines[i].text;
        EXPECT_EQ(parallel.suffixes, serial.suffixes);
        EXPECT_EQ(parallel.started, serial.started);
        EXPECT_EQ(parallel.messages.Errors(), serial.messages.Errors());
        EXPECT_EQ(parallel.messages.Warnings(), serial.messages.Warnings());
        const auto written = FolderBytes(serialFolder);
        const auto ours = FolderBytes(parallelFolder);
        EXPECT_FALSE(written.empty());
        std::vector<std::string> names, oursNames;
        for (const auto& [name, bytes] : written)
            names.push_back(name);
        for (const auto& [name, bytes] : ours)
            oursNames.push_back(name);
        EXPECT_EQ(oursNames, names); // no temporary file left either
        for (const auto& [name, bytes] : written)
            EXPECT_TRUE(ours.count(name) && ours.at(name) == bytes) << name << " differs";
    }

    AudioManager manager{false};
    ManagerFileOpener opener{manager};
    EffectManager effects{BuiltinModuleName, &BuiltinEffectRecord(), false};
    std::unique_ptr<SaveFormatList> formats;
    SXInfoList info;
    BatchSettings settings;
    std::vector<std::string> files;
    const std::string serialFolder = SxTest::ScratchPath("serial");
    const std::string parallelFolder = SxTest::ScratchPath("parallel");
};

TEST_F(ParallelBatch, EqualsTheRunOfOneFileAfterAnother)
{
    ASSERT_TRUE(BatchRun(settings, *std::make_unique<RecordingReport>(), &effects).FilesRunAnywhere());
    RecordingReport serial;
    const int serialDone = Run(serial, serialFolder, 1);
    RecordingReport parallel;
    const int parallelDone = Run(parallel, parallelFolder, 4);
    EXPECT_EQ(serialDone, 6) << serial.Text();
    EXPECT_EQ(parallelDone, serialDone);
    // The damaged file, the one that is no sound, the missing one and the second output named a.aiff.
    EXPECT_EQ(serial.messages.Errors(), 4) << serial.Text();
    ExpectSameRun(serial, parallel, serialFolder, parallelFolder);
    EXPECT_EQ(FolderBytes(parallelFolder).size(), 6u);
    // Each file wrote its own track number (d.wav is the eighth; the chunk holds the text after its id and size);
    // the list still numbers the next run.
    const std::string bytes = ReadBytes(parallelFolder + "/d.aiff");
    const size_t track = bytes.find("\xA9srk");
    ASSERT_NE(track, std::string::npos);
    EXPECT_EQ(bytes.substr(track + 8, 2), "08");
    EXPECT_STREQ(info.Get(Sap::InfoTrack), "##");
}

// The files after a cancel have run ahead on their workers (the first file is the longest): none of their results
// is put in place, and no temporary file stays.
TEST_F(ParallelBatch, ACancelKeepsNoResultOfTheFilesAfterIt)
{
    settings.overwrite = true;
    CancellingReport serial(1);
    const int serialDone = Run(serial, serialFolder, 1);
    CancellingReport parallel(1);
    const int parallelDone = Run(parallel, parallelFolder, 4);
    EXPECT_EQ(serialDone, 1) << serial.Text();
    EXPECT_EQ(parallelDone, serialDone) << parallel.Text();
    ExpectSameRun(serial, parallel, serialFolder, parallelFolder);
    EXPECT_EQ(FolderBytes(parallelFolder).size(), 1u);
}

// A list that fills or reads the clipboard sound carries it from one file to the next: it runs one file after
// another. Every other list runs anywhere.
TEST_F(ParallelBatch, ListsThatTouchTheClipboardRunInOrder)
{
    struct Case {
        const char* what;
        int image;
        std::string caption;
        int32_t edit;
        bool anywhere;
    };
    const std::string mechanize = MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Mechanize));
    const std::string volume = MakePluginLocation(BuiltinModuleName, InterfaceText(Text::ChangeVolume));
    const Case cases[] = {
        {"a chain", BatchStep::EffectChain, "Down 6 dB", -1, true},
        {"an effect", BatchStep::EffectPreset, volume, -1, true},
        {"an effect offered the clipboard", BatchStep::EffectPreset, mechanize, -1, false},
        {"trim", BatchStep::Edit, "", EditCommand::Trim, true},
        {"delete", BatchStep::Edit, "", EditCommand::Delete, true},
        {"copy", BatchStep::Edit, "", EditCommand::Copy, false},
        {"cut", BatchStep::Edit, "", EditCommand::Cut, false},
        {"paste", BatchStep::Edit, "", EditCommand::Paste, false},
        {"overwrite", BatchStep::Edit, "", EditCommand::Overwrite, false},
        {"replace", BatchStep::Edit, "", EditCommand::Replace, false},
        {"mix", BatchStep::Edit, "", EditCommand::Mix, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<EditCommand> command;
        if (c.edit == EditCommand::Mix)
            command = std::make_unique<Mix>(1.0);
        else if (c.edit >= 0)
            command = std::make_unique<SimpleEdit>(c.edit);
        BatchSettings list;
        list.steps.push_back({c.image, c.caption, "", command.get()});
        RecordingReport report;
        EXPECT_EQ(BatchRun(list, report, &effects).FilesRunAnywhere(), c.anywhere);
    }
}

// A disk of `capacity` bytes holding one folder: a write into a file of the folder that would take more than the
// room its files leave writes what fits and then fails with ENOSPC, as a full disk does, whichever thread writes.
// Other files are written as usual. Installed while it lives.
class SmallDisk : public SxSys::WriteHook {
public:
    SmallDisk(const std::string& folder, int64_t capacity) : folder(folder + "/"), capacity(capacity)
    {
        fs::create_directories(folder);
        previous = SxSys::SetWriteHook(this);
    }
    ~SmallDisk() { SxSys::SetWriteHook(previous); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    long Write(int fd, const void* bytes, size_t count) noexcept override
    {
        try {
            const std::lock_guard<std::mutex> guard(lock);
            struct stat info {};
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (!Holds(fd) || ::fstat(fd, &info) != 0 || at < 0)
                return ::write(fd, bytes, count);
            // Bytes over the file's own end take room; bytes over what it holds already do not.
            const int64_t fits = std::max<int64_t>(0, info.st_size - at) + capacity - Used();
            if (fits <= 0) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, bytes, std::min<size_t>(count, static_cast<size_t>(fits)));
        } catch (...) {
            errno = EIO;
            return -1;
        }
    }

private:
    bool Holds(int fd) const
    {
        std::error_code error;
        const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return !error && path.string().rfind(folder, 0) == 0;
    }
    int64_t Used() const
    {
        int64_t used = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file(error))
                used += static_cast<int64_t>(entry.file_size(error));
        return used;
    }

    const std::string folder;
    const int64_t capacity;
    std::mutex lock;
    SxSys::WriteHook* previous = nullptr;
};

// Files written side by side share the disk: a run of them gives what a run of one file after another gives when the
// disk fills, whichever file meets the full disk first (the one shown, or one after it) and whatever results wait
// for their turn meanwhile. Each list is run once in order and several times in parallel, each time on a fresh disk.
TEST_F(ParallelBatch, AFullDiskGivesWhatARunOfOneFileAfterAnotherGives)
{
    // AIFF of 16-bit stereo at 48 kHz: 192000 bytes a second.
    struct Case {
        const char* what;
        std::vector<double> seconds;
        int64_t capacity;
    };
    const Case cases[] = {
        {"room for one of two", {1.0, 1.0}, 300000},
        {"a smaller file fits after the one that did not", {1.0, 1.0, 0.3}, 300000},
        {"the first file is too large", {2.0, 0.5, 0.5}, 300000},
        {"eight files fill the disk on the way", {0.6, 0.4, 0.8, 0.3, 0.5, 0.7, 0.2, 0.9}, 700000},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = SxTest::ScratchPath("full-in");
        fs::create_directories(in);
        files.clear();
        for (size_t i = 0; i < c.seconds.size(); ++i) {
            files.push_back(in + "/f" + std::to_string(i) + ".wav");
            ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(files.back()) + " synth " +
                                      std::to_string(c.seconds[i]) + " sine " + std::to_string(300 + 50 * i)));
        }
        const std::string serialDisk = SxTest::ScratchPath("full-serial");
        RecordingReport serial;
        int serialDone = 0;
        {
            SmallDisk disk(serialDisk, c.capacity);
            serialDone = Run(serial, serialDisk, 1);
        }
        // The disk does fill: some file fails on it, and some file is written.
        EXPECT_GE(serial.messages.Errors(), 1) << serial.Text();
        EXPECT_GE(serialDone, 1) << serial.Text();
        EXPECT_NE(serial.Text().find(StatusText(Serr::StatusCannotWrite)), std::string::npos) << serial.Text();
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            const std::string parallelDisk =
                SxTest::ScratchPath("full-parallel-" + std::to_string(caseNumber) + "-" + std::to_string(round));
            RecordingReport parallel;
            int parallelDone = 0;
            {
                SmallDisk disk(parallelDisk, c.capacity);
                parallelDone = Run(parallel, parallelDisk, 4);
            }
            EXPECT_EQ(parallelDone, serialDone);
            ExpectSameRun(serial, parallel, serialDisk, parallelDisk);
        }
        ++caseNumber;
    }
}

// An effect built into the test program that passes its stream on and keeps the most of its kind alive at once:
// each file of a run holds one while a step of its runs.
struct Overlap {
    std::mutex lock;
    int alive = 0;
    int most = 0;
};
Overlap& Overlaps()
{
    static Overlap overlap;
    return overlap;
}

class OverlapEffect final : public Sfx::Effect {
public:
    OverlapEffect()
    {
        const std::lock_guard<std::mutex> guard(Overlaps().lock);
        Overlaps().most = std::max(Overlaps().most, ++Overlaps().alive);
    }
    ~OverlapEffect() override
    {
        const std::lock_guard<std::mutex> guard(Overlaps().lock);
        --Overlaps().alive;
    }
    const char* GetName() override { return "Overlap"; }
    int Read(float* frames, int count) override { return source ? source->Read(frames, count) : 0; }
};

Sfx::Effect* CreateOverlap(const char* name)
{
    return std::string(name) == "Overlap" ? new OverlapEffect : nullptr;
}

const Sfx::EffectEntry kOverlapEntries[] = {{"Overlap", 0, 1}};
const Sfx::Interface kOverlapRecord = {1.0f, 1, kOverlapEntries, CreateOverlap, nullptr};

// Results kept in memory: each file keeps the result of its first step (the second writes straight into the file),
// 1 s of stereo at 44.1 kHz as floats, 352800 bytes. A budget that holds one file's result lets the files start one
// after another; one that holds two, at most two at a time; one smaller than a file still runs every file, alone.
// The outputs and lines are those of a run of one file after another.
TEST_F(ParallelBatch, FilesStartWhileTheResultsTheyKeepInMemoryFitTheBudget)
{
    const KeepInMemory keep;
    EffectManager counted(BuiltinModuleName, &kOverlapRecord, false);
    const std::string in = SxTest::ScratchPath("memory-in");
    fs::create_directories(in);
    files.clear();
    for (int i = 0; i < 8; ++i) {
        files.push_back(in + "/m" + std::to_string(i) + ".wav");
        ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(files.back()) + " synth 1 sine " +
                                  std::to_string(200 + 30 * i)));
    }
    const std::string overlap = MakePluginLocation(BuiltinModuleName, "Overlap");
    settings.steps = {{BatchStep::EffectPreset, overlap, "", nullptr}, {BatchStep::EffectPreset, overlap, "", nullptr}};
    settings.infoMode = 0;
    const auto run = [&](RecordingReport& report, const std::string& folder, int workers, int64_t budget) {
        settings.naming = {true, folder, false, "aiff"};
        BatchRun batch(settings, report, &counted);
        batch.SetWorkers(workers);
        batch.SetMemoryBudget(budget);
        return batch.ProcessFiles(files, true);
    };
    const std::string serialOut = SxTest::ScratchPath("memory-serial");
    RecordingReport serial;
    EXPECT_EQ(run(serial, serialOut, 1, 0), 8) << serial.Text();
    struct Case {
        const char* what;
        int64_t budget;
        int most;
    };
    const Case cases[] = {
        {"room for one file", 500000, 1},
        {"room for two files", 800000, 2},
        {"less than one file", 100000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Overlaps().most = 0;
        const std::string out = SxTest::ScratchPath("memory-parallel");
        RecordingReport parallel;
        EXPECT_EQ(run(parallel, out, 4, c.budget), 8) << parallel.Text();
        EXPECT_GE(Overlaps().most, 1);
        EXPECT_LE(Overlaps().most, c.most);
        ExpectSameRun(serial, parallel, serialOut, out);
    }
}

// The memory estimate counts every result a run really keeps: for each process list, a run of one file (the region
// of the command line applied where a case gives one) tells from its step texts which effect steps applied their
// result to the sound, which it keeps, and which wrote straight into the file; the estimate counts at least those
// (at most two live at once), and exactly those when no edit comes first. An edit that selects the whole sound again
// leaves the estimate above what the run keeps: what an edit selects is known only as it runs.
TEST_F(ParallelBatch, TheMemoryEstimateCountsEveryResultARunKeeps)
{
    EffectManager counted(BuiltinModuleName, &kOverlapRecord, false);
    const std::string overlap = MakePluginLocation(BuiltinModuleName, "Overlap");
    const BatchStep effect{BatchStep::EffectPreset, overlap, "", nullptr};
    Selection part(PositionSpec{0, 0, 0}, PositionSpec{0, 0.05, 0});
    Selection all(PositionSpec{1, 0, 0}, PositionSpec{1, 100, 0});
    const BatchStep selectPart{BatchStep::Edit, part.GetName(), "", &part};
    const BatchStep selectAll{BatchStep::Edit, all.GetName(), "", &all};
    struct Case {
        const char* what;
        std::vector<BatchStep> steps;
        int regionUnit; // 0: no region; else frames 0 to regionEnd
        double regionEnd;
        bool exact;
    };
    const Case cases[] = {
        {"one effect over the whole sound", {effect}, 0, 0, true},
        {"one effect over a region", {effect}, 1, 2000, true},
        {"one effect over a region of the whole sound", {effect}, 1, 1e9, true},
        {"two effects", {effect, effect}, 0, 0, true},
        {"two effects over a region", {effect, effect}, 1, 2000, true},
        {"three effects over a region", {effect, effect, effect}, 1, 2000, true},
        {"an effect after an edit that selects a part", {selectPart, effect}, 0, 0, true},
        {"an effect before an edit", {effect, selectPart}, 0, 0, true},
        {"an effect after an edit that selects everything", {selectAll, effect}, 0, 0, false},
    };
    const std::string source = files[2]; // b.wav
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchSettings run = RegionRun(c.steps, c.regionUnit, c.regionEnd); // the batch keeps a reference
        RecordingReport report;
        BatchRun batch(run, report, &counted);
        const int kept = AppliedSteps(batch, report, source, true, overlap);
        const bool whole = c.regionUnit == 0 || c.regionEnd >= 44100 * 0.9;
        const int estimate = KeptResults(c.steps, whole);
        EXPECT_GE(estimate, std::min(kept, 2)) << testing::PrintToString(report.suffixes);
        if (c.exact) {
            EXPECT_EQ(estimate, std::min(kept, 2)) << testing::PrintToString(report.suffixes);
        }
    }
}

// What the main thread shows of a file a worker runs, as it follows the file: nothing before the file starts a
// range; a range from its start as the worker made it, with the time it has run, and the worker's position; no
// progress once the range is at its end (the file is between two ranges: making its next step or finishing its
// result), rather than a full bar; the next range from its start again.
TEST(FollowedProgress, ARangeShowsAsItGoesAndNoneOnceItIsAtItsEnd)
{
    class ShownProgress : public Sfx::Progress {
    public:
        explicit ShownProgress(std::vector<std::string>& calls) : calls(calls) {}
        void Release() override {}
        void Start(const char*, double from, double to) override
        {
            calls.push_back("start " + std::to_string(static_cast<int>(from)) + "-" +
                            std::to_string(static_cast<int>(to)));
        }
        void Show() override {}
        bool Update(double position) override
        {
            calls.push_back("at " + std::to_string(static_cast<int>(position)));
            return true;
        }
        void Finish() override {}
        std::vector<std::string>& calls;
    };
    class ShowingReport : public RecordingReport {
    public:
        void ProgressStartedEarlier(std::int64_t ms) override
        {
            EXPECT_GE(ms, 0);
            calls.push_back("earlier");
        }
        void ShowNoProgress() override { calls.push_back("none"); }
        std::vector<std::string> calls;
    };
    BatchGate gate;
    BatchRecord record(gate);
    ShowingReport report;
    ShownProgress shown(report.calls);
    report.progress = &shown;
    const auto follow = [&] {
        report.calls.clear();
        EXPECT_TRUE(record.Forward(report));
        return report.calls;
    };
    using Calls = std::vector<std::string>;
    EXPECT_EQ(follow(), Calls{});
    Sfx::Progress* worker = record.Progress();
    worker->Start(nullptr, 0, 30);
    EXPECT_TRUE(worker->Update(12));
    EXPECT_EQ(follow(), (Calls{"start 0-30", "earlier", "at 12"}));
    EXPECT_TRUE(worker->Update(20));
    EXPECT_EQ(follow(), Calls{"at 20"});
    EXPECT_TRUE(worker->Update(30));
    EXPECT_EQ(follow(), Calls{"none"});
    EXPECT_EQ(follow(), Calls{"none"});
    worker->Start(nullptr, 0, 30);
    EXPECT_EQ(follow(), (Calls{"start 0-30", "earlier", "at 0"}));
    // A range done before the main thread came to it is not shown as a full bar either.
    worker->Start(nullptr, 0, 30);
    EXPECT_TRUE(worker->Update(30));
    EXPECT_EQ(follow(), (Calls{"start 0-30", "earlier", "none"}));
}

// The memory a file's run needs, as the run works it out from the file, the process list and the region of the
// command line: for each process list and region, a run of the file tells from its step texts how many effect steps
// kept their result (at most two live at once), and the need is the sound's length in floats (as sox was asked to
// make it) for each of them, and one more for a type that decodes the whole file on opening (IMA ADPCM in WAV).
// A region counts only in a run without a user; in samples or in seconds, one that covers the whole sound is none.
TEST_F(ParallelBatch, TheMemoryNeedIsTheLengthForEachResultTheRunKeeps)
{
    const KeepInMemory keep;
    EffectManager counted(BuiltinModuleName, &kOverlapRecord, false);
    const std::string overlap = MakePluginLocation(BuiltinModuleName, "Overlap");
    const BatchStep effect{BatchStep::EffectPreset, overlap, "", nullptr};
    Selection part(PositionSpec{0, 0, 0}, PositionSpec{0, 0.05, 0});
    const BatchStep selectPart{BatchStep::Edit, part.GetName(), "", &part};
    const std::string adpcm = SxTest::ScratchPath("adpcm.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 22050 -c 1 -e ima-adpcm " + SxTest::Quote(adpcm) + " synth 0.5 sine 440"));
    struct Case {
        const char* what;
        std::vector<BatchStep> steps;
        bool unattended;
        int regionUnit; // 0: none; 1 frames, 2 seconds, from 0 to regionEnd
        double regionEnd;
        std::string source;
        int64_t floats; // frames x channels
        int decoded;    // storages the type takes on opening
    };
    const std::string wave = files[2];    // b.wav
    const int64_t waveFloats = 39690 * 2; // 0.9 s of stereo at 44.1 kHz
    const int64_t adpcmFloats = 11025;    // 0.5 s of mono at 22.05 kHz
    const Case cases[] = {
        {"one effect over the whole sound", {effect}, true, 0, 0, wave, waveFloats, 0},
        {"one effect over a region", {effect}, true, 1, 2000, wave, waveFloats, 0},
        {"one effect over a region in seconds", {effect}, true, 2, 0.5, wave, waveFloats, 0},
        {"one effect over a region of the whole sound", {effect}, true, 1, 1e9, wave, waveFloats, 0},
        {"one effect over a region of the whole sound in seconds", {effect}, true, 2, 100, wave, waveFloats, 0},
        {"one effect and a region in a run with a user", {effect}, false, 1, 2000, wave, waveFloats, 0},
        {"two effects", {effect, effect}, true, 0, 0, wave, waveFloats, 0},
        {"three effects over a region", {effect, effect, effect}, true, 1, 2000, wave, waveFloats, 0},
        {"an effect after an edit that selects a part", {selectPart, effect}, true, 0, 0, wave, waveFloats, 0},
        {"one effect over a file decoded whole", {effect}, true, 0, 0, adpcm, adpcmFloats, 1},
        {"two effects over a region of a file decoded whole", {effect, effect}, true, 2, 0.25, adpcm, adpcmFloats, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchSettings run = RegionRun(c.steps, c.regionUnit, c.regionEnd); // the batch keeps a reference
        RecordingReport report;
        BatchRun batch(run, report, &counted);
        const int kept = AppliedSteps(batch, report, c.source, c.unattended, overlap);
        EXPECT_EQ(batch.MemoryNeed(c.source), c.floats * 4 * (std::min(kept, 2) + c.decoded))
            << testing::PrintToString(report.suffixes);
    }
    // Results in temporary files take no memory worth counting.
    Options.UseRam = false;
    BatchSettings run;
    run.steps = {effect, effect};
    run.naming = {true, SxTest::ScratchPath("need"), false, ""};
    RecordingReport report;
    BatchRun batch(run, report, &counted);
    batch.SetWorkers(1);
    ASSERT_EQ(batch.ProcessFiles({wave}, true), 1) << report.Text();
    EXPECT_EQ(batch.MemoryNeed(wave), 0);
}

} // namespace
