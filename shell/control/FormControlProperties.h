// The control properties dialog: the play buttons' regions and loops, the speeds of fast forward and rewind, the
// marker previews, the recording options and modes, the input mixer (changed at once, as the user moves it), the
// panes' visuals and the quick list, the sound devices and the joystick, and the device diagnostics report. It edits
// the control window's ControlSet in place: the bound fields write their values only when the dialog closes with OK,
// and ControlPropertiesDialog then applies the rest to the window, its devices and its panes; the window stores
// the whole key afterwards. Cancel changes nothing but the mixer.
//
// The class is written in parts, each opening with what it holds: FormControlProperties.cpp the dialog as a whole
// and the small handlers of its pages, FormControlPropertiesBuild.cpp the pages' widgets,
// FormControlPropertiesValues.cpp what the pages show and what OK makes of it, FormControlPropertiesVolume.cpp the
// Volume page's mixer rows and FormControlPropertiesReport.cpp the Test page's diagnostics report.
//
// Threads: main thread only.
#pragma once

#include "components/HDog.h"
#include "shell/control/ControlView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTextEdit;
class RecordCommands;
class RecordMixer;
class TBuddyUpDown;
class TCheck;
class TFader;
class TNumEdit;
class TRadio;
class TTimeEdit;
struct ReportPiece;
namespace SxAudio {
class AudioBackend;
class HostApiProbe;
} // namespace SxAudio
namespace SxMixer {
class MixerSystem;
} // namespace SxMixer

// Where the dialog's probes look; the defaults are the program's own.
struct ControlPropertiesSources {
    SxAudio::AudioBackend* backend = nullptr; // null: DefaultAudioBackend()
    // The host APIs of the diagnostics report; null: PortAudio's.
    std::function<std::unique_ptr<SxAudio::HostApiProbe>()> hosts;
};

class TControlPropertiesForm : public THDog {
    Q_OBJECT
public:
    enum : int { PagePlay = 0, PageRecord = 1, PageVolume = 2, PageVisual = 3, PageDevice = 4, PageTest = 5 };

    // recorder: the control window's recording (null without one: the recording device is left alone).
    TControlPropertiesForm(TControlView& control, RecordCommands* recorder, const ControlPropertiesSources& sources);
    ~TControlPropertiesForm() override;

    QTabWidget* ControlSheet;
    QWidget *PlaySheet, *RecordSheet, *VolumeSheet, *VisualSheet, *DeviceSheet, *Test;

    // Play page.
    QComboBox *PlayGreenMode, *PlayYellowMode;
    TCheck *PlayGreenLoop, *PlayYellowLoop;
    TNumEdit *PlayGreenLoopCount, *PlayYellowLoopCount, *FastEdit, *RewindEdit, *ScrubFrame;
    TBuddyUpDown *PlayGreenLoopUpDown, *PlayYellowLoopUpDown, *FastUpDown, *RewindUpDown;
    // Record page.
    TCheck *RecordMonitor, *RecordSafety, *RecordSetFinish, *RecordShowSettings, *RecordAutoSave, *RecordPowerDown,
        *RecordFilterOffset;
    TCheck* RecordTimer;
    QLabel* RecordTimeLabel;
    TTimeEdit* RecordTimeEdit;
    TBuddyUpDown* RecordTimeUpDown;
    QLabel* RecordDayLabel;
    QComboBox* RecordDayBox;
    TCheck* RecordLevel;
    QLabel *RecordThresholdLabel, *RecordDurationLabel, *RecordPrebufferLabel;
    TNumEdit *RecordThresholdEdit, *RecordDurationEdit, *RecordPrebufferEdit;
    TBuddyUpDown *RecordThresholdUpDown, *RecordDurationUpDown, *RecordPrebufferUpDown;
    TCheck* RecordTimeStamp;
    QLineEdit* RecordTimeStampFormat;
    TRadio *RecordOverwrite, *RecordOverwriteLoop, *RecordReplace;
    // Volume page.
    QComboBox* VolumeDeviceBox;
    QLabel* VolumeMasterLabel;
    TFader* VolumeMasterBar;
    TNumEdit* VolumeMasterNum;
    TCheck* VolumeMasterSelect;
    QScrollArea* VolumeScrollBox;
    // Says in place of the rows why there are none: no mixer device, none chosen, or a device without lines.
    QLabel* VolumeNote;
    // Visual page.
    QComboBox *StatusVisualBox, *LevelVisualBox, *LeftVisualBox, *RightVisualBox;
    QListWidget* QuickSelectBox;
    TNumEdit* VisualFrameRateEdit;
    TBuddyUpDown* VisualFrameRateUpDown;
    QComboBox* VisualFFTWindowBox;
    // Device page.
    QComboBox *PlaybackBox, *PlaybackQuality, *RecordBox, *RecordQuality;
    TNumEdit* DeviceLatency;
    TCheck* DeviceDelayStart;
    TRadio *RecordLeftChannel, *RecordRightChannel, *RecordAverage;
    QComboBox* DeviceJoystick;
    QPushButton* DeviceJoystickConfigure;
    // Test page.
    QTextEdit* Details;
    QPushButton* TroubleShoot;

    // The source lines' rows of the Volume page, by line.
    struct LineRow {
        QLabel* label;
        TFader* fader;
        TNumEdit* number;
        TCheck* select;
    };
    const std::vector<LineRow>& LineRows() const { return rows_; }
    RecordMixer& Mixer() { return *mixer_; }

    // The pane boxes by pane index.
    QComboBox* PaneBox(int pane) const;
    // The identities and flags of every visual entry, in module and entry order (the rows of QuickSelectBox).
    const std::vector<ControlSet::VisualList>& Entries() const { return entries_; }

    // ---- handlers ----
    bool VerifyPageChange();
    void ControlSheetChange();
    void RecordTimerClick();
    void RecordLevelClick();
    void RecordAutoSaveClick();
    void VisualQuickSelectCheck(QListWidgetItem* item);
    // Rebuilds the Volume page for the chosen mixer device; `user`: the user chose it (the same device again
    // changes nothing).
    void VolumeDeviceBoxChange(bool user);
    void MasterChange();
    void MasterMuteChange();
    void LineVolumeChange(int line);
    void LineSelectClick(int line);
    void JoystickConfigure();
    void TroubleShootClick();

    // The report shown last (empty before the first press).
    const std::vector<ReportPiece>& Report() const { return report_; }

    // Applies what the dialog shows once it closed with OK (the bound fields have written theirs): the steps that
    // reach beyond ControlSet, in the order they matter (the recording stops before its mode changes, the devices
    // are chosen before their formats).
    void Apply();

private:
    // ---- construction: the tabs, each page's widgets, then what they show ----
    void BuildSheet();
    // The page shown first and the check before another is shown.
    void ConnectSheet();
    void ConnectPlayPage();
    void ConnectRecordPage();
    void BuildRecordOptions(QWidget* page);
    void BuildRecordModes(QWidget* page);
    void BuildTimedRecording(QWidget* page);
    void BuildVolumePage();
    void BuildVisualPage();
    void BuildDevicePage();
    void BuildTestPage();
    void FillVolumeDevices();
    void FillVisualPage();
    void FillDevicePage();
    // The values the control window holds outside ControlSet.
    void FillWindowValues();
    void AddVisualEntries(int module);
    // The configure button serves the foot pedal modes only.
    void FollowJoystickMode();
    // The master and a row for each source line of the loaded mixer device.
    void BuildVolumeRows();
    void BuildVolumeRow(int line);
    void ClearVolumeRows();
    // Shows the note instead of the rows' box while the page shows no line at all.
    void ShowVolumeNote();
    void RefreshLineChecks();
    // ---- the steps of Apply ----
    void ApplyRecording();
    void ApplyVisuals();
    void ApplyDevices();
    void ApplyDeviceFormats();
    // The devices of the report: closed for probing, opened again afterwards.
    void CloseDevices();
    void ReopenDevices();
    void ShowReport();

    TControlView& control_;
    ControlSet& settings_;
    RecordCommands* recorder_;
    SxAudio::AudioBackend& backend_;
    ControlPropertiesSources sources_;
    std::unique_ptr<RecordMixer> mixer_;
    std::vector<ControlSet::VisualList> entries_;
    std::vector<LineRow> rows_;
    std::vector<ReportPiece> report_;
    // The descriptions the device boxes list, by row.
    std::vector<std::string> playbackNames_, recordNames_;
    int shownMixer_ = -2; // the mixer device the Volume page shows; -2 none yet
};

// The dialog as the control window reaches it (installed by the main window).
class ControlPropertiesDialog : public ControlProperties {
public:
    ControlPropertiesDialog(RecordCommands* recorder, ControlPropertiesSources sources = {});
    bool Available() override { return true; }
    // Page > 0 becomes the page shown; 0 and -1 show the page shown last.
    bool Show(TControlView& control, int page) override;

    // Called with the dialog once it is made, before it shows (tests drive it from here).
    std::function<void(TControlPropertiesForm&)> OnCreated;

private:
    RecordCommands* recorder_;
    ControlPropertiesSources sources_;
};
