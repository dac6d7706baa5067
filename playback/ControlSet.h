// The control window's transport and recording settings (ControlSet), which the properties dialog edits in place,
// the play and record commands read and the recorders copy when a recording starts; and the settings key "Control"
// that keeps them with the values of the window, its devices and its panes.
//
// Reading never fails: a value that is missing, stored with another type than its own or outside the range the
// properties dialog allows reads as that value's default. Booleans are stored as "0"/"1" texts, integers as numbers,
// doubles as 8-byte binary values, the window's bounds as "(%d, %d)-(%d, %d)".
//
// Threads: main thread only.
#pragma once

#include "engine/SXRegistry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class DevicePlay;
class DeviceRecord;
class VisualManager;
class VisualWindow;

constexpr const char* kControlKey = "Control";

struct ControlSet {
    static constexpr int kQuickSlots = 16;
    enum : int32_t { RecordBounded = 0, RecordBoundedLoop = 1, RecordUnbounded = 2 };
    enum : int32_t { MonoLeft = 0, MonoRight = 1, MonoAverage = 2 };

    // An entry of the quick-select menu of the visual panes; flags 0 is an empty slot.
    struct VisualList {
        std::string identity;
        int32_t flags = 0;
    };

    bool greenLoop = false;
    bool yellowLoop = true;
    int32_t greenRegion = 3;  // from the cursor
    int32_t yellowRegion = 1; // the selection
    int32_t greenLoopCount = 10;
    int32_t yellowLoopCount = 10;
    double fastSpeed = 2.0;
    double rewindSpeed = 1.0;
    double scrubTime = 0.0; // seconds of the marker previews; 0 turns them off
    int32_t recordMode = RecordBounded;
    int32_t recordMonoSource = MonoLeft;
    int32_t recordDay = 0;        // weekday of a timed recording, 0 Sunday
    int32_t playResolution = 0;   // 0 16-bit, 1 24-bit, 2 32-bit float
    int32_t recordResolution = 0; // the same for capture
    bool recordMonitor = false;
    bool recordSafety = false;
    bool recordSetFinish = true;
    bool recordShowSettings = true;
    bool recordTimer = false;
    bool recordLevel = false;
    bool recordTimeStamp = false;
    bool recordAutoSave = false;
    bool recordPowerDown = false;
    double recordTime = 43200.0; // time of day of a timed recording, seconds after midnight (12:00:00)
    double recordThreshold = 0.1;
    double recordDuration = 1.0;  // hold time of level-activated recording, seconds
    double recordPrebuffer = 1.0; // seconds kept ahead of the activation point
    std::string recordTimeStampFormat = "%d %b %y, %H:%M:%S";
    VisualManager* visualManager = nullptr; // the window's, not owned
    VisualWindow** visualWindows = nullptr; // the window's four pane windows
    std::array<VisualList, kQuickSlots> quickList;
    DevicePlay* playbackDevice = nullptr;
    DeviceRecord* recordDevice = nullptr;
    std::string volumeDevice; // the mixer device of the input levels
    int32_t lastPage = 0;     // the properties page shown last
};

// The values of the key that live outside ControlSet: in the control window, its devices and its panes.
struct ControlWindowSettings {
    int fftWindow = 3;
    int frameRate = 60;
    bool textDbUnits = false;
    std::string playbackDevice; // descriptions
    std::string recordDevice;
    int joystickMode = 0; // 0 none, 1 game controller, 2 foot pedal holding, 3 foot pedal toggling
    int pedalMask = 0x20103;
    int layout = -1;
    std::optional<SXRect> location; // none until the window was closed in its normal state
    bool recordFilterOffset = false;
    int volume = 100; // percent
    int balance = 0;  // -100..100
    double latencyTime = 0.7;
    bool delayStart = false;
    int quickCount = -1; // quick-list entries; -1: every visual entry
};

// The value names of the key, for the writes the control window and its dialog make one at a time.
namespace ControlValue {
constexpr const char* FftWindow = "Visual FFT Window";
constexpr const char* FrameRate = "Visual Frame Rate";
constexpr const char* TextDbUnits = "Text dB Units";
constexpr const char* PlaybackDevice = "Playback device";
constexpr const char* RecordDevice = "Record device";
constexpr const char* JoystickMode = "Joystick Mode";
constexpr const char* PedalMask = "Pedal Mask";
constexpr const char* Layout = "Layout";
constexpr const char* Location = "Location";
constexpr const char* FastSpeed = "Fast speed";
constexpr const char* RewindSpeed = "Rewind speed";
constexpr const char* ScrubTime = "Scrub Time";
constexpr const char* GreenLoopCount = "Green Loop Count";
constexpr const char* YellowLoopCount = "Yellow Loop Count";
constexpr const char* GreenLoop = "Green Loop";
constexpr const char* YellowLoop = "Yellow Loop";
constexpr const char* GreenRegion = "Green Region";
constexpr const char* YellowRegion = "Yellow Region";
constexpr const char* PlayResolution = "Play Resolution";
constexpr const char* RecordResolution = "Record Resolution";
constexpr const char* RecordMonitor = "Record Monitor";
constexpr const char* RecordSafety = "Record Safety";
constexpr const char* RecordSetFinish = "Record Set Finish";
constexpr const char* RecordShowSettings = "Record Show Settings";
constexpr const char* RecordFilterOffset = "Record Filter Offset";
constexpr const char* RecordAutoSave = "Record Auto Save";
constexpr const char* RecordPowerDown = "Record Power Down";
constexpr const char* RecordMode = "Record Mode";
constexpr const char* RecordMonoSource = "Record Mono Source";
constexpr const char* RecordTimer = "Record Timer";
constexpr const char* RecordTime = "Record Time";
constexpr const char* RecordDay = "Record Day";
constexpr const char* RecordLevel = "Record Level";
constexpr const char* RecordThreshold = "Record Threshold";
constexpr const char* RecordDuration = "Record Duration";
constexpr const char* RecordPrebuffer = "Record Prebuffer";
constexpr const char* RecordTimeStamp = "Record Time Stamp";
constexpr const char* RecordTimeStampFormat = "Record Time Stamp Format";
constexpr const char* VolumeDevice = "Volume Device";
constexpr const char* Volume = "Volume";
constexpr const char* Balance = "Balance";
constexpr const char* LatencyTime = "LatencyTime";
constexpr const char* DelayStart = "DelayStart";
constexpr const char* QuickCount = "Visual Quick Count";
// Followed by the slot number 0..15 in decimal.
constexpr const char* QuickName = "Visual Quick Name ";
} // namespace ControlValue

// Every value of the key in the order the control window reads them at its construction; the quick-list names go
// to the identities of the quick list (their flags come from the visual manager). The pointers of the record are
// left alone.
void ReadControlSettings(ControlSet& set, ControlWindowSettings& window);

// Every value that the properties dialog and its sub-dialogs write (the dialog writes some only when they changed).
void WriteControlDialogSettings(const ControlSet& set, const ControlWindowSettings& window);

// What the control window writes when the program closes: "Location" only in the window's normal state, "Layout",
// "Volume", "Balance" and, when the spoken status text exists, "Text dB Units".
void WriteControlExitSettings(const ControlWindowSettings& window, bool normalState, bool statusTextExists);
