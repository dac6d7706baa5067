// Saving a sound through the Wave type and the format manager: the temporary file beside the target and its
// rename, the checks before writing, what a failure leaves behind, channel and rate conversion, adoption, and a
// sound that keeps reading the file it was saved over.
#include "WaveFiles.h"

#include "engine/AudioEditor.h"
#include "engine/AudioFileStorage.h"
#include "engine/EngineMessages.h"
#include "engine/MemoryStorage.h"
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/SaveSound.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/ManagerSaveTypes.h"
#include "formats/Wave.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace WaveFiles;
namespace fs = std::filesystem;

namespace {

// The recording sink with answers given in turn to its questions (the default answer once they run out).
class ScriptedMessages : public SxTest::RecordingMessages {
public:
    int Confirm(const char* question, int, int defaultAnswer) override
    {
        questions.emplace_back(question);
        if (answers.empty())
            return defaultAnswer;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<std::string> questions;
    std::vector<int> answers;
};

class SheetRecorder : public CueSheetWriter {
public:
    SheetRecorder() { SetCueSheetWriter(this); }
    ~SheetRecorder() override { SetCueSheetWriter(nullptr); }
    void WriteCueSheet(AudioEditor&, const std::string& path, bool overwrite) override
    {
        paths.push_back(path);
        overwrites.push_back(overwrite);
    }
    std::vector<std::string> paths;
    std::vector<bool> overwrites;
};

// A Wave type that stores neither information nor cues, made by a source of its own.
class PlainWave : public Wave {
public:
    uint32_t GetAbilities() noexcept override { return 0xC0; }
};
class PlainTypes : public SaveFileTypes {
public:
    bool HasModule(const char*) override { return true; }
    Sap::AudioFile* CreateAudioFile(const char*, const char*) override { return new PlainWave(); }
};

using FormatPtr = PluginPtr<Sap::Format>;

// An entry of the Wave type's list, stamped with the built-in module's name.
FormatPtr ListFormat(int index)
{
    Wave wave;
    std::unique_ptr<Sap::FormatList, void (*)(Sap::FormatList*)> list(wave.CreateFormatList(),
                                                                      [](Sap::FormatList* l) { l->Release(); });
    FormatPtr format(list->Get(index)->Clone());
    format->moduleName = "Sonatrix*";
    return format;
}
FormatPtr Stereo16()
{
    return ListFormat(2);
}
FormatPtr Mono16()
{
    return ListFormat(3);
}

// Frame i holds i / 32767 on the left and -i / 32767 on the right (plus an offset), exact in 16 bits.
std::vector<float> Ramp(int64_t frames, int channels, int offset = 0)
{
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<size_t>(i * channels + c)] =
                static_cast<float>((c == 0 ? 1 : -1) * ((i + offset) % 30000)) / 32767.0f;
    return data;
}

void Fill(AudioEditor& sound, int channels, int rate, int64_t frames, int offset = 0)
{
    sound.SetChannels(channels);
    sound.SetRate(rate);
    auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
    const std::vector<float> data = Ramp(frames, channels, offset);
    for (int64_t at = 0; at < frames; at += 8192)
        storage->Write(data.data() + at * channels, at, static_cast<int>(std::min<int64_t>(8192, frames - at)));
    sound.AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    sound.SetStart(0);
    sound.SetFinish(frames);
}

std::vector<float> ReadSound(AudioEditor& sound)
{
    std::vector<float> all(static_cast<size_t>(sound.TotalLength() * sound.GetChannels()));
    AEReader reader(sound);
    for (int64_t at = 0; at < sound.TotalLength();) {
        const int got = reader->Read(all.data() + at * sound.GetChannels(), at,
                                     static_cast<int>(std::min<int64_t>(4096, sound.TotalLength() - at)));
        if (got <= 0)
            break;
        at += got;
    }
    return all;
}

struct FileSamples {
    int status;
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
};
FileSamples ReadWave(const std::string& path)
{
    FileSamples f;
    Wave wave;
    f.status = wave.OpenRead(path.c_str(), nullptr);
    if (f.status == Serr::StatusOk) {
        FormatPtr format(wave.GetFormat());
        f.channels = format->GetChannels();
        f.rate = format->GetRate();
        f.samples = ReadAll(wave, f.channels);
    }
    return f;
}

// Files of a folder whose names begin with "sxv": the temporary files of saves.
int TemporaryFiles(const std::string& folder)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        n += entry.path().filename().string().rfind("sxv", 0) == 0;
    return n;
}

// The names of a folder's temporary files of saves.
std::vector<std::string> TemporaryNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("sxv", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

// A progress window that tells the test process, at the first update of a save, that the save is half-way through
// its writing; the child process making the save stops there until it is killed.
class StoppingProgress : public HeadlessProgress {
public:
    explicit StoppingProgress(const std::function<void()>& ready) : ready_(ready) {}
    bool Update(double) override
    {
        ready_();
        return true;
    }

private:
    std::function<void()> ready_;
};
class StoppingProgressFactory : public ProgressFactory {
public:
    explicit StoppingProgressFactory(const std::function<void()>& ready) : ready_(ready) {}
    Sfx::Progress* NewProgress() override { return new StoppingProgress(ready_); }

private:
    std::function<void()> ready_;
};

// A child process that saves a long sound over the target and stops in the middle of writing its temporary file.
void SaveHalfWay(const std::string& target, const std::function<void()>& ready)
{
    StoppingProgressFactory stopping(ready);
    SetProgressFactory(&stopping);
    AudioEditor sound;
    Fill(sound, 2, 44100, 100000);
    FormatPtr format = Stereo16();
    SaveSoundAs(sound, target.c_str(), format.get(), false);
}

// A record that makes the sound modified, with one undo record.
void MakeModified(AudioEditor& sound)
{
    sound.PushUndo("edit");
    ASSERT_TRUE(sound.IsModified());
    ASSERT_EQ(sound.UndoCount(), 1u);
}

class SaveSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Options.UndoLevels = 15;
        Options.UseCueFile = false;
        StartupOptions = kDefaultStartupOptions;
        manager = std::make_unique<AudioManager>(false);
        SetSaveFileTypes(&types);
        SetProgressFactory(&progress);
        folder = SxTest::ScratchPath("save" + std::to_string(counter++));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        SetProgressFactory(nullptr);
        SetSaveFileTypes(nullptr);
        manager.reset();
        StartupOptions = kDefaultStartupOptions;
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    static inline int counter = 0;
    std::unique_ptr<AudioManager> manager;
    ManagerSaveTypes types;
    HeadlessProgressFactory progress;
    ScriptedMessages messages;
    std::string folder;
};

} // namespace

TEST_F(SaveSoundTest, NewFileIsWrittenDirectlyAndTheSoundIsNoLongerModified)
{
    AudioEditor sound;
    Fill(sound, 2, 44100, 20000);
    MakeModified(sound);
    sound.SetNewSound(true);
    FormatPtr format = Stereo16();
    const std::string target = Path("new.wav");
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), true), Serr::StatusOk);

    const FileSamples file = ReadWave(target);
    ASSERT_EQ(file.status, Serr::StatusOk);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.rate, 44100);
    EXPECT_EQ(file.samples, Ramp(20000, 2));
    EXPECT_FALSE(sound.IsModified());
    EXPECT_FALSE(sound.IsNewSound());
    EXPECT_EQ(sound.UndoCount(), 0u);
    EXPECT_FALSE(sound.CanRedo());
    EXPECT_EQ(TemporaryFiles(folder), 0);
    // Adopted: the sound takes the name and a copy of the format.
    EXPECT_EQ(sound.GetFileName(), target);
    ASSERT_NE(sound.GetFormat(), nullptr);
    EXPECT_TRUE(sound.GetFormat()->Equals(format.get()));
    EXPECT_STREQ(sound.GetFormat()->moduleName, "Sonatrix*");
    EXPECT_TRUE(messages.errors.empty());

    // Saving again under its own name replaces the file through a temporary one.
    MakeModified(sound);
    ASSERT_EQ(SaveSound(sound), Serr::StatusOk);
    EXPECT_EQ(ReadWave(target).samples, Ramp(20000, 2));
    EXPECT_EQ(TemporaryFiles(folder), 0);
    EXPECT_FALSE(sound.IsModified());
}

TEST_F(SaveSoundTest, ReplacingKeepsTheTargetsModeAndFollowsASymbolicLink)
{
    const std::string real = Path("real.wav");
    WriteFile(real, Bytes(100, 1));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = Path("link.wav");
    fs::create_symlink(real, link);

    AudioEditor sound;
    Fill(sound, 1, 8000, 3000);
    FormatPtr format = Mono16();
    ASSERT_EQ(SaveSoundAs(sound, link.c_str(), format.get(), false), Serr::StatusOk);
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const FileSamples file = ReadWave(real);
    ASSERT_EQ(file.status, Serr::StatusOk);
    EXPECT_EQ(file.samples, Ramp(3000, 1));
    EXPECT_EQ(TemporaryFiles(folder), 0);
    // Without adoption the sound keeps its name and format.
    EXPECT_EQ(sound.GetFileName(), "");
}

TEST_F(SaveSoundTest, ReadOnlyTargetIsRefusedWithoutWritingAnything)
{
    const std::string target = Path("readonly.wav");
    WriteFile(target, Bytes(64, 7));
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    AudioEditor sound;
    Fill(sound, 1, 8000, 100);
    MakeModified(sound);
    FormatPtr format = Mono16();
    EXPECT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusTargetInUse);
    EXPECT_EQ(ReadFile(target), Bytes(64, 7));
    EXPECT_TRUE(sound.IsModified());
    EXPECT_EQ(sound.UndoCount(), 1u);
    EXPECT_EQ(TemporaryFiles(folder), 0);

    // A folder is no file to replace either.
    EXPECT_EQ(SaveSoundAs(sound, folder.c_str(), format.get(), false), Serr::StatusTargetInUse);
}

TEST_F(SaveSoundTest, CancelledProgressRemovesTheTemporaryFileAndKeepsTheUndoState)
{
    const std::string target = Path("cancel.wav");
    WriteFile(target, Bytes(64, 3));
    AudioEditor sound;
    Fill(sound, 2, 44100, 100000);
    MakeModified(sound);
    progress.cancelAfterUpdates = 2;
    FormatPtr format = Stereo16();
    EXPECT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), true), Serr::StatusCancelled);
    EXPECT_EQ(ReadFile(target), Bytes(64, 3));
    EXPECT_EQ(TemporaryFiles(folder), 0);
    EXPECT_TRUE(sound.IsModified());
    EXPECT_EQ(sound.UndoCount(), 1u);
    EXPECT_EQ(sound.GetFileName(), "");

    // A new target that is cancelled is removed again.
    const std::string fresh = Path("fresh.wav");
    EXPECT_EQ(SaveSoundAs(sound, fresh.c_str(), format.get(), true), Serr::StatusCancelled);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(messages.errors.empty()); // the caller shows the status, once
}

TEST_F(SaveSoundTest, StereoSoundSavedAsMonoAtHalfTheRate)
{
    AudioEditor sound;
    Fill(sound, 2, 44100, 44101);
    FormatPtr format = Mono16();
    ASSERT_EQ(format->SetRate(22050), Serr::StatusOk);
    // The list's entry takes any rate: the sound's rate is set on it, so give a fixed-rate copy.
    auto* wave = dynamic_cast<WaveFormat*>(format.get());
    wave->flags &= ~uint32_t{Sap::FormatAnyRate};
    const std::string target = Path("mono.wav");
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusOk);
    const FileSamples file = ReadWave(target);
    ASSERT_EQ(file.status, Serr::StatusOk);
    EXPECT_EQ(file.channels, 1);
    EXPECT_EQ(file.rate, 22050);
    EXPECT_EQ(file.samples.size(), 22050u); // floor(22050 x 44101 / 44100)
    // The mix-down averages the two sides, which cancel here.
    for (float v : file.samples)
        EXPECT_NEAR(v, 0.0f, 1e-4f);
}

TEST_F(SaveSoundTest, TooLongForFourGigabytesIsRefused)
{
    AudioEditor sound(24348.0, 44100, 2, AudioEditor::StorageSilence);
    FormatPtr format = Stereo16();
    const std::string target = Path("huge.wav");
    EXPECT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusCancelled);
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], target + "\n\n" + InterfaceText(Text::TooLargeForFormat));
    EXPECT_FALSE(fs::exists(target));

    // Just below the limit the check passes (the save itself is cancelled to keep the test small).
    AudioEditor shorter(24347.0, 44100, 2, AudioEditor::StorageSilence);
    bool sheet = false, silent = false;
    Wave file;
    EXPECT_EQ(CheckSave(shorter, target.c_str(), &file, format.get(), sheet, silent), Serr::StatusOk);
}

TEST_F(SaveSoundTest, WarningsForInformationAndCuesTheTypeCannotStore)
{
    PlainTypes plain;
    SetSaveFileTypes(&plain);
    SheetRecorder sheets;
    AudioEditor sound;
    Fill(sound, 1, 8000, 800);
    sound.Info().Set(Sap::InfoTool, "only the tool"); // the tool field alone never warns
    FormatPtr format = Mono16();
    const std::string target = Path("plain.wav");
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusOk);
    EXPECT_TRUE(messages.questions.empty());

    sound.Info().Set(Sap::InfoTitle, "A title");
    messages.answers = {Sap::AskCancel};
    EXPECT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusCancelled);
    ASSERT_EQ(messages.questions.size(), 1u);
    EXPECT_EQ(messages.questions[0], target + "\n\n" + InterfaceText(Text::InformationNotSaved));

    Sap::Cue late{0.08, const_cast<char*>("late"), const_cast<char*>("")};
    Sap::Cue early{0.01, const_cast<char*>("early"), const_cast<char*>("")};
    sound.Cues().Add(&late);
    sound.Cues().Add(&early);
    messages.questions.clear();
    messages.answers = {Sap::AskOk, Sap::AskYes};
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusOk);
    ASSERT_EQ(messages.questions.size(), 2u);
    EXPECT_EQ(messages.questions[1], target + "\n\n" + InterfaceText(Text::CuesNotSavedQuestion));
    ASSERT_EQ(sheets.paths.size(), 1u);
    EXPECT_EQ(sheets.paths[0], Path("plain.cue"));
    EXPECT_FALSE(sheets.overwrites[0]);
    EXPECT_STREQ(sound.Cues().Get(0)->name, "early"); // sorted by position

    messages.answers = {Sap::AskOk, Sap::AskCancel};
    EXPECT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusCancelled);
    messages.answers = {Sap::AskOk, Sap::AskNo};
    EXPECT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusOk);
    EXPECT_EQ(sheets.paths.size(), 1u);

    // The cue-file option writes the sheet without asking; suppressed warnings ask nothing.
    Options.UseCueFile = true;
    StartupOptions |= StartupNoSaveWarnings;
    messages.questions.clear();
    EXPECT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusOk);
    EXPECT_TRUE(messages.questions.empty());
    ASSERT_EQ(sheets.paths.size(), 2u);
    EXPECT_TRUE(sheets.overwrites[1]);
    Options.UseCueFile = false;
    EXPECT_EQ(TemporaryFiles(folder), 0);
}

TEST_F(SaveSoundTest, UnknownModuleOrTypeAndOpenFailures)
{
    AudioEditor sound;
    Fill(sound, 1, 8000, 10);
    FormatPtr format = Mono16();
    format->moduleName = "Nobody";
    EXPECT_EQ(SaveSoundAs(sound, Path("x.wav").c_str(), format.get(), false), Serr::StatusTypeNotSupported);
    format->moduleName = nullptr;
    EXPECT_EQ(SaveSoundAs(sound, Path("x.wav").c_str(), format.get(), false), Serr::StatusTypeNotSupported);
    SetSaveFileTypes(nullptr);
    format->moduleName = "Sonatrix*";
    EXPECT_EQ(SaveSoundAs(sound, Path("x.wav").c_str(), format.get(), false), Serr::StatusTypeNotSupported);
    SetSaveFileTypes(&types);
    // A folder that does not exist: the file cannot be created.
    EXPECT_EQ(SaveSoundAs(sound, Path("missing/x.wav").c_str(), format.get(), false), Serr::StatusCannotCreate);
    EXPECT_FALSE(fs::exists(Path("x.wav")));
}

TEST_F(SaveSoundTest, AdoptingAnotherRateAndChannelCountAsksFirst)
{
    FormatPtr format = Mono16();
    auto* wave = dynamic_cast<WaveFormat*>(format.get());
    wave->flags &= ~uint32_t{Sap::FormatAnyRate};
    ASSERT_EQ(format->SetRate(22050), Serr::StatusOk);

    AudioEditor declined;
    Fill(declined, 2, 44100, 4410);
    messages.answers = {Sap::AskNo};
    ASSERT_EQ(SaveSoundAs(declined, Path("declined.wav").c_str(), format.get(), true), Serr::StatusOk);
    EXPECT_EQ(messages.questions.back(), InterfaceText(Text::UpdateWindowQuestion));
    EXPECT_EQ(declined.GetChannels(), 2);
    EXPECT_EQ(declined.GetRate(), 44100);
    EXPECT_EQ(declined.GetFileName(), "");

    AudioEditor sound;
    Fill(sound, 2, 44100, 4410);
    sound.SetCursorPosition(100);
    sound.SetChannelSelection(1);
    messages.answers = {Sap::AskYes};
    const std::string target = Path("adopted.wav");
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), true), Serr::StatusOk);
    EXPECT_EQ(sound.GetChannels(), 1);
    EXPECT_EQ(sound.GetRate(), 22050);
    EXPECT_EQ(sound.TotalLength(), 2205);
    EXPECT_EQ(sound.GetStart(), 0);
    EXPECT_EQ(sound.GetFinish(), 2205);
    EXPECT_EQ(sound.GetCursor(), 0);
    EXPECT_EQ(sound.GetChannelSelection(), -1);
    EXPECT_EQ(sound.GetFileName(), target);
    EXPECT_EQ(ReadSound(sound), ReadWave(target).samples);
    EXPECT_FALSE(sound.IsModified());
}

TEST_F(SaveSoundTest, SavingOverTheFileTheSoundReadsKeepsItReadable)
{
    // A sound that reads its samples in place from a WAV file.
    const std::string target = Path("inplace.wav");
    {
        AudioEditor source;
        Fill(source, 2, 8000, 9000);
        FormatPtr format = Stereo16();
        ASSERT_EQ(SaveSoundAs(source, target.c_str(), format.get(), false), Serr::StatusOk);
    }
    Referencer<Sap::AudioFile> file;
    file.Reset(new Wave());
    ASSERT_EQ(file->OpenRead(target.c_str(), nullptr), Serr::StatusOk);
    AudioEditor sound;
    sound.SetChannels(2);
    sound.SetRate(8000);
    sound.AppendLink(VirtualStorage::RegionLink(MakeRegion<AudioFileStorage>(target, file, 2)));
    sound.SetFinish(9000);
    const std::vector<float> before = ReadSound(sound);
    ASSERT_EQ(before, Ramp(9000, 2));

    // Saved with the first half moved to the end; the sound still reads the old contents.
    AudioEditor edited;
    Fill(edited, 2, 8000, 9000, 4500);
    FormatPtr format = Stereo16();
    ASSERT_EQ(SaveSoundAs(edited, target.c_str(), format.get(), false), Serr::StatusOk);
    EXPECT_EQ(ReadWave(target).samples, Ramp(9000, 2, 4500));
    EXPECT_EQ(ReadSound(sound), before);

    // And saving the sound itself over the file it reads writes its own samples there.
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), Serr::StatusOk);
    EXPECT_EQ(ReadWave(target).samples, before);
    EXPECT_EQ(ReadSound(sound), before);
    EXPECT_EQ(TemporaryFiles(folder), 0);
}

TEST_F(SaveSoundTest, AdoptingACompressedFormatDecodesTheWrittenFile)
{
    Wave lister;
    std::unique_ptr<Sap::FormatList, void (*)(Sap::FormatList*)> list(lister.CreateFormatList(),
                                                                      [](Sap::FormatList* l) { l->Release(); });
    FormatPtr format;
    for (int i = 0; i < list->count && !format; ++i) {
        auto* f = dynamic_cast<WaveFormat*>(list->Get(i));
        if (f->block.Tag() == 0x11 && f->block.Channels() == 1 && f->block.Rate() == 22050)
            format.reset(f->Clone());
    }
    ASSERT_TRUE(format) << "an IMA ADPCM mono format at 22050 Hz";
    format->moduleName = "Sonatrix*";

    AudioEditor sound;
    Fill(sound, 2, 44100, 44100);
    messages.answers = {Sap::AskYes};
    const std::string target = Path("ima.wav");
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), true), Serr::StatusOk);
    EXPECT_EQ(sound.GetChannels(), 1);
    EXPECT_EQ(sound.GetRate(), 22050);
    EXPECT_EQ(sound.TotalLength(), 22050);
    EXPECT_EQ(sound.GetFinish(), 22050);
    EXPECT_EQ(ReadSound(sound), ReadWave(target).samples);
    ASSERT_NE(sound.GetFormat(), nullptr);
    EXPECT_TRUE(sound.GetFormat()->Equals(format.get()));
    EXPECT_EQ(TemporaryFiles(folder), 0);
}

// A save killed in the middle of writing leaves its temporary file beside the target; the next save into that
// folder removes it.
TEST_F(SaveSoundTest, AKilledSavesTemporaryFileGoesWithTheNextSave)
{
    const std::string target = Path("killed.wav");
    WriteFile(target, Bytes(64, 5));
    {
        SxTest::ChildProcess saving([&](const std::function<void()>& ready) { SaveHalfWay(target, ready); });
        ASSERT_TRUE(saving.Ready());
        saving.Kill();
    }
    const std::vector<std::string> left = TemporaryNames(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_GT(fs::file_size(left[0]), 44u) << "part of the sound was written";
    EXPECT_EQ(ReadFile(target), Bytes(64, 5));

    AudioEditor sound;
    Fill(sound, 1, 8000, 3000);
    FormatPtr format = Mono16();
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), 0);
    EXPECT_EQ(TemporaryFiles(folder), 0);
    EXPECT_EQ(ReadWave(target).samples, Ramp(3000, 1));
}

// A save that is still running in another process keeps its temporary file while this one saves over the same
// target.
TEST_F(SaveSoundTest, ASaveInProgressElsewhereKeepsItsTemporaryFile)
{
    const std::string target = Path("busy.wav");
    WriteFile(target, Bytes(64, 6));
    SxTest::ChildProcess saving([&](const std::function<void()>& ready) { SaveHalfWay(target, ready); });
    ASSERT_TRUE(saving.Ready());
    const std::vector<std::string> busy = TemporaryNames(folder);
    ASSERT_EQ(busy.size(), 1u);
    const auto size = fs::file_size(busy[0]);

    AudioEditor sound;
    Fill(sound, 1, 8000, 3000);
    FormatPtr format = Mono16();
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), 0);
    EXPECT_EQ(TemporaryNames(folder), busy);
    EXPECT_EQ(fs::file_size(busy[0]), size);
    EXPECT_EQ(ReadWave(target).samples, Ramp(3000, 1));

    saving.Kill();
    ASSERT_EQ(SaveSoundAs(sound, target.c_str(), format.get(), false), 0);
    EXPECT_EQ(TemporaryFiles(folder), 0);
}
