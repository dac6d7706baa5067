// Modules from outside the program in a batch run: a real module file (an effect and a file type that note the
// thread of every call made into them) loaded beside the built-in modules. A run whose chain holds its effect, or
// whose sources its file type opens, calls into it on the main thread only, however many workers the run may use;
// every file is processed all the same.
#include "effects/BuiltinEffects.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "plugins/PluginManager.h"
#include "tests/formats/PlainAudioFile.h"
#include "tests/tools/batch/BatchFixtures.h"
#include "tools/batch/BatchRun.h"
#include "tools/chains/ChainPreset.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using BatchTest::RecordingReport;

namespace {

// The calls the loaded module file at `path` has noted and the threads that made them.
struct ModuleNotes {
    int calls = 0;
    std::vector<uint64_t> threads;
};
ModuleNotes NotesOf(const std::string& path)
{
    ModuleNotes notes;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr) << path << " is not loaded";
    if (!module)
        return notes;
    using Threads = int (*)(uint64_t*, int, int*);
    if (auto read = reinterpret_cast<Threads>(::dlsym(module, "SxModuleThreads"))) {
        notes.threads.resize(16);
        int count = 0;
        notes.calls = read(notes.threads.data(), static_cast<int>(notes.threads.size()), &count);
        notes.threads.resize(static_cast<size_t>(std::min(count, 16)));
    }
    ::dlclose(module);
    return notes;
}

class OutsideModules : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = SxTest::ScratchPath("exe") + "/";
        for (const char* kind : {"Effect", "File"}) {
            fs::create_directories(base + kind);
            fs::copy_file(SX_BATCH_MODULE, base + kind + "/Threads.pis");
        }
        in = SxTest::ScratchPath("in");
        fs::create_directories(in);
    }
    void TearDown() override { AudioEditor::SetFileOpener(nullptr); }

    Sap::Format* WaveFormat(SaveFormatList& formats)
    {
        for (int type = 0; type < formats.Count(); ++type) {
            if (formats.GetExtension(type) != "wav")
                continue;
            const std::vector<std::string>& attributes = formats.GetAttributes(type);
            for (size_t a = 0; a < attributes.size(); ++a)
                if (attributes[a].find("16 bit") != std::string::npos &&
                    attributes[a].find("立体声") != std::string::npos)
                    return formats.GetFormat(type, static_cast<int>(a));
        }
        return nullptr;
    }

    // Runs the files with up to four workers into a folder of their own; every file must succeed.
    void RunAll(BatchSettings& settings, EffectManager& effects, const std::vector<std::string>& files)
    {
        settings.naming = {true, SxTest::ScratchPath("out"), false, "wav"};
        RecordingReport report;
        BatchRun run(settings, report, &effects);
        run.SetWorkers(4);
        EXPECT_FALSE(run.FilesRunAnywhere());
        EXPECT_EQ(run.ProcessFiles(files, true), static_cast<int>(files.size())) << report.Text();
        EXPECT_EQ(report.messages.Errors(), 0) << report.Text();
        for (const std::string& file : files)
            EXPECT_TRUE(fs::exists(settings.naming.folder + "/" + fs::path(file).stem().string() + ".wav")) << file;
    }

    void ExpectMainThreadOnly(const std::string& module)
    {
        const ModuleNotes notes = NotesOf(module);
        EXPECT_GT(notes.calls, 0);
        EXPECT_EQ(notes.threads, std::vector<uint64_t>{static_cast<uint64_t>(pthread_self())});
    }

    std::string base;
    std::string in;
};

// A chain holding the outside effect (after a built-in volume) and the effect as a step of its own.
TEST_F(OutsideModules, AChainHoldingAnOutsideEffectCallsItOnTheMainThreadOnly)
{
    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    EffectManager effects(BuiltinModuleName, &BuiltinEffectRecord(), true, base);
    {
        AudioEditor sound;
        TrainEffect train(&sound, nullptr);
        Sfx::Effect* volume = nullptr;
        Sfx::Effect* note = nullptr;
        ASSERT_EQ(AddEffectToTrain(effects, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::ChangeVolume)),
                                   train, volume, {}, nullptr),
                  nullptr);
        dynamic_cast<VolumeEffect*>(volume)->SetGain(DbToGain(-6));
        ASSERT_EQ(AddEffectToTrain(effects, "Note <Threads>", train, note, {}, nullptr), nullptr);
        ASSERT_TRUE(ChainPreset(train, effects).Save("Outside", 2));
    }
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(in + "/s" + std::to_string(i) + ".wav");
        ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(files.back()) + " synth 0.5 sine " +
                                  std::to_string(300 + 40 * i)));
    }
    const std::string invert = MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Invert));
    struct Case {
        const char* what;
        std::vector<BatchStep> steps;
    };
    const Case cases[] = {
        {"a chain", {{BatchStep::EffectChain, "Outside", "", nullptr}}},
        {"an effect step", {{BatchStep::EffectPreset, "Note <Threads>", "", nullptr}, {0, invert, "", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchSettings settings;
        settings.steps = c.steps;
        RunAll(settings, effects, files);
        ExpectMainThreadOnly(base + "Effect/Threads.pis");
    }
}

// Sources that only the outside file type reads, converted to the program's own WAV type through a built-in effect.
TEST_F(OutsideModules, SourcesOfAnOutsideFileTypeAreReadOnTheMainThreadOnly)
{
    AudioManager manager(true, base);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    EffectManager effects(BuiltinModuleName, &BuiltinEffectRecord(), false);
    SaveFormatList formats(&manager);
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(in + "/p" + std::to_string(i) + ".pln");
        ASSERT_TRUE(Plain::WritePlainFile(files.back(), 2, 44100, 20000, 0.001f * i));
    }
    BatchSettings settings;
    settings.steps = {
        {BatchStep::EffectPreset, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Invert)), "", nullptr}};
    settings.convertAll = true;
    settings.format = WaveFormat(formats);
    ASSERT_NE(settings.format, nullptr);
    RunAll(settings, effects, files);
    ExpectMainThreadOnly(base + "File/Threads.pis");
}

} // namespace
