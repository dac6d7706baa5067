#include "tools/batch/BatchRun.h"

#include "effects/EffectRunner.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Transform.h"
#include "formats/AudioManager.h"
#include "platform/system/FileReplacement.h"
#include "platform/system/SystemHelpers.h"
#include "sdk/Sap.h"
#include "tools/batch/BatchOutput.h"
#include "tools/batch/BatchRecord.h"
#include "tools/batch/BatchReport.h"
#include "tools/batch/EditCommand.h"
#include "tools/chains/ChainPreset.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr double kMaxFormatBytes = 4294901760.0;

double Duration(const AudioEditor& sound)
{
    return static_cast<double>(sound.TotalLength()) / sound.GetRate();
}

int64_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

int64_t TruncateFrames(double value)
{
    constexpr double kLimit = 9223372036854775807.0;
    if (!(value > -kLimit))
        return value != value ? 0 : -static_cast<int64_t>(kLimit);
    if (value >= kLimit)
        return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(value);
}

bool WholeSound(const AudioEditor& sound)
{
    return sound.GetStart() == 0 && sound.GetFinish() == sound.TotalLength() && sound.AllChannelsSelected();
}

} // namespace

double FormatBytes(Sap::Format& format, int64_t frames, int rate)
{
    return static_cast<double>(format.GetBitRate()) * (static_cast<double>(frames) / rate) / 8;
}

struct BatchRun::Placement {
    std::string output;
    std::string source;
    FileIdentity sourceIdentity;
    SxSys::FileReplacement replacement;
};

struct BatchRun::Job {
    Placement place;
    bool save = false;
    PluginPtr<Sap::AudioFile> file;
    PluginPtr<Sap::Format> format;
    bool saved = false;
    int steps = 0; // the current number of steps
};

// ---------------------------------------------------------------------------------------------- one file

bool BatchRun::ProcessFile(const std::string& output, AudioEditor& sound)
{
    Job job;
    job.place.output = output;
    job.save = !output.empty();
    job.place.source = sound.GetFileName();
    job.place.sourceIdentity = FileIdentity::OfName(job.place.source.c_str());
    if (job.save && !PrepareSave(job, sound))
        return false;
    const int n = static_cast<int>(settings.steps.size());
    job.steps = n + 1;
    bool ok = true;
    for (int k = 0; k < job.steps; ++k) {
        report.SetStep(k + 1);
        bool stop = false;
        if (!RunStep(job, sound, k, stop)) {
            ok = false;
            break;
        }
        if (stop)
            break;
    }
    report.SetStep(0);
    if (job.save) {
        if (job.saved) {
            PreparePlacement(job.place);
            if (deferred_)
                *deferred_ = std::make_unique<Placement>(std::move(job.place));
            else
                job.saved = Place(job.place);
        }
        ok = ok && job.saved;
    }
    return ok;
}

bool BatchRun::PrepareSave(Job& job, AudioEditor& sound)
{
    Sap::Format* chosen = settings.convertAll ? settings.format : sound.GetFormat();
    Sap::AudioFile* file = nullptr;
    Sap::Format* copy = nullptr;
    if (!chosen || !CreateAudioFileForFormat(chosen, file, copy))
        throw Serr::Exception(Serr::StatusFormatNotSupported);
    job.file.reset(file);
    job.format.reset(copy);
    if (!(job.file->GetAbilities() & Sap::FileCanWrite))
        throw Serr::Exception(Serr::StatusFormatNotSupported);
    CopyInformation(job, sound);
    job.file->Attach(&sound.Cues(), &sound.Info(), nullptr);
    if (settings.convertAll) {
        if (settings.rateBox || (job.format->GetFlags() & Sap::FormatAnyRate)) {
            const int rate = settings.rateBox ? settings.rate : sound.GetRate();
            if (job.format->SetRate(rate) != 0)
                report.AddMessage(InterfaceText(Text::RateAndAttributesFixed), BatchError);
        }
        if (settings.noChannelConvert && job.format->GetChannels() != sound.GetChannels() &&
            job.format->SetChannels(sound.GetChannels()) != 0) {
            report.AddMessage(InterfaceText(Text::CannotKeepChannels), BatchError);
            return false;
        }
    }
    if (!(job.format->GetFlags() & Sap::FormatNo4GbCheck) &&
        FormatBytes(*job.format, sound.TotalLength(), sound.GetRate()) > kMaxFormatBytes) {
        report.AddMessage(InterfaceText(Text::TooLargeForFormat), BatchError);
        return false;
    }
    return true;
}

void BatchRun::CopyInformation(const Job& job, AudioEditor& sound)
{
    if (settings.infoMode <= 0 || !settings.info)
        return;
    if (settings.infoMode == 1) {
        sound.Info() = *settings.info;
    } else {
        for (int field = 0; field < Sap::InfoFieldCount; ++field) {
            const char* text = settings.info->Get(field);
            if (text && text[0])
                sound.Info().Set(field, text);
        }
    }
    // "##" numbers the files in the list's order; the list itself is shared by the files and stays as it is.
    if (trackNumbers)
        sound.Info().Set(Sap::InfoTrack, track_.c_str());
    const char* title = sound.Info().Get(Sap::InfoTitle);
    if (!title || !title[0])
        sound.Info().Set(Sap::InfoTitle, std::filesystem::path(job.place.output).stem().string().c_str());
}

bool BatchRun::RunStep(Job& job, AudioEditor& sound, int k, bool& stop)
{
    const int n = static_cast<int>(settings.steps.size());
    const BatchStep* item = k < n ? &settings.steps[k] : nullptr;
    if (item && item->image == BatchStep::Edit) {
        if (item->command)
            item->command->Apply(report, sound);
        return true;
    }
    if (!item) {
        if (!job.save) {
            report.AddMessage(InterfaceText(Text::Done), BatchInformation);
            stop = true;
            return true;
        }
        sound.SetStart(0);
        sound.SetFinish(sound.TotalLength());
        sound.SetChannelSelection(-1);
    }

    TrainEffect train(&sound, report.Progress());
    bool saving = !item;
    bool merged = false;
    std::string name = InterfaceText(Text::Save);
    std::string suffix = name;
    if (item) {
        if (k == n - 1 && WholeSound(sound)) {
            // The last effect over the whole sound writes straight into the file: no extra step follows.
            merged = true;
            saving = job.save;
            job.steps = n;
            stop = true;
        }
        if (!effects) {
            report.AddMessage(item->caption + ": " + InterfaceText(Text::NoEffectManager), BatchError);
            return false;
        }
        if (item->image == BatchStep::EffectChain) {
            name = item->caption;
            ChainPreset chain(train, *effects, report.Progress());
            if (!chain.Load(item->caption)) {
                report.AddMessage(chain.ErrorText(), BatchError);
                return false;
            }
        } else {
            name = item->preset;
            Sfx::Effect* effect = nullptr;
            if (const char* reason =
                    AddEffectToTrain(*effects, item->caption, train, effect, item->preset, report.Progress())) {
                report.AddMessage(item->preset + ": " + reason, BatchError);
                return false;
            }
            if ((effect->GetAbilities() & (Sfx::EffectKeepOtherChannel | Sfx::EffectKeepOtherChannel2)) &&
                !sound.AllChannelsSelected()) {
                auto keep = std::make_unique<TransformReplaceUnusedChannel>(
                    new TransformReader(&sound, sound.GetStart(), sound.TotalLength()));
                if (!train.Append(keep.get()))
                    throw Serr::Exception(Serr::StatusInvalidParameter);
                keep.release();
            }
        }
        suffix = item->caption + (saving ? std::string("/") + InterfaceText(Text::Save) : std::string()) + " - " +
                 std::to_string(k + 1) + "/" + std::to_string(job.steps);
    }
    report.SetCaptionSuffix(suffix);
    if (sound.GetStart() == sound.GetFinish())
        report.AddMessage(name + ": " + InterfaceText(Text::NothingSelected), BatchWarning);
    if (saving)
        return SaveInto(job, train, sound);
    if (Sfx::Progress* progress = report.Progress())
        progress->Start(nullptr, 0, Duration(sound));
    sound.ApplyTrain(train);
    if (merged)
        report.AddMessage(InterfaceText(Text::Done), BatchInformation);
    return true;
}

bool BatchRun::SaveInto(Job& job, TrainEffect& train, AudioEditor& sound)
{
    // The result is written beside the output and renamed over it when complete; a folder that takes no new file
    // fails here, before anything is written, and a failure leaves nothing behind.
    const std::string folder = FolderPart(job.place.output);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!job.place.replacement.Begin(job.place.output)) {
        report.AddMessage(StatusText(Serr::StatusCannotCreate), BatchError);
        return false;
    }
    if (Sfx::Progress* progress = report.Progress())
        progress->Start(nullptr, 0, Duration(sound));
    job.saved = WriteTrainToAudioFile(report, job.place.replacement.Temporary(), *job.file, *job.format, train);
    if (!job.saved)
        job.place.replacement.Held().Remove();
    return job.saved;
}

void BatchRun::PreparePlacement(Placement& place)
{
    place.replacement.Finish();
}

bool BatchRun::Place(Placement& place)
{
    SxSys::FileReplacement& replacement = place.replacement;
    if (!replacement.PutInPlace()) {
        // Something else took the output's place while the result was written: refused as at the start.
        if (replacement.Refused()) {
            report.AddMessage(StatusText(Serr::StatusCannotCreate), BatchError);
            return false;
        }
        // The complete result is kept under a name of its own (still held meanwhile, so no clean-up takes it), or
        // where it was written when even that fails; the source is left alone.
        std::string kept = KeepBesideTarget(replacement.Temporary(), replacement.Replaced());
        if (kept.empty())
            kept = replacement.Temporary();
        report.AddMessage(InterfaceText(Text::CannotReplaceOriginal) + kept, BatchError);
        replacement.Held().Keep();
        return false;
    }
    if (!settings.deleteOriginal || place.source.empty())
        return true;
    // Only the very file that was opened, and not when the result took its place.
    const FileIdentity now = FileIdentity::OfName(place.source.c_str());
    if (now.SameFile(place.sourceIdentity) && !now.SameFile(FileIdentity::OfName(place.output.c_str())))
        ::unlink(place.source.c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------- the file loop

std::pair<int64_t, int64_t> BatchRun::RegionOf(int64_t length, int rate) const
{
    const auto frames = [&](double value) {
        return TruncateFrames(settings.regionUnit == 2 ? rate * value + 0.5 : value);
    };
    const int64_t start = Clamp(frames(settings.regionStart), 0, length);
    return {start, Clamp(frames(settings.regionEnd), start, length)};
}

void BatchRun::SelectRegion(AudioEditor& sound) const
{
    const auto [start, end] = RegionOf(sound.TotalLength(), sound.GetRate());
    sound.SetStart(start);
    sound.SetFinish(end);
}

void BatchRun::ProcessOne(const std::string& source, int index, int& successes)
{
    const std::string opened = NormalizePath(source);
    report.SetFile(opened, true);
    report.SetCaptionSuffix(InterfaceText(Text::Decompress));
    if (trackNumbers) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", index + 1);
        track_ = number;
    }
    const std::string output = Output(source);
    if (!CheckOutputFile(report, output, settings.overwrite)) {
        report.ProcessMessages();
        return;
    }
    AudioEditor sound(opened, AudioEditor::StorageOptions, report.Progress(), true);
    sound.TrimUndo(0);
    report.SetFile(output, false);
    if (unattended_ && settings.regionUnit != 0)
        SelectRegion(sound);
    if (ProcessFile(output, sound))
        ++successes;
}

int BatchRun::ProcessFiles(const std::vector<std::string>& files, bool unattended)
{
    unattended_ = unattended;
    storagesInMemory_ = Options.UseRam;
    const char* track = settings.infoMode > 0 && settings.info ? settings.info->Get(Sap::InfoTrack) : nullptr;
    trackNumbers = track && std::string(track) == "##";
    if (unattended && !settings.clipboardFile.empty())
        LoadClipboardFile();
    int threads = workers_ > 0 ? workers_ : GetProcessorCount();
    threads = static_cast<int>(std::min<size_t>(std::max(threads, 1), files.size()));
    const int successes =
        threads > 1 && FilesRunAnywhere() ? ProcessOnWorkers(files, threads) : ProcessInOrder(files, 0, 0);
    report.SetStep(0);
    return successes;
}

int BatchRun::ProcessFiles(const ExpandedFiles& expanded, bool unattended)
{
    unmatched_ = &expanded;
    unmatchedShown_ = 0;
    const int successes = ProcessFiles(expanded.files, unattended);
    // Those after the last file; after a cancel, as the files after it, none.
    if (!report.Cancelled())
        ReportUnmatched(expanded.files.size());
    unmatched_ = nullptr;
    return successes;
}

void BatchRun::ReportUnmatched(size_t before)
{
    if (!unmatched_)
        return;
    const ExpandedFiles& list = *unmatched_;
    for (; unmatchedShown_ < list.unmatched.size() && list.unmatchedAt[unmatchedShown_] <= before; ++unmatchedShown_) {
        report.SetStep(0);
        report.SetFile(list.unmatched[unmatchedShown_], true);
        report.AddMessage(StatusText(Serr::StatusCannotOpen), BatchError);
    }
}

BatchRun BatchRun::Into(BatchReport& into) const
{
    BatchRun run(settings, into, effects);
    run.trackNumbers = trackNumbers;
    run.unattended_ = unattended_;
    return run;
}

int BatchRun::ProcessInOrder(const std::vector<std::string>& files, size_t first, size_t shown)
{
    int successes = 0;
    for (size_t i = first; i < files.size() && !report.Cancelled(); ++i) {
        ReportUnmatched(i);
        bool succeeded = false;
        bool going = false;
        if (i == first && shown > 0) {
            BatchResume rest(report, shown);
            going = Into(rest).RunFile(files[i], static_cast<int>(i), succeeded);
        } else {
            going = RunFile(files[i], static_cast<int>(i), succeeded);
        }
        if (!going)
            break;
        successes += succeeded ? 1 : 0;
    }
    return successes;
}

// ---------------------------------------------------------------------------------------------- the workers

namespace {

// Whether the module of the identity's effect was loaded from a library, not built into the program.
bool FromOutside(EffectManager& effects, const std::string& identity)
{
    std::string module, name;
    SplitPluginLocation(identity, module, name);
    const EffectModule* found = effects.Get(effects.FindModule(module));
    return found && found->library;
}

// Whether a file type outside the program may open a source or write a result: any module loaded from a library may
// be the one that takes a source, and a result that is not converted goes to its source's type.
bool OutsideFileTypes()
{
    const AudioManager* manager = CurrentAudioManager();
    if (!manager)
        return false;
    for (const auto& module : manager->modules)
        if (module->library)
            return true;
    return false;
}

bool UsesClipboard(EffectManager* effects, const std::string& identity)
{
    if (!effects)
        return false;
    const PluginPtr<Sfx::Effect> effect(FindEffect(*effects, identity));
    if (!effect)
        return false; // the step fails, on whatever thread
    try {
        const uint32_t flags = GuardedCall([&effect] { return effect->GetAbilities(); });
        return (flags & (Sfx::EffectUsesClipboard | Sfx::EffectNeedsClipboard)) != 0;
    } catch (...) {
        return false;
    }
}

bool EditUsesClipboard(const EditCommand& command)
{
    switch (command.Kind()) {
    case EditCommand::Copy:
    case EditCommand::Cut:
    case EditCommand::Paste:
    case EditCommand::Overwrite:
    case EditCommand::Mix:
    case EditCommand::Replace:
        return true;
    default:
        return false;
    }
}

// The name two files' work meets at: the same file under two spellings (a link, "..") is one name.
std::string MeetingName(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

// For each file, one more than the last earlier file whose source or output is its source or output (0: none): it
// starts only when that one is in place.
std::vector<size_t> Predecessors(const std::vector<std::string>& sources, const std::vector<std::string>& outputs)
{
    std::vector<size_t> after(sources.size(), 0);
    std::unordered_map<std::string, size_t> lastUse;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string names[] = {MeetingName(sources[i]), MeetingName(outputs[i])};
        for (const std::string& name : names)
            if (auto found = lastUse.find(name); found != lastUse.end())
                after[i] = std::max(after[i], found->second + 1);
        for (const std::string& name : names)
            lastUse[name] = i;
    }
    return after;
}

} // namespace

bool BatchRun::FilesRunAnywhere() const
{
    const auto anywhere = [this](const std::string& identity) {
        return !(effects && FromOutside(*effects, identity)) && !UsesClipboard(effects, identity);
    };
    for (const BatchStep& step : settings.steps) {
        switch (step.image) {
        case BatchStep::Edit:
            if (step.command && EditUsesClipboard(*step.command))
                return false;
            break;
        case BatchStep::EffectChain:
            for (const std::string& identity : ChainEffects(step.caption))
                if (!anywhere(identity))
                    return false;
            break;
        default:
            if (!anywhere(step.caption))
                return false;
            break;
        }
    }
    return !OutsideFileTypes();
}

namespace {

// A share of the machine's memory for the storages of the files in flight.
int64_t MemoryShare()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<int64_t>(pages) * page / 2 : std::numeric_limits<int64_t>::max();
}

} // namespace

int KeptResults(const std::vector<BatchStep>& steps, bool whole)
{
    int applied = 0;
    bool edited = false;
    for (const BatchStep& step : steps) {
        applied += step.image == BatchStep::Edit ? 0 : 1;
        edited = edited || step.image == BatchStep::Edit;
    }
    if (!steps.empty() && steps.back().image != BatchStep::Edit && whole && !edited)
        --applied;
    return std::min(applied, 2);
}

int64_t BatchRun::MemoryNeed(const std::string& source) const noexcept
{
    // Results written into temporary files take no memory worth counting.
    if (!storagesInMemory_)
        return 0;
    try {
        // The header tells the length and whether the type decodes the whole file into a storage on opening. A
        // file that cannot be opened fails anyway, without storages.
        const PluginPtr<Sap::AudioFile> file(OpenAudioFileWithoutLists(NormalizePath(source).c_str(), true));
        const PluginPtr<Sap::Format> format(GuardedCall([&file] { return file->GetFormat(); }));
        if (!format)
            return 0;
        const int64_t frames = std::max<int64_t>(GuardedCall([&file] { return file->GetLength(); }), 0);
        const int channels = GuardedCall([&format] { return format->GetChannels(); });
        const bool decoded = GuardedCall([&format] { return format->GetFlags(); }) & Sap::FormatDecodeWhole;
        // A region of the command line that leaves part of the sound out keeps the last step's result too.
        bool whole = !(unattended_ && settings.regionUnit != 0);
        if (!whole) {
            const int rate = GuardedCall([&format] { return format->GetRate(); });
            whole = RegionOf(frames, rate) == std::pair<int64_t, int64_t>{0, frames};
        }
        const int storages = KeptResults(settings.steps, whole) + (decoded ? 1 : 0);
        return frames * std::max(channels, 1) * static_cast<int64_t>(sizeof(float)) * storages;
    } catch (...) {
        return 0;
    }
}

struct BatchRun::Task {
    explicit Task(BatchGate& gate) : record(gate) {}
    std::string source;
    int index = 0;
    BatchRecord record;
    std::unique_ptr<Placement> placement; // the finished result, waiting to be put in place
    bool succeeded = false;
    bool stopped = false; // a cancel ended it
    bool done = false;    // guarded by the pool's lock
};

// The worker threads: each takes the next file the main thread allows and runs it.
class BatchRun::Pool {
public:
    Pool(BatchRun& run, std::vector<std::unique_ptr<Task>>& tasks, BatchGate& gate, int64_t budget)
        : run(run), tasks(tasks), gate(gate), budget(budget)
    {
    }
    ~Pool() { Close(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Starts up to `count` threads; false when none could be started.
    bool Start(int count)
    {
        try {
            for (int i = 0; i < count; ++i)
                threads.emplace_back([this] { Work(); });
        } catch (...) {
            // Fewer threads than asked for (the system refused more) still run the files.
        }
        return !threads.empty();
    }
    // Lets the files below `count` start.
    void Allow(size_t count)
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (count <= allowed)
                return;
            allowed = count;
        }
        changed.notify_all();
    }
    // Waits a little for the task to end; true once it has. A report with a window waits in the event loop, which
    // the worker wakes when it ends the task.
    bool WaitFor(const Task& task)
    {
        constexpr int kFollowMs = 20;
        if (!Follow(task) && run.report.WaitForWorkers(kFollowMs))
            return Follow(task);
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kFollowMs), [&task] { return task.done; });
    }
    // The task the main thread waits for, whose end wakes it; whether it has ended.
    bool Follow(const Task& task)
    {
        const std::lock_guard<std::mutex> guard(lock);
        followed = &task;
        return task.done;
    }
    // Worker: waits until the task's file may take `bytes` of memory. Files come in in the list's order, each while
    // what the files in flight take leaves it room within the budget, or when none is in flight. False when the pool
    // closes meanwhile.
    bool Admit(const Task& task, int64_t bytes)
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] {
                return closing ||
                       (admitted == static_cast<size_t>(task.index) && (inFlight == 0 || held <= budget - bytes));
            });
            if (closing)
                return false;
            ++admitted;
            ++inFlight;
            held += bytes;
        }
        changed.notify_all();
        return true;
    }
    // Worker: the file admitted with `bytes` is done with its memory.
    void Leave(int64_t bytes)
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            --inFlight;
            held -= bytes;
        }
        changed.notify_all();
    }
    // Stops what still runs and starts nothing more. Never throws.
    void Close() noexcept
    {
        gate.Cancel();
        {
            const std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads)
            if (thread.joinable())
                try {
                    thread.join();
                } catch (...) {
                }
        threads.clear();
    }

private:
    void Work()
    {
        for (;;) {
            Task* task = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [this] { return closing || next < allowed; });
                if (closing)
                    return;
                task = tasks[next++].get();
            }
            run.RunTask(*task, *this);
            bool awaited = false;
            {
                const std::lock_guard<std::mutex> guard(lock);
                task->done = true;
                awaited = followed == task;
            }
            changed.notify_all();
            if (awaited)
                run.report.Wake();
        }
    }

    BatchRun& run;
    std::vector<std::unique_ptr<Task>>& tasks;
    BatchGate& gate;
    const int64_t budget;
    std::mutex lock;
    std::condition_variable changed;
    const Task* followed = nullptr; // the task the main thread waits for
    size_t next = 0;
    size_t allowed = 0;
    size_t admitted = 0; // files let in so far
    size_t inFlight = 0; // files let in and not done with their memory
    int64_t held = 0;    // the memory these take
    bool closing = false;
    std::vector<std::thread> threads;
};

bool BatchRun::RunFile(const std::string& source, int index, bool& succeeded)
{
    succeeded = false;
    try {
        int successes = 0;
        ProcessOne(source, index, successes);
        succeeded = successes > 0;
    } catch (const Serr::ReadRefused&) {
        // A file there that may not be read says so, as opening it in a window does.
        report.AddMessage(InterfaceText(Text::FileReadRefused), BatchError);
    } catch (const Serr::Exception& e) {
        if (e.code == Serr::StatusCancelled)
            return false;
        report.AddMessage(StatusText(e.code), BatchError);
    } catch (...) {
        report.AddMessage(InterfaceText(Text::SystemException), BatchError);
    }
    return true;
}

void BatchRun::RunTask(Task& task, Pool& pool)
{
    const int64_t bytes = MemoryNeed(task.source);
    if (!pool.Admit(task, bytes)) {
        task.stopped = true;
        return;
    }
    try {
        BatchRun worker = Into(task.record);
        worker.deferred_ = &task.placement;
        task.stopped = !worker.RunFile(task.source, task.index, task.succeeded);
    } catch (...) {
        // Not even its error line could be kept (memory ran out): the file counts as failed.
        task.succeeded = false;
    }
    pool.Leave(bytes);
}

int BatchRun::ProcessOnWorkers(const std::vector<std::string>& files, int threads)
{
    BatchGate gate;
    std::vector<std::unique_ptr<Task>> tasks;
    std::vector<std::string> outputs;
    for (size_t i = 0; i < files.size(); ++i) {
        tasks.push_back(std::make_unique<Task>(gate));
        tasks.back()->source = files[i];
        tasks.back()->index = static_cast<int>(i);
        outputs.push_back(Output(files[i]));
    }
    const std::vector<size_t> after = Predecessors(files, outputs);
    Pool pool(*this, tasks, gate, memoryBudget_ > 0 ? memoryBudget_ : MemoryShare());
    if (!pool.Start(threads))
        return ProcessInOrder(files, 0, 0);
    // Files run ahead of the one shown by at most two per thread, so a cancel throws away little work.
    const size_t ahead = 2 * static_cast<size_t>(threads);
    size_t startable = 0;
    int successes = 0;
    for (size_t placed = 0; placed < tasks.size(); ++placed) {
        while (startable < tasks.size() && startable < placed + ahead && after[startable] <= placed)
            ++startable;
        pool.Allow(startable);
        ReportUnmatched(placed);
        const Followed followed = FollowTask(*tasks[placed], gate, pool, successes);
        if (followed == Followed::Stop)
            break;
        if (followed == Followed::Again) {
            // What this file and the ones after it find on a full disk depends on the room left by the files before
            // them alone: the work done ahead goes (its results waiting for their turn hold room too), and the rest
            // of the list runs one file after another, this file passing over the lines already shown.
            pool.Close();
            const size_t shown = tasks[placed]->record.Shown();
            tasks.resize(placed);
            successes += ProcessInOrder(files, placed, shown);
            break;
        }
    }
    pool.Close();
    return successes;
}

BatchRun::Followed BatchRun::FollowTask(Task& task, BatchGate& gate, Pool& pool, int& successes)
{
    for (;;) {
        const bool finished = pool.WaitFor(task);
        task.record.Replay(report);
        if (finished)
            break;
        if (!task.record.Forward(report) || report.Cancelled())
            gate.Cancel();
    }
    if (task.stopped)
        return Followed::Stop;
    if (task.record.MetFullDisk())
        return Followed::Again;
    bool succeeded = task.succeeded;
    if (task.placement)
        succeeded = Place(*task.placement) && succeeded;
    successes += succeeded ? 1 : 0;
    return report.Cancelled() ? Followed::Stop : Followed::Next;
}

void BatchRun::LoadClipboardFile()
{
    report.SetFile(settings.clipboardFile, false);
    report.SetCaptionSuffix(InterfaceText(Text::Decompress));
    try {
        AudioEditor sound(settings.clipboardFile, AudioEditor::StorageOptions, report.Progress(), true);
        sound.SetStart(0);
        sound.SetFinish(sound.TotalLength());
        sound.SetChannelSelection(-1);
        sound.Copy();
    } catch (const Serr::Exception& e) {
        clipboardFailed_ = true;
        report.AddMessage(StatusText(e.code), BatchError);
    }
}
