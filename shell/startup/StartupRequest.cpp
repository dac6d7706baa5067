/*
 * Turns the command line and later hand-overs into bits of one request word, which the idle
 * handler works off through the host. BeginConstruction clears the word and EndConstruction asks
 * for the command line; the first ApplicationIdle outside batch mode then opens the files and sets
 * further bits. IdleCheck answers whether ApplicationIdle would find work, so both must test the
 * same conditions. Playback, recording and closing wait until the snapshot of the active sound
 * window holds a view.
 */
#include "shell/startup/StartupRequest.h"

#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/Options.h"
#include "engine/Switches.h"
#include "shell/ShellTexts.h"
#include "shell/startup/HandOver.h"

#include <cmath>
#include <limits>

namespace {

// Drops the fraction toward zero, so 2.9 gives 2. A value out of range becomes the nearest end of
// int64_t, since casting it would be undefined behaviour.
int64_t TruncateToFrames(double value)
{
    // 2^63 as a double: anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

int64_t RegionFrames(double seconds, int rate)
{
    // The half frame turns truncation into rounding: 0.00002 s at rate 44100 is 0.882 frames, plus
    // 0.5 is 1.382, so 1 and not 0.
    return TruncateToFrames(seconds * rate + 0.5);
}

bool BatchModeRequested()
{
    return FindSwitch("process", false) != 0;
}

bool StartupRequest::BeginConstruction()
{
    Word = 0;
    RetileRequest = false;
    if (BatchModeRequested()) {
        // EndConstruction still adds RequestCommandLine to this; ApplicationIdle tests the batch
        // bit first and clears the whole word, so the two never both run.
        Word = RequestBatch;
        return true;
    }
    return false;
}

void StartupRequest::ParseRegionSwitch()
{
    const std::optional<std::string> value = SwitchValue("region:");
    if (!value)
        return;
    double start = 0, length = 0;
    if (!ParseRegionText(*value, start, length)) {
        // FindSwitch counts from 1, with 0 for absent, hence the - 1 for the index.
        const std::string text = std::string(kBadSwitchNumberText) + CommandLine()[FindSwitch("region:", false) - 1];
        Messages().ShowError(text.c_str(), "");
        return;
    }
    Word |= RequestRegion;
    RegionStart = start;
    // The second number is a length: 2 and 3 give the region 2 to 5.
    RegionEnd = start + length;
    // A decimal point anywhere in the value makes both numbers seconds; without one they are
    // frames.
    if (value->find('.') != std::string::npos)
        Word |= RequestRegionSeconds;
}

void StartupRequest::ProcessCommandLine()
{
    // This also drops RequestCommandLine, which keeps later idle calls from coming here again. The
    // region is parsed before the loop because OpenFromCommandLine reads its bits.
    Word = 0;
    ParseRegionSwitch();
    const auto& parameters = CommandLine();
    for (int i = 1; i <= static_cast<int>(parameters.size()); ++i) {
        if (!IsFileParameter(i))
            continue;
        const char* name = parameters[i - 1].c_str();
        std::string path;
        if (DoesFileExist(name) && LongFullPathName(name, path))
            OpenFromCommandLine(path);
    }
    if (FindSwitch("play", true))
        Word |= RequestPlay;
    if (FindSwitch("record", true))
        Word |= RequestRecord;
    if (FindSwitch("new", true))
        Word |= RequestNew;
    // "close" counts only together with "play" or "record", whose end it waits for.
    if (FindSwitch("close", true) && (Word & (RequestPlay | RequestRecord)))
        Word |= RequestClose;
    if (Word & (RequestClose | RequestRecord))
        return;
    if (Options.CheckForUpdates)
        Word |= RequestUpdateCheck;
}

void StartupRequest::OpenFromCommandLine(const std::string& path)
{
    host_->OpenFile(path);
    if (!(Word & RequestRegion))
        return;
    // With no active window the region bits stay set, so the next file can still take the region.
    const ActiveSound active = host_->ActiveSoundWindow();
    if (!active.View)
        return;
    int64_t start, end;
    if (Word & RequestRegionSeconds) {
        start = RegionFrames(RegionStart, active.Rate);
        end = RegionFrames(RegionEnd, active.Rate);
    } else {
        start = TruncateToFrames(RegionStart);
        end = TruncateToFrames(RegionEnd);
    }
    host_->SelectRegion(start, end);
    Word &= ~uint32_t{RequestRegion | RequestRegionSeconds};
}

void StartupRequest::TrackActiveSound()
{
    const ActiveSound now = host_->ActiveSoundWindow();
    // Only the change from a window to none empties the status bar, not every idle call without
    // one.
    if (!now.View && active_.View)
        host_->UpdateStatusBar();
    active_ = now;
    if (!active_.View) {
        active_.Length = 0;
        active_.SelectionLength = 0;
        // Nothing to record into and nothing whose end to wait for; a play request waits for a window.
        Word &= ~uint32_t{RequestClose | RequestRecord};
    }
}

bool StartupRequest::IdleCheck()
{
    if (!host_)
        return false;
    if (Word & RequestBatch)
        return true;
    TrackActiveSound();
    if ((Word & (RequestCommandLine | RequestUpdateCheck | RequestNew)) || RetileRequest)
        return true;
    if (!active_.View)
        return false;
    if (Word & (RequestPlay | RequestRecord))
        return true;
    return (Word & (RequestPlay | RequestClose | RequestRecord)) == RequestClose && host_->DevicesIdle();
}

void StartupRequest::ApplicationIdle()
{
    if (!host_)
        return;
    if (Word & RequestBatch) {
        // Cleared before the run, so an idle call made during the batch cannot start it again.
        Word = 0;
        host_->RunBatchFromCommandLine();
        return;
    }
    if (Word & RequestCommandLine)
        ProcessCommandLine();
    if (Word & RequestUpdateCheck) {
        // Cleared before the check runs, so a check that waits on the network is not started twice.
        Word &= ~uint32_t{RequestUpdateCheck};
        host_->AutoCheckForUpdates();
    }
    if (Word & RequestNew) {
        Word &= ~uint32_t{RequestNew};
        host_->FileNew();
    }
    if (RetileRequest) {
        RetileRequest = false;
        host_->TileSoundWindows();
    }
    // Opening files or FileNew may have changed the active window; the fresh snapshot lets
    // playback start in this same call.
    TrackActiveSound();
    if (active_.View)
        ServeActiveSound();
}

void StartupRequest::ServeActiveSound()
{
    if (Word & RequestPlay) {
        Word &= ~uint32_t{RequestPlay};
        host_->PlayActive();
    }
    if (Word & RequestRecord) {
        Word &= ~uint32_t{RequestRecord};
        host_->RecordActive();
    }
    // With "play" and "close", the call that starts playback normally leaves the close bit set; a
    // later idle call closes once the devices are idle.
    if ((Word & (RequestPlay | RequestClose | RequestRecord)) == RequestClose && host_->DevicesIdle()) {
        Word &= ~uint32_t{RequestClose};
        host_->CloseMainWindow();
    }
}

int StartupRequest::CopyData(const char* data, size_t size)
{
    // The text is copied and terminated, so a sender that did not count its zero byte is still read safely.
    const std::string text(data, size);
    const HandOverRequest request = ParseHandOverText(text.c_str(), text.size());
    if (host_) {
        for (const std::string& file : request.Files)
            host_->OpenFile(file);
        host_->BringToFront();
    }
    // Playback is only requested here; the idle handler starts it when a sound window is active.
    if (request.Play)
        Word |= RequestPlay;
    return 1;
}
