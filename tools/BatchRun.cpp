/*
 * Runs a list of files through edits and effects and saves each result. ProcessFiles loops and
 * catches what one file throws, ProcessOne opens the source, and ProcessFile runs the steps, with
 * one slot more for saving. Samples pass from the sound through a train of effects into a
 * temporary file, which is renamed over the output once complete. Settings, report and the
 * track-number flag are shared by the files of a run, while a Job holds the state of one. A failed
 * file is reported and the next one follows; a cancellation ends the run.
 */
#include "tools/BatchRun.h"

#include "effects/EffectRunner.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Transform.h"
#include "formats/AudioManager.h"
#include "sdk/Sap.h"
#include "tools/BatchOutput.h"
#include "tools/BatchReport.h"
#include "tools/ChainPreset.h"
#include "tools/EditCommand.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// This is 65,536 bytes below 2^32; PrepareSave compares the estimated size with it.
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
    // The comparison is negated so that NaN, which fails every ordered comparison, also enters
    // here and gives 0 frames.
    if (!(value > -kLimit))
        return value != value ? 0 : -static_cast<int64_t>(kLimit);
    if (value >= kLimit)
        return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(value);
}

bool SyncFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool WholeSound(const AudioEditor& sound)
{
    return sound.GetStart() == 0 && sound.GetFinish() == sound.TotalLength() && sound.AllChannelsSelected();
}

} // namespace

double FormatBytes(Sap::Format& format, int64_t frames, int rate)
{
    // The division by 8 turns bits into bytes: at 1,411,200 bits a second, 441,000 frames at a
    // rate of 44,100 last 10 seconds and give 1,764,000. Doubles keep the product from overflowing
    // an integer.
    return static_cast<double>(format.GetBitRate()) * (static_cast<double>(frames) / rate) / 8;
}

struct BatchRun::Job {
    std::string output;
    bool save = false;
    PluginPtr<Sap::AudioFile> file;
    PluginPtr<Sap::Format> format;
    std::string source;
    FileIdentity sourceIdentity;
    SxSys::TempFile temporary;
    bool saved = false;
    int steps = 0; // the current number of steps
};

// ---------------------------------------------------------------------------------------------- one file

bool BatchRun::ProcessFile(const std::string& output, AudioEditor& sound)
{
    Job job;
    job.output = output;
    job.save = !output.empty();
    job.source = sound.GetFileName();
    job.sourceIdentity = FileIdentity::OfName(job.source.c_str());
    if (job.save && !PrepareSave(job, sound))
        return false;
    const int n = static_cast<int>(settings.steps.size());
    job.steps = n + 1;
    bool ok = true;
    // The bound is read afresh each turn because RunStep can lower it. Three steps give k = 0 to
    // 3, the last one saving; when the third effect writes the file itself, the bound falls to 3.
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
        if (job.saved)
            PutInPlace(job, sound);
        // Read after PutInPlace, which clears job.saved when the result could not be moved.
        ok = ok && job.saved;
    }
    return ok;
}

// Runs before the effects, so a format that cannot be written fails before any long work. A
// missing or unwritable format throws; a refused channel count or an excessive size adds a message
// and returns false.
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
    CopyInformation(job.output, sound);
    // The file gets the addresses of the sound's own cues and information; the sound belongs to
    // the caller and outlives the job.
    job.file->Attach(&sound.Cues(), &sound.Info(), nullptr);
    if (settings.convertAll) {
        if (settings.rateBox || (job.format->GetFlags() & Sap::FormatAnyRate)) {
            const int rate = settings.rateBox ? settings.rate : sound.GetRate();
            // A refused rate is reported but the save goes on, unlike a refused channel count,
            // which ends the file.
            if (job.format->SetRate(rate) != 0)
                report.AddMessage(InterfaceText(Text::RateAndAttributesFixed), BatchError);
        }
        if (settings.noChannelConvert && job.format->GetChannels() != sound.GetChannels() &&
            job.format->SetChannels(sound.GetChannels()) != 0) {
            report.AddMessage(InterfaceText(Text::CannotKeepChannels), BatchError);
            return false;
        }
    }
    // Has to follow the rate and channel changes, since they can alter the bit rate. The length is
    // that of the sound before the steps.
    if (!(job.format->GetFlags() & Sap::FormatNo4GbCheck) &&
        FormatBytes(*job.format, sound.TotalLength(), sound.GetRate()) > kMaxFormatBytes) {
        report.AddMessage(InterfaceText(Text::TooLargeForFormat), BatchError);
        return false;
    }
    return true;
}

void BatchRun::CopyInformation(const std::string& output, AudioEditor& sound)
{
    if (settings.infoMode <= 0 || !settings.info)
        return;
    // Mode 1 replaces the sound's information whole; a higher mode overwrites just the fields that
    // have text.
    if (settings.infoMode == 1) {
        sound.Info() = *settings.info;
    } else {
        for (int field = 0; field < Sap::InfoFieldCount; ++field) {
            const char* text = settings.info->Get(field);
            if (text && text[0])
                sound.Info().Set(field, text);
        }
    }
    const char* title = sound.Info().Get(Sap::InfoTitle);
    // A missing title falls back on the output's name without folder and extension: /out/Song.wav
    // gives Song.
    if (!title || !title[0])
        sound.Info().Set(Sap::InfoTitle, std::filesystem::path(output).stem().string().c_str());
}

// Returns false to fail the file; stop ends the steps without failing it. When k equals the step
// count this is the extra slot, and item is null.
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
        // An earlier step may leave a part selected, and the save has to cover the whole sound.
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
        // With just a part selected, the effect has to change the sound first, and the extra slot
        // then saves all of it.
        if (k == n - 1 && WholeSound(sound)) {
            // The last effect over the whole sound writes straight into the file: no extra step follows.
            merged = true;
            saving = job.save;
            // Lowered for the caption below as well, so a merged third step reads 3/3 rather than
            // 3/4.
            job.steps = n;
            stop = true;
        }
        if (!effects) {
            report.AddMessage(item->caption + ": " + InterfaceText(Text::NoEffectManager), BatchError);
            return false;
        }
        if (item->image == BatchStep::EffectChain) {
            name = item->caption;
            ChainPreset chain(train, *effects);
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
                // The unique_ptr owns the reader until the train accepts it: a refusal throws and
                // frees it, and release then avoids a second owner.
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
    // Reached with merged set only when nothing is to be saved; the extra slot that would report
    // this does not follow.
    if (merged)
        report.AddMessage(InterfaceText(Text::Done), BatchInformation);
    return true;
}

bool BatchRun::SaveInto(Job& job, TrainEffect& train, AudioEditor& sound)
{
    // The result is written beside the output and renamed over it when complete; a folder that takes no new file
    // fails here, before anything is written, and a failure leaves nothing behind.
    const std::string folder = FolderPart(job.output);
    std::error_code error;
    // The error is not read: if the folder is still missing, creating the temporary file fails
    // next and that is reported.
    std::filesystem::create_directories(folder, error);
    if (!job.temporary.Create(folder, "sxv")) {
        report.AddMessage(StatusText(Serr::StatusCannotCreate), BatchError);
        return false;
    }
    if (Sfx::Progress* progress = report.Progress())
        progress->Start(nullptr, 0, Duration(sound));
    job.saved = WriteTrainToAudioFile(report, job.temporary.Name(), *job.file, *job.format, train);
    if (!job.saved)
        job.temporary.Remove();
    return job.saved;
}

void BatchRun::PutInPlace(Job& job, AudioEditor& sound)
{
    const std::string& temporary = job.temporary.Name();
    GiveTargetPermissions(temporary, job.output);
    // Syncing before the rename keeps the output name from pointing at unwritten data after a
    // crash; if the sync fails, no rename is tried.
    if (!SyncFile(temporary) || ::rename(temporary.c_str(), job.output.c_str()) != 0) {
        // The complete result is kept under a name of its own (still held meanwhile, so no clean-up takes it), or
        // where it was written when even that fails; the source is left alone.
        std::string kept = KeepBesideTarget(temporary, job.output);
        if (kept.empty())
            kept = temporary;
        report.AddMessage(InterfaceText(Text::CannotReplaceOriginal) + kept, BatchError);
        job.temporary.Keep();
        job.saved = false;
        return;
    }
    job.temporary.Keep();
    if (!settings.deleteOriginal || job.source.empty())
        return;
    // Only the very file that was opened, and not when the result took its place.
    const FileIdentity now = FileIdentity::OfName(job.source.c_str());
    if (now.SameFile(job.sourceIdentity) && !now.SameFile(FileIdentity::OfName(job.output.c_str())))
        ::unlink(job.source.c_str());
}

// ---------------------------------------------------------------------------------------------- the file loop

void BatchRun::SelectRegion(AudioEditor& sound) const
{
    const int64_t length = sound.TotalLength();
    const auto frames = [&](double value) {
        // Unit 2 is seconds, rounded to the nearest frame: 0.03 at a rate of 11,025 is 330.75 and
        // gives 331. Other units are taken as frames.
        return TruncateFrames(settings.regionUnit == 2 ? sound.GetRate() * value + 0.5 : value);
    };
    const int64_t start = Clamp(frames(settings.regionStart), 0, length);
    // Clamping to start turns an end that lies before it into an empty region: start 500 and end
    // 200 give 500 to 500.
    const int64_t end = Clamp(frames(settings.regionEnd), start, length);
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
        // The number is the place in the list, so a skipped file leaves a gap: index 0 gives 01,
        // index 11 gives 12.
        std::snprintf(number, sizeof number, "%02d", index + 1);
        settings.info->Set(Sap::InfoTrack, number);
    }
    // Output gets the entry as listed, since a double slash marking the subfolder root is gone
    // from the normalised path.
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
    const char* track = settings.infoMode > 0 && settings.info ? settings.info->Get(Sap::InfoTrack) : nullptr;
    trackNumbers = track && std::string(track) == "##";
    if (unattended && !settings.clipboardFile.empty())
        LoadClipboardFile();
    int successes = 0;
    for (size_t i = 0; i < files.size() && !report.Cancelled(); ++i) {
        try {
            ProcessOne(files[i], static_cast<int>(i), successes);
        } catch (const Serr::Exception& e) {
            if (e.code == Serr::StatusCancelled)
                break;
            report.AddMessage(StatusText(e.code), BatchError);
        } catch (...) {
            report.AddMessage(InterfaceText(Text::SystemException), BatchError);
        }
    }
    // An exception leaves ProcessFile before its own reset.
    report.SetStep(0);
    // ProcessOne overwrote the placeholder with numbers; putting it back lets a later run with
    // these settings number its files again.
    if (trackNumbers)
        settings.info->Set(Sap::InfoTrack, "##");
    return successes;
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
        // A failure here is reported, and the files are processed all the same.
        report.AddMessage(StatusText(e.code), BatchError);
    }
}
