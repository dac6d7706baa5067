// The program sonatrix as a script meets it when a run transforms: a one-file batch through an effect that transforms,
// with an empty cache, measures the transform's plans for later runs in a child process, which may outlive the program.
// A script that reads the program's output ($(... 2>&1), a pipe, Python's capture_output) must see it end when the
// program ends; the measuring argument given by hand takes no file to write over.
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "plugins/PluginManager.h"
#include "tests/support/ScriptedProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The environment of the program's runs: off the screen, the null sound device, the cache folder given.
std::vector<std::string> Environment(const std::string& cacheHome)
{
    return {"QT_QPA_PLATFORM=offscreen", "SONATRIX_AUDIO=null", "XDG_CACHE_HOME=" + cacheHome};
}

// Runs the program with the arguments and the cache folder given, its input ended at once; its exit status, with what
// it wrote to its standard output in `printed`.
int RunProgram(const std::vector<std::string>& arguments, const std::string& cacheHome, std::string& printed)
{
    std::vector<std::string> command = {SX_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    SxTest::ScriptedProcess program(command, Environment(cacheHome));
    program.input.CloseWriting();
    const int status = program.Wait();
    printed = SxTest::DrainWithoutWaiting(program.output.Reading()).text;
    return status;
}

// A batch preset "Filtered" that runs the 频谱滤波器 with its default preset and writes into `folder`/out. The
// effects' default presets come from the program itself, as the README makes the settings without a display.
void MakeFilterPreset(const std::string& folder)
{
    std::string printed;
    ASSERT_EQ(RunProgram({"-install", "-process"}, folder + "/install-cache", printed), 0);
    SXRegistry preset("Batch\\Presets\\Filtered");
    preset.WriteBool("CommonFolder", true);
    preset.WriteBool("Overwrite", true);
    preset.WriteString("Folder", folder + "/out");
    SXRegistry process("Batch\\Presets\\Filtered\\Process");
    process.WriteString("0", MakePluginLocation(BuiltinModuleName, InterfaceText(Text::SpectrumFilter)));
    process.WriteString("0P", InterfaceText(Text::DefaultPreset));
}

// The batch ends with status 0, its lines said, and at that moment every pipe the script gave it has ended: the
// measuring child it started holds none.
TEST(TransformBatchProgram, ABatchThroughAnEffectThatTransformsEndsItsOutputWhenItEnds)
{
    if (!SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::string folder = SxTest::ScratchPath("filtered");
    std::filesystem::create_directories(folder);
    const std::string input = folder + "/tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + input + "' synth 0.5 sine 300 sine 500").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(MakeFilterPreset(folder));
    const std::string cache = folder + "/cache";

    SxTest::ScriptedProcess batch({SX_PROGRAM, "-process:Filtered", input}, Environment(cache));
    ASSERT_TRUE(batch.Started());
    batch.input.CloseWriting();
    EXPECT_EQ(batch.Wait(), 0);
    const struct {
        const char* what;
        int fd;
    } streams[] = {{"standard output", batch.output.Reading()},
                   {"standard error", batch.errors.Reading()},
                   {"another descriptor", batch.other.Reading()}};
    for (const auto& stream : streams) {
        const SxTest::Drained drained = SxTest::DrainWithoutWaiting(stream.fd);
        EXPECT_TRUE(drained.ended) << stream.what << " is still held open after the program ended";
        if (stream.fd == batch.errors.Reading()) {
            EXPECT_NE(drained.text.find("tone.wav: " + std::string(InterfaceText(Text::Done))), std::string::npos)
                << drained.text;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/out/tone.wav"));
    // Nothing is left writing into the test's folders once it ends.
    SxTest::WaitForNoMeasuring(cache);
}

// "--measure-fourier-plans 10 notes.txt" leaves the user's file as it was and keeps nothing; the measuring argument
// with the size alone measures into the program's own plans file.
TEST(TransformBatchProgram, TheMeasuringArgumentWritesNoFileItIsGiven)
{
    const std::string notes = SxTest::ScratchPath("notes.txt");
    const std::string text = "Take 3 was the good one.\n";
    std::ofstream(notes) << text;
    const std::string cache = SxTest::ScratchPath("cache");
    const std::string plans = cache + "/sonatrix/fftwf.wisdom";
    std::string printed;
    EXPECT_NE(RunProgram({"--measure-fourier-plans", "10", notes}, cache, printed), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(ReadWhole(notes), text);
    EXPECT_FALSE(std::filesystem::exists(plans));

    EXPECT_EQ(RunProgram({"--measure-fourier-plans", "10"}, cache, printed), 0);
    EXPECT_EQ(printed, "2\n");
    EXPECT_EQ(ReadWhole(plans).rfind("(fftw-3", 0), 0u);
    EXPECT_EQ(ReadWhole(notes), text);
}

} // namespace
