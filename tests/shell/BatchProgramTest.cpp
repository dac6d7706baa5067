// The command-line batch as a real process under the offscreen platform: presets planted in a scratch settings
// file with SQLite itself, inputs made by sox, outputs checked by soxi, sox and ffprobe, the log read back byte for
// byte. Also the bad inputs a batch over a folder meets (damaged files, files that are no sound, an output folder
// that takes nothing, a full disk): one log line each, the run goes on, nothing partial is left and no source is
// lost.
#include "components/FrameFormatSelect.h"
#include "effects/BuiltinEffects.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "plugins/PluginManager.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/tools/batch/BatchFixtures.h"
#include "tools/batch/EditCommand.h"
#include "tools/chains/ChainPreset.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using SxTest::Output;
using SxTest::Quote;

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Sox(const std::string& arguments)
{
    return SxTest::Shell("sox " + arguments);
}

// The samples of a sound file as 32-bit floats, through sox.
std::vector<float> Samples(const std::string& path)
{
    const std::string raw = Output("sox " + Quote(path) + " -t f32 -");
    std::vector<float> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    return samples;
}

std::string Soxi(const std::string& option, const std::string& path)
{
    std::string text = Output("soxi " + option + " " + Quote(path));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Names of the program's temporary files left in a folder.
std::vector<std::string> TemporaryFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("sxv", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

// A tmpfs mounted over a folder for one test, where this user may mount one; unmounted when it goes.
class Mount {
public:
    Mount(const std::string& where, const std::string& options) : where(where)
    {
        mounted = ::geteuid() == 0 && SxTest::Shell("mount -t tmpfs -o " + options + " tmpfs " + Quote(where));
    }
    ~Mount()
    {
        if (mounted)
            SxTest::Shell("umount " + Quote(where));
    }
    bool Mounted() const { return mounted; }

private:
    std::string where;
    bool mounted = false;
};

class Values {
public:
    Values& String(const std::string& name, const std::string& text)
    {
        values[name] = {BatchTest::StoredString, text + '\0'};
        return *this;
    }
    Values& Bool(const std::string& name, bool on) { return String(name, on ? "1" : "0"); }
    Values& Integer(const std::string& name, int value)
    {
        std::string data(4, '\0');
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
        values[name] = {BatchTest::StoredInteger, data};
        return *this;
    }
    Values& Binary(const std::string& name, const std::string& data)
    {
        values[name] = {BatchTest::StoredBinary, data};
        return *this;
    }
    void PlantIn(const std::string& key) const
    {
        for (const auto& [name, value] : values)
            BatchTest::PlantValue(key, name, value.first, value.second);
    }

private:
    std::map<std::string, std::pair<int, std::string>> values;
};

class BatchProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("soxi"))
            GTEST_SKIP() << "sox is not installed";
        folder = SxTest::ScratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder + "/in");
        fs::create_directories(folder + "/out");
    }

    std::string In(const std::string& name) const { return folder + "/in/" + name; }
    std::string Out(const std::string& name) const { return folder + "/out/" + name; }

    // The texts the format frame stores for the first type of that extension and its first attribute that holds
    // every one of the words.
    static std::pair<std::string, std::string> FormatTexts(const std::string& extension,
                                                           const std::vector<std::string>& words)
    {
        TFormatSelectFrame frame;
        for (int type = 0; type < frame.SaveType->count(); ++type) {
            frame.SaveType->setCurrentIndex(type);
            frame.SaveTypeChange();
            if (frame.GetTypeText() != extension)
                continue;
            for (int a = 0; a < frame.Attributes->count(); ++a) {
                const std::string text = frame.Attributes->itemText(a).toStdString();
                bool all = true;
                for (const std::string& word : words)
                    all = all && text.find(word) != std::string::npos;
                if (all)
                    return {frame.SaveType->itemText(type).toStdString(), text};
            }
        }
        std::string listed;
        for (int type = 0; type < frame.SaveType->count(); ++type) {
            frame.SaveType->setCurrentIndex(type);
            frame.SaveTypeChange();
            listed += frame.GetTypeText() + " " + frame.SaveType->itemText(type).toStdString() + ": " +
                      frame.Attributes->itemText(0).toStdString() + "\n";
        }
        ADD_FAILURE() << "no type ." << extension << " with the attribute words among\n" << listed;
        return {};
    }

    // A preset "Batch\Presets\<name>" with the values and the process rows.
    static void PlantPreset(const std::string& name, const Values& values, const Values& process)
    {
        values.PlantIn("Batch\\Presets\\" + name);
        process.PlantIn("Batch\\Presets\\" + name + "\\Process");
    }

    // Runs the program with the arguments; its exit status (-1 when it had to be stopped: only a program that hangs
    // reaches the ten minutes, whatever the machine's load), with what it wrote to its error stream in `errors`.
    int Run(const std::string& arguments, std::string& errors, const std::string& prefix = "") const
    {
        const std::string log = folder + "/program.err";
        const std::string script = folder + "/run.sh";
        std::ofstream(script) << prefix
                              << "\nQT_QPA_PLATFORM=offscreen SONATRIX_AUDIO=null exec timeout 600 '" SX_PROGRAM << "' "
                              << arguments << " > '" << log << "' 2>&1\n";
        const int status = std::system(("bash " + Quote(script)).c_str());
        errors = ReadText(log);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 124)
            return -1;
        return WEXITSTATUS(status);
    }

    std::string folder;
    AudioManager formats{false};
};

std::string Location(Text name)
{
    return MakePluginLocation(BuiltinModuleName, InterfaceText(name));
}

// A chain "Volume -6 dB, then invert", saved as the chain editor saves it.
void SaveVolumeInvertChain(const std::string& name)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    AudioEditor sound;
    SoundFixtures::MakeSound(sound, 2, 44100, {{100, 0.0f}});
    TrainEffect train(&sound, nullptr);
    Sfx::Effect* volume = nullptr;
    Sfx::Effect* invert = nullptr;
    ASSERT_EQ(AddEffectToTrain(manager, Location(Text::ChangeVolume), train, volume, {}, nullptr), nullptr);
    ASSERT_EQ(AddEffectToTrain(manager, Location(Text::Invert), train, invert, {}, nullptr), nullptr);
    ASSERT_TRUE(dynamic_cast<VolumeEffect*>(volume)->SetGain(DbToGain(-6)));
    ChainPreset chain(train, manager);
    ASSERT_TRUE(chain.Save(name, 1)) << chain.ErrorText();
}

// The arithmetic of a chain against sox, the types, rates and channels of the outputs against soxi and ffprobe,
// the log's lines and counts.
TEST_F(BatchProgram, ConvertsEveryInputTypeThroughAChainAndLogsEachFile)
{
    SaveVolumeInvertChain("Volume and invert");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(In("a.wav")) + " synth 2 sine 440 sine 660 vol 0.8"));
    ASSERT_TRUE(Sox("-n -r 22050 -c 1 -b 16 " + Quote(In("b.aiff")) + " synth 1.5 sine 300"));
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(In("c.flac")) + " synth 1 sine 500 sine 700"));
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 " + Quote(In("d.mp3")) + " synth 1 sine 800 sine 900"));
    const auto [type, attribute] = FormatTexts("aiff", {"16 bit", "立体声"});
    ASSERT_FALSE(type.empty());
    PlantPreset("To AIFF",
                Values()
                    .Bool("ConvertAll", true)
                    .String("SaveType", type)
                    .String("Attributes", attribute)
                    .Bool("RateBox", true)
                    .Integer("Rate", 48000)
                    .Bool("NoChannelConvert", true)
                    .Bool("CommonFolder", true)
                    .String("Folder", folder + "/out"),
                Values().String("0", "Volume and invert"));
    const std::string log = folder + "/batch.log";
    std::string errors;
    const std::string files =
        Quote(In("a.wav")) + " " + Quote(In("b.aiff")) + " " + Quote(In("c.flac")) + " " + Quote(In("d.mp3"));
    ASSERT_EQ(Run("'-process:To AIFF' " + Quote("-proclog:" + log) + " " + files, errors), 0) << errors;

    for (const char* name : {"a.aiff", "b.aiff", "c.aiff", "d.aiff"}) {
        SCOPED_TRACE(name);
        const std::string out = Out(name);
        ASSERT_TRUE(fs::exists(out)) << errors;
        EXPECT_EQ(Soxi("-t", out), "aiff");
        EXPECT_EQ(Soxi("-r", out), "48000");
        EXPECT_EQ(Soxi("-b", out), "16");
        const std::string probe =
            Output("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " + Quote(out));
        EXPECT_EQ(probe.substr(0, 5), "48000");
    }
    EXPECT_EQ(Soxi("-c", Out("b.aiff")), "1");
    EXPECT_EQ(Soxi("-c", Out("a.aiff")), "2");
    // 2 s at 48 kHz.
    EXPECT_NEAR(std::stol(Soxi("-s", Out("a.aiff"))), 96000, 1);

    // Each file: "完成。" after its name; then the summary.
    const std::string done = InterfaceText(Text::Done);
    const std::string expected = "a.aiff: " + done + "\nb.aiff: " + done + "\nc.aiff: " + done + "\nd.aiff: " + done +
                                 "\n已处理：完成 4 ，总数 4。\n错误：0，警告：0\n";
    EXPECT_EQ(ReadText(log), expected);
    EXPECT_TRUE(TemporaryFiles(folder + "/out").empty());
    EXPECT_TRUE(fs::exists(In("a.wav")));
}

// Without conversion the chain's arithmetic is the only change: volume -6 dB then invert equals sox's "vol -6dB"
// negated, within the last bit of the 16-bit output. The same run under a German locale writes the same bytes.
TEST_F(BatchProgram, AChainsArithmeticEqualsSoxAndTheLocaleChangesNothing)
{
    SaveVolumeInvertChain("Arithmetic");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(In("tone.wav")) + " synth 1 sine 440 sine 1000 vol 0.9"));
    PlantPreset("Plain", Values().Bool("CommonFolder", true).String("Folder", folder + "/out"),
                Values().String("0", "Arithmetic"));
    std::string errors;
    ASSERT_EQ(Run("-process:Plain " + Quote(In("tone.wav")), errors), 0) << errors;
    ASSERT_TRUE(
        Sox(Quote(In("tone.wav")) + " -e floating-point -b 32 " + Quote(folder + "/ref.wav") + " vol -6dB vol -1"));
    const std::vector<float> ours = Samples(Out("tone.wav"));
    const std::vector<float> reference = Samples(folder + "/ref.wav");
    ASSERT_EQ(ours.size(), reference.size());
    ASSERT_EQ(ours.size(), 88200u);
    double worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(double(ours[i]) - reference[i]));
    EXPECT_LE(worst, 1.0 / 32768);
    EXPECT_GT(reference[10] * reference[10], 0.0f);

    const std::string first = ReadText(Out("tone.wav"));
    fs::remove(Out("tone.wav"));
    ASSERT_EQ(Run("-process:Plain " + Quote(In("tone.wav")), errors, "export LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8"), 0)
        << errors;
    EXPECT_EQ(ReadText(Out("tone.wav")), first);
}

// "-region:1.5,2" with a trim: exactly 88200 frames, the ones that start at 1.5 s.
TEST_F(BatchProgram, ARegionInSecondsSelectsFromItsStartForItsLength)
{
    ASSERT_TRUE(Sox("-n -r 44100 -c 1 -b 16 " + Quote(In("long.wav")) + " synth 5 sine 100 vol 0.5"));
    PlantPreset(
        "Cut out", Values().Bool("CommonFolder", true).String("Folder", folder + "/out"),
        Values().String("0", EditCommandName(EditCommand::Trim)).Binary("0C", SimpleEdit(EditCommand::Trim).Record()));
    std::string errors;
    ASSERT_EQ(Run("-process:'Cut out' -region:1.5,2 " + Quote(In("long.wav")), errors), 0) << errors;
    EXPECT_EQ(Soxi("-s", Out("long.wav")), "88200");
    ASSERT_TRUE(Sox(Quote(In("long.wav")) + " " + Quote(folder + "/part.wav") + " trim 66150s 88200s"));
    EXPECT_EQ(Samples(Out("long.wav")), Samples(folder + "/part.wav"));
}

// Track numbers "##" count the files in list order, read back with ffprobe; afterwards the preset holds "##".
TEST_F(BatchProgram, TrackNumbersCountTheFiles)
{
    if (!SxTest::HaveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    for (const char* name : {"one.wav", "two.wav", "three.wav"})
        ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(In(name)) + " synth 0.2 sine 300"));
    const auto [type, attribute] = FormatTexts("mp3", {"Layer-3"});
    PlantPreset("Numbered",
                Values()
                    .Bool("ConvertAll", true)
                    .String("SaveType", type)
                    .String("Attributes", attribute)
                    .Bool("CommonFolder", true)
                    .String("Folder", folder + "/out")
                    .Integer("InfoMode", 2),
                Values());
    Values().String("TrackNumber", "##").String("Album", "Batch album").PlantIn("Batch\\Presets\\Numbered\\Info");
    std::string errors;
    ASSERT_EQ(
        Run("-process:Numbered " + Quote(In("one.wav")) + " " + Quote(In("two.wav")) + " " + Quote(In("three.wav")),
            errors),
        0)
        << errors;
    const char* names[] = {"one.mp3", "two.mp3", "three.mp3"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string tags =
            Output("ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quote(Out(names[i])));
        EXPECT_NE(tags.find("track=0" + std::to_string(i + 1) + "\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("album=Batch album"), std::string::npos) << tags;
    }
    EXPECT_EQ(BatchTest::StoredData("Batch\\Presets\\Numbered\\Info", "TrackNumber"), std::string("##") + '\0');
}

// An existing output with overwrite off is skipped and reported; a target name taken by a folder is refused before
// anything is written: the source stays (also with DeleteOriginal), and no result is left beside the folder.
TEST_F(BatchProgram, RefusedAndFailedOutputsKeepTheSource)
{
    for (const char* name : {"kept.wav", "taken.wav", "fine.wav"})
        ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(In(name)) + " synth 0.2 sine 300"));
    std::ofstream(Out("kept.wav")) << "older";
    fs::create_directories(Out("taken.wav"));
    PlantPreset("Strict",
                Values()
                    .Bool("CommonFolder", true)
                    .String("Folder", folder + "/out")
                    .Bool("DeleteOriginal", true)
                    .Integer("InfoMode", 1),
                Values());
    const std::string log = folder + "/strict.log";
    std::string errors;
    EXPECT_EQ(Run("-process:Strict " + Quote("-proclog:" + log) + " " + Quote(In("kept.wav")) + " " +
                      Quote(In("taken.wav")) + " " + Quote(In("fine.wav")),
                  errors),
              1);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("kept.wav: \"kept.wav\": " + std::string(InterfaceText(Text::FileExistsNotOverwritten))),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadText(Out("kept.wav")), "older");
    EXPECT_TRUE(fs::exists(In("kept.wav")));
    EXPECT_NE(text.find("taken.wav: 步数1: " + std::string(StatusText(Serr::StatusCannotCreate))), std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(In("taken.wav")));
    EXPECT_TRUE(fs::is_directory(Out("taken.wav")));
    EXPECT_FALSE(fs::exists(Out("taken (1).wav")));
    // The one that succeeded replaced nothing of its source's: the source goes as asked.
    EXPECT_TRUE(fs::exists(Out("fine.wav")));
    EXPECT_FALSE(fs::exists(In("fine.wav")));
    EXPECT_NE(text.find("已处理：完成 1 ，总数 3。"), std::string::npos) << text;
    EXPECT_NE(errors.find("已处理：完成 1 ，总数 3。"), std::string::npos) << errors;
}

// A damaged file, a file that is no sound, a read-only output folder and a full disk (a file-size limit on the
// process): one error line each naming the file, the run goes on, no partial or temporary file, no source lost.
TEST_F(BatchProgram, BadInputsFailOneByOneAndLeaveNothingBehind)
{
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(In("good.wav")) + " synth 0.5 sine 300"));
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(In("big.wav")) + " synth 3 sine 300"));
    {
        std::string damaged = ReadText(In("good.wav")).substr(0, 12);
        damaged += std::string(64, '\x7f');
        std::ofstream(In("damaged.wav"), std::ios::binary) << damaged;
        std::ofstream(In("notes.wav")) << "This is a shopping list, not a sound.\n";
    }
    PlantPreset("Folder run",
                Values().Bool("CommonFolder", true).String("Folder", folder + "/out").Integer("InfoMode", 1), Values());
    const std::string log = folder + "/bad.log";
    std::string errors;
    EXPECT_EQ(Run("-process:'Folder run' " + Quote("-proclog:" + log) + " " + Quote(In("damaged.wav")) + " " +
                      Quote(In("notes.wav")) + " " + Quote(In("good.wav")),
                  errors),
              1);
    std::string text = ReadText(log);
    EXPECT_NE(text.find("damaged.wav: "), std::string::npos) << text;
    EXPECT_NE(text.find("notes.wav: "), std::string::npos) << text;
    EXPECT_NE(text.find("good.wav: " + std::string(InterfaceText(Text::Done))), std::string::npos) << text;
    EXPECT_NE(text.find("错误：2，"), std::string::npos) << text;

    // The full disk: a small tmpfs as the output folder where this user may mount one, else a limit on the size of
    // every file the process writes. The 3 s file needs about 520 KB.
    fs::create_directories(folder + "/small");
    Mount small(folder + "/small", "size=200k");
    const std::string smallOut = small.Mounted() ? folder + "/small" : folder + "/out";
    PlantPreset("Small", Values().Bool("CommonFolder", true).String("Folder", smallOut).Integer("InfoMode", 1),
                Values());
    fs::remove(smallOut + "/good.wav");
    EXPECT_EQ(
        Run("-process:Small " + Quote("-proclog:" + log) + " " + Quote(In("big.wav")) + " " + Quote(In("good.wav")),
            errors, small.Mounted() ? "" : "ulimit -f 200"),
        1);
    text = ReadText(log);
    EXPECT_NE(text.find("big.wav: 步数1: " + std::string(StatusText(4))), std::string::npos) << text;
    EXPECT_NE(text.find("good.wav: " + std::string(InterfaceText(Text::Done))), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(smallOut + "/big.wav"));
    EXPECT_TRUE(TemporaryFiles(smallOut).empty());

    // An output folder that takes no new file: a read-only tmpfs, or a folder without write permission for a user
    // that is not the superuser.
    fs::create_directories(folder + "/locked");
    Mount locked(folder + "/locked", "ro,size=100k");
    if (!locked.Mounted()) {
        fs::permissions(folder + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        if (::access((folder + "/locked").c_str(), W_OK) == 0)
            GTEST_SKIP() << "no read-only folder can be made here";
    }
    PlantPreset("Locked",
                Values().Bool("CommonFolder", true).String("Folder", folder + "/locked").Integer("InfoMode", 1),
                Values());
    EXPECT_EQ(Run("-process:Locked " + Quote("-proclog:" + log) + " " + Quote(In("good.wav")), errors), 1);
    text = ReadText(log);
    EXPECT_NE(text.find("good.wav: 步数1: " + std::string(StatusText(1))), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(folder + "/locked"));
    if (!locked.Mounted())
        fs::permissions(folder + "/locked", fs::perms::owner_all);
    for (const char* name : {"damaged.wav", "notes.wav", "good.wav", "big.wav"})
        EXPECT_TRUE(fs::exists(In(name))) << name;
}

// Names are taken as they stand on the command line: "[", "]", "\" and a leading dot are ordinary characters of a
// file's name. A name with "*" or "?" is found as the batch list finds it; a name that finds nothing is an error line
// of its own, counted in the summary, and the run's status says so.
TEST_F(BatchProgram, NamesAreTakenAsTheyStandAndWildcardsFindFiles)
{
    const std::vector<std::string> odd = {"Song [Live].wav", "back\\slash.wav", ".dot.wav"};
    for (const std::string& name : odd)
        ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(In(name)) + " synth 0.1 sine 300"));
    PlantPreset("Copy", Values().Bool("CommonFolder", true).String("Folder", folder + "/out").Integer("InfoMode", 1),
                Values());
    const std::string log = folder + "/names.log";
    std::string errors, files;
    for (const std::string& name : odd)
        files += " " + Quote(In(name));
    ASSERT_EQ(Run("-process:Copy " + Quote("-proclog:" + log) + files, errors), 0) << errors;
    for (const std::string& name : odd)
        EXPECT_TRUE(fs::exists(Out(name))) << name;
    EXPECT_NE(ReadText(log).find("已处理：完成 3 ，总数 3。\n错误：0，"), std::string::npos) << ReadText(log);

    for (const std::string& name : odd)
        fs::remove(Out(name));
    EXPECT_EQ(Run("-process:Copy " + Quote("-proclog:" + log) + " " + Quote(In("*.wav")) + " " + Quote(In("gone.wav")),
                  errors),
              1);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("gone.wav: " + std::string(StatusText(2))), std::string::npos) << text;
    EXPECT_NE(text.find("已处理：完成 2 ，总数 3。\n错误：1，"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(Out("Song [Live].wav")));
    EXPECT_TRUE(fs::exists(Out("back\\slash.wav")));
    EXPECT_FALSE(fs::exists(Out(".dot.wav"))); // hidden: a pattern that does not begin with a dot passes it by
}

// A preset name that is no key name names no preset: "-process:\" would otherwise load the key that holds every
// preset. It is refused with its name, nothing runs, and the presets stay.
TEST_F(BatchProgram, APresetNameThatIsNoKeyNameLoadsNothing)
{
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(In("x.wav")) + " synth 0.1 sine 300"));
    PlantPreset("Kept", Values().Bool("CommonFolder", true).String("Folder", folder + "/out").Integer("InfoMode", 1),
                Values());
    for (const std::string name : {"\\", "Kept\\", ""}) {
        SCOPED_TRACE(name);
        std::string errors;
        EXPECT_EQ(Run(Quote("-process:" + name) + " " + Quote(In("x.wav")), errors), 1);
        EXPECT_NE(errors.find(std::string(InterfaceText(Text::CannotLoadPreset)) + name + "\n"), std::string::npos)
            << errors;
        EXPECT_FALSE(fs::exists(Out("x.wav")));
        EXPECT_FALSE(BatchTest::StoredData("Batch\\Presets\\Kept", "InfoMode").empty());
    }
}

// A run makes no main window and no control window: what they write when they close (the control window's
// layout and faders, the tool bars, the recent files, whether the control window shows) stays as it was, so the next
// start shows the control window as the user left it.
TEST_F(BatchProgram, ARunMakesNoWindowsAndLeavesTheirSettingsAlone)
{
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(In("x.wav")) + " synth 0.1 sine 300"));
    PlantPreset("Quiet", Values().Bool("CommonFolder", true).String("Folder", folder + "/out").Integer("InfoMode", 1),
                Values());
    Values().Bool("Visible", true).PlantIn("Options");
    std::string errors;
    ASSERT_EQ(Run("-process:Quiet " + Quote(In("x.wav")), errors), 0) << errors;
    EXPECT_TRUE(fs::exists(Out("x.wav")));
    EXPECT_EQ(BatchTest::StoredData("Options", "Visible"), std::string("1") + '\0');
    for (const auto& [key, name] :
         std::vector<std::pair<std::string, std::string>>{{"Control", "Layout"},
                                                          {"Control", "Volume"},
                                                          {"Tool Bar\\MainToolBar", "Position"},
                                                          {"Recent Files", "0"}})
        EXPECT_TRUE(BatchTest::StoredData(key, name).empty()) << key << " " << name;
}

// A preset that does not exist: its name on the standard error stream, nothing processed, status 1.
TEST_F(BatchProgram, AMissingPresetEndsTheRunWithItsName)
{
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(In("x.wav")) + " synth 0.1 sine 300"));
    std::string errors;
    EXPECT_EQ(Run("-process:Nowhere " + Quote(In("x.wav")), errors), 1);
    EXPECT_NE(errors.find(std::string(InterfaceText(Text::CannotLoadPreset)) + "Nowhere"), std::string::npos) << errors;
}

} // namespace

namespace {

// "-clipboard:" puts a sound on the clipboard first: markers at the start and a paste put it before each file.
TEST_F(BatchProgram, TheClipboardSwitchFeedsPaste)
{
    ASSERT_TRUE(Sox("-n -r 44100 -c 1 -b 16 " + Quote(In("body.wav")) + " synth 1 sine 300 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 44100 -c 1 -b 16 " + Quote(folder + "/jingle.wav") + " synth 0.5 sine 900 vol 0.5"));
    const Selection atStart(PositionSpec{0, 0, 0}, PositionSpec{0, 0, 0});
    PlantPreset("Jingle", Values().Bool("CommonFolder", true).String("Folder", folder + "/out"),
                Values()
                    .String("0", atStart.GetName())
                    .Binary("0C", atStart.Record())
                    .String("1", EditCommandName(EditCommand::Paste))
                    .Binary("1C", SimpleEdit(EditCommand::Paste).Record()));
    std::string errors;
    ASSERT_EQ(
        Run("-process:Jingle " + Quote("-clipboard:" + folder + "/jingle.wav") + " " + Quote(In("body.wav")), errors),
        0)
        << errors;
    EXPECT_EQ(Soxi("-s", Out("body.wav")), "66150");
    const std::vector<float> out = Samples(Out("body.wav"));
    const std::vector<float> jingle = Samples(folder + "/jingle.wav");
    const std::vector<float> body = Samples(In("body.wav"));
    ASSERT_EQ(out.size(), jingle.size() + body.size());
    EXPECT_TRUE(std::equal(jingle.begin(), jingle.end(), out.begin()));
    EXPECT_TRUE(std::equal(body.begin(), body.end(), out.begin() + static_cast<long>(jingle.size())));
}

// A clipboard file that is not there, or is no sound: an error line naming it, the run goes on with its files (the
// paste finds nothing new to paste, the source stays), and the status is 1, so that a script knows.
TEST_F(BatchProgram, AClipboardFileThatDoesNotOpenIsAnErrorLineAndTheRunGoesOn)
{
    ASSERT_TRUE(Sox("-n -r 44100 -c 1 -b 16 " + Quote(In("body.wav")) + " synth 1 sine 300 vol 0.5"));
    std::ofstream(folder + "/words.wav") << "these are words, not sound\n";
    const Selection atStart(PositionSpec{0, 0, 0}, PositionSpec{0, 0, 0});
    PlantPreset("Jingle", Values().Bool("CommonFolder", true).String("Folder", folder + "/out").Bool("Overwrite", true),
                Values()
                    .String("0", atStart.GetName())
                    .Binary("0C", atStart.Record())
                    .String("1", EditCommandName(EditCommand::Paste))
                    .Binary("1C", SimpleEdit(EditCommand::Paste).Record()));
    const std::vector<float> body = Samples(In("body.wav"));
    for (const std::string name : {"gone.wav", "words.wav"}) {
        SCOPED_TRACE(name);
        std::string errors;
        EXPECT_EQ(
            Run("-process:Jingle " + Quote("-clipboard:" + folder + "/" + name) + " " + Quote(In("body.wav")), errors),
            1);
        EXPECT_NE(errors.find(name + ": "), std::string::npos) << errors;
        EXPECT_NE(errors.find("错误：1"), std::string::npos) << errors;
        EXPECT_EQ(Samples(In("body.wav")), body);
        EXPECT_TRUE(fs::exists(Out("body.wav"))) << errors;
    }
}

} // namespace

namespace {

// The lines of the error stream that begin with one of the names and ": ", as the names they begin with, in order.
std::vector<std::string> LinesNaming(const std::string& errors, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        if (end == std::string::npos)
            end = errors.size();
        const std::string line = errors.substr(start, end - start);
        for (const std::string& name : names)
            if (line.rfind(name + ": ", 0) == 0)
                found.push_back(name);
        start = end + 1;
    }
    return found;
}

// Every name of the command line that finds no file, the clipboard's among them, is an error line of the run and
// makes its status 1, also where no file is named; the files' lines and the error lines come in the order the names
// were given, the clipboard file's first (it is put on the clipboard before any file is opened).
TEST_F(BatchProgram, NamesThatFindNothingAreErrorLinesInTheOrderTheNamesWereGiven)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(In(name)) + " synth 0.1 sine 300"));
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(folder + "/jingle.wav") + " synth 0.1 sine 900"));
    PlantPreset("Copy",
                Values()
                    .Bool("CommonFolder", true)
                    .String("Folder", folder + "/out")
                    .Bool("Overwrite", true)
                    .Integer("InfoMode", 1),
                Values());
    const struct {
        const char* what;
        std::string clipboard; // empty: no "-clipboard:"
        std::vector<std::string> names;
        std::vector<std::string> lines;
        int status;
    } cases[] = {
        {"a missing clipboard file, no file", "gone.wav", {}, {"gone.wav"}, 1},
        {"a missing clipboard file before a file", "gone.wav", {"a.wav"}, {"gone.wav", "a.wav"}, 1},
        {"a clipboard file that opens, no file", "jingle.wav", {}, {}, 0},
        {"a missing name between two files", "", {"a.wav", "x.wav", "b.wav"}, {"a.wav", "x.wav", "b.wav"}, 1},
        {"a missing name first", "", {"x.wav", "a.wav", "b.wav"}, {"x.wav", "a.wav", "b.wav"}, 1},
        {"a missing name last", "", {"a.wav", "b.wav", "x.wav"}, {"a.wav", "b.wav", "x.wav"}, 1},
        {"two missing names around a file", "", {"y.wav", "c.wav", "x.wav"}, {"y.wav", "c.wav", "x.wav"}, 1},
        {"a wildcard that matches nothing", "", {"a.wav", "*.flac", "b.wav"}, {"a.wav", "*.flac", "b.wav"}, 1},
        {"a wildcard that matches, then a missing name",
         "",
         {"?.wav", "x.wav", "c.wav"},
         {"a.wav", "b.wav", "c.wav", "x.wav", "c.wav"},
         1},
        {"every name finds its file", "", {"c.wav", "a.wav"}, {"c.wav", "a.wav"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string arguments = "-process:Copy";
        if (!c.clipboard.empty())
            arguments += " " + Quote("-clipboard:" + folder + "/" + c.clipboard);
        for (const std::string& name : c.names)
            arguments += " " + Quote(In(name));
        std::string errors;
        EXPECT_EQ(Run(arguments, errors), c.status) << errors;
        EXPECT_EQ(
            LinesNaming(errors, {"a.wav", "b.wav", "c.wav", "x.wav", "y.wav", "*.flac", "gone.wav", "jingle.wav"}),
            c.lines)
            << errors;
        if (c.status == 1) {
            EXPECT_NE(errors.find(std::string(StatusText(Serr::StatusCannotOpen))), std::string::npos) << errors;
        }
    }
}

} // namespace
