/*
 * Loads the playback and recording controls and the control window's options from the registry key
 * kControlKey, and writes them back. ReadControlSettings first puts defaults into both records,
 * then sends the fields through a ValueReader, which replaces a default only with a value that
 * passes its checks. Saving is split in two: WriteControlDialogSettings stores the options, while
 * WriteControlExitSettings stores the location, layout, volume, balance and text unit. A field
 * added to the reading side therefore also needs a line in one of the two writers, under the same
 * ControlValue name, or it falls back to its default at the next load.
 */
#include "playback/ControlSet.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace {

// Reads values into fields that hold their defaults: a value that cannot be read, or lies outside its range,
// leaves the default.
class ValueReader {
public:
    // Keeps only a reference, so the registry object must outlive the reader; ReadControlSettings
    // declares it first for that reason.
    explicit ValueReader(const SXRegistry& reg) : reg_(reg) {}

    void Flag(bool& field, const char* name)
    {
        ReadKeeping(field, [&](bool d) { return reg_.ReadBool(name, d); });
    }
    // Both bounds are inclusive, and a value outside them is dropped, not clamped: a stored frame
    // rate of 250 against 20 to 200 leaves the default, not 200.
    template <class T> void Number(T& field, const char* name, int lowest, int highest)
    {
        // Works on an int copy, so that the range is checked before the value is converted to the
        // field's own type and a rejected number never reaches the field.
        int value = field;
        ReadKeeping(value, [&](int d) { return reg_.ReadInteger(name, d); });
        if (value >= lowest && value <= highest)
            field = value;
    }
    void Real(double& field, const char* name, double lowest, double highest)
    {
        double value = field;
        ReadKeeping(value, [&](double d) { return reg_.ReadFloat(name, d); });
        // NaN and the infinities are refused here along with values beyond the inclusive bounds,
        // so later arithmetic gets a finite number.
        if (std::isfinite(value) && value >= lowest && value <= highest)
            field = value;
    }
    // Text has no range to check: whatever string is read is taken as it is, so users of the field
    // must cope with any content.
    void Text(std::string& field, const char* name)
    {
        ReadKeeping(field, [&](const std::string& d) { return reg_.ReadString(name, d); });
    }

private:
    const SXRegistry& reg_;
};

// Builds the value name of one quick list entry by appending the slot number, counted from 0: slot
// 3 gives the common name followed by "3". Loading and saving both go through here, which keeps
// their names the same.
std::string QuickName(int slot)
{
    return ControlValue::QuickName + std::to_string(slot);
}

// The values of the record, in the order the control window reads them.
void ReadTransport(ValueReader& read, ControlSet& c)
{
    read.Real(c.fastSpeed, ControlValue::FastSpeed, 0.1, 5.0);
    read.Real(c.rewindSpeed, ControlValue::RewindSpeed, 0.1, 5.0);
    read.Real(c.scrubTime, ControlValue::ScrubTime, 0.0, 2.0);
    read.Number(c.greenLoopCount, ControlValue::GreenLoopCount, 0, 9999);
    read.Number(c.yellowLoopCount, ControlValue::YellowLoopCount, 0, 9999);
    read.Flag(c.greenLoop, ControlValue::GreenLoop);
    read.Flag(c.yellowLoop, ControlValue::YellowLoop);
    read.Number(c.greenRegion, ControlValue::GreenRegion, 0, 8);
    read.Number(c.yellowRegion, ControlValue::YellowRegion, 0, 8);
    read.Number(c.playResolution, ControlValue::PlayResolution, 0, 2);
    read.Number(c.recordResolution, ControlValue::RecordResolution, 0, 2);
}

// Fills both records: the filter offset flag belongs to the window's settings, the other recording
// values to the control set.
void ReadRecording(ValueReader& read, ControlSet& c, ControlWindowSettings& w)
{
    read.Flag(c.recordMonitor, ControlValue::RecordMonitor);
    read.Flag(c.recordSafety, ControlValue::RecordSafety);
    read.Flag(c.recordSetFinish, ControlValue::RecordSetFinish);
    read.Flag(c.recordShowSettings, ControlValue::RecordShowSettings);
    read.Flag(w.recordFilterOffset, ControlValue::RecordFilterOffset);
    read.Flag(c.recordAutoSave, ControlValue::RecordAutoSave);
    read.Flag(c.recordPowerDown, ControlValue::RecordPowerDown);
    read.Number(c.recordMode, ControlValue::RecordMode, 0, 2);
    read.Number(c.recordMonoSource, ControlValue::RecordMonoSource, 0, 2);
    read.Flag(c.recordTimer, ControlValue::RecordTimer);
    read.Real(c.recordTime, ControlValue::RecordTime, 0.0, 86399.0);
    read.Number(c.recordDay, ControlValue::RecordDay, 0, 6);
    read.Flag(c.recordLevel, ControlValue::RecordLevel);
    read.Real(c.recordThreshold, ControlValue::RecordThreshold, 0.0, 1.0);
    read.Real(c.recordDuration, ControlValue::RecordDuration, 0.0, 10000.0);
    read.Real(c.recordPrebuffer, ControlValue::RecordPrebuffer, 0.0, 1.0);
    read.Flag(c.recordTimeStamp, ControlValue::RecordTimeStamp);
    read.Text(c.recordTimeStampFormat, ControlValue::RecordTimeStampFormat);
    read.Text(c.volumeDevice, ControlValue::VolumeDevice);
}

void ReadWindow(ValueReader& read, ControlWindowSettings& w)
{
    read.Number(w.fftWindow, ControlValue::FftWindow, 0, 3);
    read.Number(w.frameRate, ControlValue::FrameRate, 20, 200);
    read.Flag(w.textDbUnits, ControlValue::TextDbUnits);
    read.Text(w.playbackDevice, ControlValue::PlaybackDevice);
    read.Text(w.recordDevice, ControlValue::RecordDevice);
    read.Number(w.joystickMode, ControlValue::JoystickMode, 0, 3);
    // The whole int range is let through because this is a set of bits: with the top bit set it
    // reads as a negative number, which a lower bound of 0 would reject.
    read.Number(w.pedalMask, ControlValue::PedalMask, INT32_MIN, INT32_MAX);
    read.Number(w.layout, ControlValue::Layout, -1, 2);
    // Starts empty and goes through ParseRect; if that fails, the location stays as the reset in
    // ReadControlSettings left it.
    std::string bounds;
    read.Text(bounds, ControlValue::Location);
    SXRect rect;
    if (SXRegistry::ParseRect(bounds, rect))
        w.location = rect;
}

} // namespace

// Replaces both records rather than merging into them: apart from the five members carried over
// below, what they held before the call is lost, even where the registry has no value to put in
// its place.
void ReadControlSettings(ControlSet& set, ControlWindowSettings& window)
{
    // The reader keeps whatever a field holds when a stored value is missing or refused, so the
    // fields must be back at their defaults before reading; otherwise old settings would survive
    // as if they were defaults. The members copied across are not read from the registry here, and
    // would be lost with the reset.
    ControlSet fresh;
    fresh.visualManager = set.visualManager;
    fresh.visualWindows = set.visualWindows;
    fresh.playbackDevice = set.playbackDevice;
    fresh.recordDevice = set.recordDevice;
    fresh.lastPage = set.lastPage;
    set = std::move(fresh);
    window = ControlWindowSettings{};

    SXRegistry reg(kControlKey);
    ValueReader read(reg);
    ReadWindow(read, window);
    ReadTransport(read, set);
    ReadRecording(read, set, window);
    read.Number(window.volume, ControlValue::Volume, 0, 100);
    read.Number(window.balance, ControlValue::Balance, -100, 100);
    read.Real(window.latencyTime, ControlValue::LatencyTime, 0.1, 2.0);
    read.Flag(window.delayStart, ControlValue::DelayStart);
    // A longer list than the menu holds lists what fits; any negative count means every entry.
    read.Number(window.quickCount, ControlValue::QuickCount, INT32_MIN, INT32_MAX);
    // The read above accepts any int so that odd counts are brought into range here instead of
    // falling back to the default: -7 becomes -1, and a count above kQuickSlots becomes
    // kQuickSlots.
    window.quickCount = std::max(-1, std::min(window.quickCount, ControlSet::kQuickSlots));
    // Reads all slots whatever the count says, so entries beyond a short count are kept and
    // written back on the next save.
    for (int slot = 0; slot < ControlSet::kQuickSlots; ++slot)
        read.Text(set.quickList[slot].identity, QuickName(slot).c_str());
}

// Writes the values as they stand, without the range checks of the reading side: a number outside
// its range there is stored, but gives way to the default at the next load. Keep the limits of
// whatever edits these fields in step with those in the Read functions.
void WriteControlDialogSettings(const ControlSet& c, const ControlWindowSettings& w)
{
    SXRegistry reg(kControlKey);
    reg.WriteInteger(ControlValue::GreenLoopCount, c.greenLoopCount);
    reg.WriteBool(ControlValue::GreenLoop, c.greenLoop);
    reg.WriteInteger(ControlValue::GreenRegion, c.greenRegion);
    reg.WriteInteger(ControlValue::YellowLoopCount, c.yellowLoopCount);
    reg.WriteBool(ControlValue::YellowLoop, c.yellowLoop);
    reg.WriteInteger(ControlValue::YellowRegion, c.yellowRegion);
    reg.WriteFloat(ControlValue::FastSpeed, c.fastSpeed);
    reg.WriteFloat(ControlValue::RewindSpeed, c.rewindSpeed);
    reg.WriteFloat(ControlValue::ScrubTime, c.scrubTime);
    reg.WriteBool(ControlValue::RecordMonitor, c.recordMonitor);
    reg.WriteBool(ControlValue::RecordSafety, c.recordSafety);
    reg.WriteBool(ControlValue::RecordSetFinish, c.recordSetFinish);
    reg.WriteBool(ControlValue::RecordShowSettings, c.recordShowSettings);
    reg.WriteBool(ControlValue::RecordFilterOffset, w.recordFilterOffset);
    reg.WriteBool(ControlValue::RecordAutoSave, c.recordAutoSave);
    reg.WriteBool(ControlValue::RecordPowerDown, c.recordPowerDown);
    reg.WriteInteger(ControlValue::RecordMode, c.recordMode);
    reg.WriteInteger(ControlValue::RecordMonoSource, c.recordMonoSource);
    reg.WriteBool(ControlValue::RecordTimer, c.recordTimer);
    reg.WriteFloat(ControlValue::RecordTime, c.recordTime);
    reg.WriteInteger(ControlValue::RecordDay, c.recordDay);
    reg.WriteBool(ControlValue::RecordLevel, c.recordLevel);
    reg.WriteFloat(ControlValue::RecordThreshold, c.recordThreshold);
    reg.WriteFloat(ControlValue::RecordDuration, c.recordDuration);
    reg.WriteFloat(ControlValue::RecordPrebuffer, c.recordPrebuffer);
    reg.WriteBool(ControlValue::RecordTimeStamp, c.recordTimeStamp);
    reg.WriteString(ControlValue::RecordTimeStampFormat, c.recordTimeStampFormat);
    for (int slot = 0; slot < ControlSet::kQuickSlots; ++slot)
        reg.WriteString(QuickName(slot), c.quickList[slot].identity);
    reg.WriteInteger(ControlValue::QuickCount, w.quickCount);
    reg.WriteString(ControlValue::PlaybackDevice, w.playbackDevice);
    reg.WriteString(ControlValue::RecordDevice, w.recordDevice);
    reg.WriteInteger(ControlValue::PlayResolution, c.playResolution);
    reg.WriteFloat(ControlValue::LatencyTime, w.latencyTime);
    reg.WriteBool(ControlValue::DelayStart, w.delayStart);
    reg.WriteInteger(ControlValue::RecordResolution, c.recordResolution);
    reg.WriteInteger(ControlValue::FftWindow, w.fftWindow);
    reg.WriteInteger(ControlValue::FrameRate, w.frameRate);
    reg.WriteString(ControlValue::VolumeDevice, c.volumeDevice);
    reg.WriteInteger(ControlValue::JoystickMode, w.joystickMode);
    reg.WriteInteger(ControlValue::PedalMask, w.pedalMask);
}

// Stores what WriteControlDialogSettings leaves out, so neither call replaces the other.
void WriteControlExitSettings(const ControlWindowSettings& w, bool normalState, bool statusTextExists)
{
    SXRegistry reg(kControlKey);
    // In any other window state, or with no location known, the rectangle stored earlier stays in
    // place for the next start.
    if (normalState && w.location)
        reg.WriteRect(ControlValue::Location, *w.location);
    reg.WriteInteger(ControlValue::Layout, w.layout);
    reg.WriteInteger(ControlValue::Volume, w.volume);
    reg.WriteInteger(ControlValue::Balance, w.balance);
    // Without the status text the stored unit is left untouched.
    if (statusTextExists)
        reg.WriteBool(ControlValue::TextDbUnits, w.textDbUnits);
}
