#include "shell/startup/BatchMode.h"

#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/registry/Registry.h"
#include "plugins/PluginManager.h"
#include "shell/EngineHooks.h"
#include "shell/options/FormStartupOptions.h"
#include "shell/startup/PluginManagers.h"
#include "shell/startup/Startup.h"
#include "tools/batch/CommandLineBatch.h"

#include <QCoreApplication>

namespace {

// Ends the message loop when it goes, however the batch ended.
struct EndOfBatch {
    EndOfBatch() = default;
    EndOfBatch(const EndOfBatch&) = delete;
    EndOfBatch& operator=(const EndOfBatch&) = delete;
    ~EndOfBatch() { QCoreApplication::exit(0); }
};

} // namespace

BatchModeHost::BatchModeHost(StartupRequest& requests) : requests_(requests)
{
    requests_.SetHost(this);
    requests_.BeginConstruction();
    hooks_ = std::make_unique<ShellHooks>();
    // A batch that works in memory makes no sample file: the temporary folder, which may hold thousands of files, is
    // listed for the sample files of earlier runs only once this run makes one there.
    atStart_ = ReadOptions(nullptr, StaleSampleFiles::RemoveBeforeFirstSampleFile);
    InstallDefaultsIfAsked(nullptr);
    ShowStartupOptionsIfAsked(nullptr);
    MaskFloatExceptionsIfAsked();
    NoteStartPhase("settings");
    {
        // The managers' settings (their modules' order and settings) in one read of the store.
        const Registry::Snapshot together;
        effects_ = CreateEffectManager();
        NoteStartPhase("effects");
        formats_ = CreateAudioManager();
        hooks_->InstallFileOpener(*formats_);
    }
    NoteStartPhase("formats");
    requests_.EndConstruction();
}

BatchModeHost::~BatchModeHost()
{
    if (requests_.Host() == this)
        requests_.SetHost(nullptr);
    effects_.reset();
    hooks_.reset();
    // The Save As list's types and formats point into the format manager's modules.
    GetSaveFormatList(true);
    formats_.reset();
}

void BatchModeHost::RunBatchFromCommandLine()
{
    const EndOfBatch end;
    requests_.ExitStatus = 1;
    requests_.ExitStatus = ::RunBatchFromCommandLine(nullptr, effects_.get());
    NoteStartPhase("run");
    WriteExitOptions(nullptr, atStart_.ControlVisible);
    NoteStartPhase("exit options");
}
