// The program sonatrix as a real process under the offscreen platform and the null sound device: the command line
// opens files, plays the active one to its end and closes the program, which ends with status 0; the files it had
// open are in the recent-files list the next start reads. Bad names give "file not found" per name and no window.
#include "engine/Options.h"
// The default presets ship beside the program and, once installed, are not asked about again.
#include "effects/BuiltinEffects.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/Version.h"
#include "plugins/ConfigStream.h"
#include "plugins/PluginManager.h"
#include "plugins/Presets.h"
#include "shell/RecentFiles.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Settings as an installed program leaves them, so that no first-start question waits for an answer.
void InstalledSettings()
{
    SXRegistry root;
    root.WriteString("Version", ProgramVersionText());
    SXRegistry presets("Presets");
    presets.WriteString("Installed", "1");
}

// Runs the program with the arguments under a generous limit (ten minutes: a run that takes seconds here takes
// minutes on a machine busier than its processors, and only a program that hangs reaches it); answers its exit
// status (-1 when it had to be stopped) and leaves what it wrote to its error stream in `errors`.
int RunProgram(const std::string& arguments, std::string& errors)
{
    const std::string log = SxTest::ScratchPath("program.log");
    const std::string command = "QT_QPA_PLATFORM=offscreen SONATRIX_AUDIO=null timeout 600 '" SX_PROGRAM "' " +
                                arguments + " > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 124)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(ProgramProcess, OpensPlaysToTheEndClosesAndRemembersTheFile)
{
    InstalledSettings();
    const std::string sound = SxTest::ScratchPath("heard.wav");
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 '" + sound + "' synth 0.2 sine 300").c_str()), 0);
    std::string errors;
    EXPECT_EQ(RunProgram("-nosplash '" + sound + "' -play -close", errors), 0) << errors;

    // The next start finds the file at the top of its recent files.
    RecentFiles recent;
    recent.Load();
    EXPECT_EQ(recent.Name(0), RecentFiles::Canonical(sound));
}

// The decibel amplitude scale stored as the window option: the next start opens, shows and plays a sound and
// closes, where its wave box once looped for ever on the scale's first paint.
TEST(ProgramProcess, AStartWithTheDecibelScaleStoredShowsTheSoundAndCloses)
{
    InstalledSettings();
    SXOptions stored;
    ReadOptionValues(stored);
    const SXOptions before = stored;
    stored.YAxis = 4;
    ASSERT_TRUE(WriteWindowOptions(stored));
    const std::string sound = SxTest::ScratchPath("decibels.wav");
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 2 -b 16 '" + sound + "' synth 0.3 sine 300 sine 500").c_str()), 0);
    std::string errors;
    EXPECT_EQ(RunProgram("-nosplash '" + sound + "' -play -close", errors), 0) << errors;
    WriteWindowOptions(before);
}

TEST(ProgramProcess, TheDefaultPresetsShipWithTheProgramAndInstallOnce)
{
    // A user without settings: the install switch imports the file beside the program; had it imported nothing,
    // the install question would wait for an answer here.
    Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
    const std::string sound = SxTest::ScratchPath("short.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + sound + "' synth 0.1 sine 300").c_str()), 0);
    const std::string played = " -nosplash '" + sound + "' -play -close";
    std::string errors;
    ASSERT_EQ(RunProgram("-install" + played, errors), 0) << errors;
    EXPECT_EQ(SXRegistry().ReadString("Version", ""), ProgramVersionText());

    // Every built-in effect with settings has its default preset: the settings the effect is made with.
    int effects = 0;
    for (const BuiltinEffect& entry : BuiltinEffects()) {
        if (!(entry.flags & Sbase::AbilityHasSettings))
            continue;
        ++effects;
        const char* name = InterfaceText(entry.name);
        Sfx::Effect* made = entry.create();
        ASSERT_TRUE(made);
        SXWriteConfig expected;
        ASSERT_TRUE(made->WriteConfig(&expected));
        made->Release();
        const std::string key =
            std::string(SXRegistry::RootKey) + "\\" + MakePresetKey("Effect\\", BuiltinModuleName, name);
        const auto stored = Registry::QueryValue(Registry::OpenKey(key, false), InterfaceText(Text::DefaultPreset));
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(std::vector<uint8_t>(expected.Data(), expected.Data() + expected.Used()), stored->data) << name;
    }
    EXPECT_GT(effects, 20);

    // The next start asks nothing: it would wait for an answer and be stopped.
    ASSERT_EQ(RunProgram(played, errors), 0) << errors;
}

// The README's way to make the settings store without a display: "-install -process" with no file makes the store,
// runs no batch and ends with status 0. A preset that cannot be loaded still says why, with status 1.
TEST(ProgramProcess, InstallWithABatchOfNoFilesMakesTheStoreAndEndsWithZero)
{
    Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
    std::string errors;
    EXPECT_EQ(RunProgram("-install -process", errors), 0) << errors;
    EXPECT_EQ(SXRegistry().ReadString("Version", ""), ProgramVersionText());
    EXPECT_EQ(RunProgram("-process:Nowhere", errors), 1);
    EXPECT_NE(errors.find(std::string(InterfaceText(Text::CannotLoadPreset)) + "Nowhere"), std::string::npos) << errors;
}

// The sample files a run that died left in the temporary folder: a batch, which may make none, does not list the
// folder (it may hold thousands of files) to look for them at its start; a start with a window removes them before
// it opens a sound, as before.
TEST(ProgramProcess, ABatchStartLeavesTheTemporaryFolderUnlistedAndAStartWithAWindowCleansIt)
{
    InstalledSettings();
    LoadOptions();
    const SXOptions kept = Options;
    SXOptions options = kept;
    options.TempoararyFolder = SxTest::ScratchPath("samples");
    std::filesystem::create_directories(options.TempoararyFolder);
    ASSERT_TRUE(WriteStorageOptions(options));
    const std::string stale = options.TempoararyFolder + "/sxvSTALE1";
    std::ofstream(stale) << "the samples of a run that died";
    const std::string sound = SxTest::ScratchPath("stale.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + sound + "' synth 0.1 sine 300").c_str()), 0);

    std::string errors;
    EXPECT_EQ(RunProgram("-process:Nowhere", errors), 1);
    EXPECT_TRUE(std::filesystem::exists(stale));
    ASSERT_EQ(RunProgram(" -nosplash '" + sound + "' -play -close", errors), 0) << errors;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(WriteStorageOptions(kept));
}
