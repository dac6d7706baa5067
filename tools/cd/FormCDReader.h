// The CD reader window: the drives and their transport, the loaded disc's tracks with titles, lengths and check
// marks, the album, year and genre, the titles from the CD database or the title cache, a preview of a track or a
// time range through the control window, eject, and saving the checked tracks or a time range. It follows discs put
// in and taken out while it is open (a drive watch polls off the main thread) and keeps the reading options per
// drive under "CD Reader\Drives\<the drive's name>".
//
// Main thread only; modal. The preview reads the disc on the player's thread through a reader of its own, so the
// window's reader is never shared with another thread.
//
// The class's parts: FormCDReader.cpp builds the controls and the layout, FormCDReaderDrives.cpp follows the
// transports, drives and discs, FormCDReaderOptions.cpp keeps the options and each drive's reading settings,
// FormCDReaderTracks.cpp the disc's tracks and their saving, FormCDReaderTitles.cpp the titles, FormCDReaderRange.cpp
// the time range and FormCDReaderPreview.cpp the preview; FormCDReaderParts.h is what they share.
#pragma once

#include "components/HDog.h"
#include "tools/net/DiscDatabase.h"

#include <QRect>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

class CDDriveWatch;
class CDPreviewTrain;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TAction;
class TCheck;
class TNumEdit;
class TPreviewFrame;
class TrainEffect;
class TRadio;
class TTimeBox;
struct CDTrackEntry;
namespace Scsi {
class ScsiFile;
}

// The settings key name of a drive: its INQUIRY name with "\" and "/" (which would nest keys) and control characters
// replaced by "_"; empty for an empty name, whose options are then not kept.
std::string DriveKeyName(const std::string& driveName);
// The speed a drive starts with when none is stored: three quarters of a maximum m above 175 kB/s (rounded up), else
// 176 kB/s.
int DefaultDriveSpeed(int maxSpeed);
// The range tab's length text: max(to - from, 0) as minutes:seconds with 3 decimals and " (%.1fMB)" of CD audio.
std::string RangeLengthText(double from, double to);
// An edited caption as a stored title: with the numbers shown, its leading digits and one blank or tab after them go.
std::string TitleFromCaption(const std::string& caption, bool prefixed);

class TCDReaderForm : public THDog {
    Q_OBJECT
public:
    // One entry of the table of contents; the last is the lead-out (0xAA).
    struct Track {
        int Control = 0;
        int Number = 0;
        double Start = 0; // seconds from MSF 00:00:00; a final data track may be moved to the first session's end
        bool Data() const { return (Control & 0x04) != 0; }
    };

    explicit TCDReaderForm(QWidget* owner);
    ~TCDReaderForm() override;
    // Called after the window has closed: the options that changed go back to the key (a store that refuses them is
    // told).
    void KeepSettings();

    // ---- controls ----
    QComboBox* Device;
    QTabWidget* PageControl;
    QWidget* TracksTab;
    QWidget* RangeTab;
    QWidget* OptionsTab;
    QTreeWidget* TrackList;
    QLineEdit* Album;
    QLineEdit* Year;
    QLineEdit* Genre;
    QPushButton* GetTitles;
    QPushButton* SelectAll;
    QPushButton* SaveTracks;
    QPushButton* Rename;
    QPushButton* SaveTitles;
    QPushButton* EjectButton;
    TPreviewFrame* PreviewFrame;
    TTimeBox* From;
    TTimeBox* To;
    QLabel* Length;
    QPushButton* SaveRange;
    QPushButton* PreviewFrom;
    QPushButton* PreviewTo;
    QPushButton* PreviewStop;
    TRadio* Aspi;
    TRadio* Spti;
    TNumEdit* SectorsRead;
    TNumEdit* SectorsOverlap;
    TNumEdit* Speed;
    TCheck* Swap;
    QLineEdit* Url;
    QLineEdit* Proxy;
    TCheck* AutoTitle;
    TCheck* PrefixTrack;
    TCheck* PromptID;
    TCheck* OpenFiles;
    QTimer* LoadTimer;

    TAction* SelectAllAction;
    TAction* SaveTracksAction;
    TAction* SaveRangeAction;
    TAction* RenameAction;
    TAction* SaveTitlesAction;
    TAction* EjectAction;
    TAction* PreviewRangeAction; // PreviewFrom and PreviewTo
    TAction* PreviewStopAction;

    // ---- the window's operations ----
    // Finds the transports; false (after an error box) when neither can be used. Call before showing.
    bool InitInterfaces();
    void ScanDrives();
    // Reads the chosen drive's disc (asking for one unless quiet).
    void DeviceChange();
    void ClearDisc();
    void StopPreview();
    void LoadDriveSettings();
    void SaveDriveSettings();
    // Hands the reading options to the reader; false after an error box.
    bool ApplyDriveSettings();
    void RefreshTrackCaptions();
    void AddRangeEntry(int index, const std::string& title);
    void ShowError(const std::string& text);
    void EnableDiscControls();
    void SelectAllExecute();
    void GetTitlesClick();
    void SaveTracksExecute();
    void SaveRangeExecute();
    bool SaveTracksEnable() const;
    void SaveTitlesExecute();
    void EjectExecute();
    // Previews the selected track (play button), From..To (fromStart) or the last five seconds before To.
    void PreviewTrack();
    void PreviewRange(bool fromStart);
    // The drive watch's news, on the main thread.
    void DiscArrived();
    void DiscRemoved();
    // LoadTimer's event: reads the disc that arrived, without asking for one.
    void LoadTimerTimer();

    // ---- state ----
    bool HasDisc() const { return lookup_.DiscId != 0; }
    const std::vector<Track>& Tracks() const { return tracks_; }
    // The stored title of a track (without a number prefix).
    std::string TrackTitle(int index) const;
    bool TitlesChanged() const { return lookup_.TitlesChanged; }
    bool TitlesLoaded() const { return titlesLoaded_; }
    DiscLookup& Lookup() { return lookup_; }
    Scsi::ScsiFile& Reader() { return *reader_; }
    // The preview chain while there is one.
    TrainEffect* Preview() const;
    CDDriveWatch* DriveWatch() const { return watch_.get(); }
    // The name of the chosen drive; empty when none is chosen.
    std::string DriveName() const;
    // The drive watch's pause between two polls (tests shorten it); takes effect at the next drive choice.
    static int watchMilliseconds;

    bool CloseQuery() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildTracksTab();
    void BuildRangeTab();
    void BuildOptionsTab();
    void BuildActions();
    void ReadOptions();
    // DeviceChange's phases: waiting for a disc, and reading its table into the rows.
    bool WaitForDisc();
    void ReadDisc(bool ready);
    void AddTrackRow(int index);
    std::string RowCaption(int index) const;
    std::vector<CDTrackEntry> TrackEntries() const;
    // The fields into the lookup before a database or cache step, and the lookup's titles back into the fields.
    void TakeFields();
    void ShowTitles();
    void TrackListEdited(QTreeWidgetItem* item);
    void RangeChanged();
    // From shows the first entry, To the lead-out's.
    void ShowRangeEntries();
    bool ApplySettingsTo(Scsi::ScsiFile& reader, bool report);
    void PlayPreview(double start, double end);
    bool PreviewPlaying() const;
    void WatchChosenDrive(bool ready);
    // Takes the designed place of each control that follows the window's size; PlaceControls moves them.
    void AnchorControls();
    void PlaceControls();
    int Kind() const;

    std::unique_ptr<Scsi::ScsiFile> reader_;
    std::vector<Track> tracks_;
    DiscLookup lookup_;
    CDPreviewTrain* preview_ = nullptr; // owned until the player is handed its deletion
    std::unique_ptr<CDDriveWatch> watch_;
    bool initialising_ = true;
    bool quiet_ = true;
    bool titlesLoaded_ = false;
    bool selectAllTag_ = false;
    int tabIndex_ = 0;
    int initialWidth_ = 0;
    int initialColumnWidth_ = 0;
    // The controls that follow the window's size: each with its designed place and the edges it keeps.
    struct Anchor {
        QWidget* control;
        QRect designed;
        bool right; // keeps its distance to the right edge (else grows with the width when stretch is set)
        bool bottom;
        bool stretchWidth;
        bool stretchHeight;
    };
    std::vector<Anchor> anchors_;
    QSize designedSize_;
    int watchedEntry_ = -1;               // the drive entry the watch follows, also while the list shows no choice
    std::vector<std::string> driveNames_; // per list entry
    std::vector<unsigned> driveIndices_;  // per list entry
    // The option values as stored at construction (Url and Proxy: as stored, absent counting as empty).
    bool storedAutoTitle_ = false;
    bool storedPrefixTrack_ = false;
    bool storedPromptID_ = false;
    bool storedOpenFiles_ = false;
    std::string storedUrl_;
    std::string storedProxy_;
    double sectorsRead_ = 12;
    double sectorsOverlap_ = 3;
    double speed_ = 176;
};
