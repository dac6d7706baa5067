// The wave form: the form behind every sound window. It owns one sound, arranges the main wave box, the cue
// strip, the time ruler, the overview box and the overview ruler, keeps the visible range, the marker drag
// state, the saved ranges and the view history, and offers the operations the main window, the tools and the
// window's own menus use on the sound, each followed by the coordinated refresh of the strips it touched.
//
// Threads: main thread only. Play and record positions arrive from the control window's timer.
#pragma once

#include "platform/ui/Form.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

class AudioEditor;
class AxisBox;
class CueBox;
class QMenu;
class TOverviewBox;
class TWaveBox;
class TWaveView;
class Train;
namespace Sfx {
class Transform;
}

// Refresh flags.
enum : int {
    rfModified = 0x01,
    rfColumns = 0x02,
    rfHorizontalBar = 0x04,
    rfStartMarker = 0x08,
    rfFinishMarker = 0x10,
    rfLength = 0x20,
    rfOverview = 0x40,
    rfCues = 0x80,
    rfNow = 0x100,
    rfOverviewColumns = 0x200,
    rfChannels = 0x400,
    rfZoom = 0x800,
    rfDrag = 0x1000,
    rfFormat = 0x2000,
    rfAfterEdit = 0x27F,
    rfAfterOverwrite = 0x25F,
    rfAfterUndo = 0x267F,
    rfAfterView = 0x85E,
    rfAfterSelection = 0x58,
    rfAfterCue = 0x81,
    rfAfterChannel = 0x440,
    rfAfterRate = 0x2061,
};

class TWaveForm : public TForm {
    Q_OBJECT
public:
    // Takes the sound over.
    TWaveForm(QWidget* owner, std::unique_ptr<AudioEditor> sound);
    // Stops the column threads (the boxes go first), then lets the sound go.
    ~TWaveForm() override;

    AudioEditor& Sound() const { return *sound_; }
    TWaveBox* MainBox() const { return mainBox_; }
    TOverviewBox* Overview() const { return overview_; }
    CueBox* Cues() const { return cueBox_; }
    AxisBox* MainRuler() const { return mainRuler_; }
    AxisBox* OverviewRuler() const { return overviewRuler_; }

    virtual void Layout();
    virtual void EditCue(int index) {}
    virtual void UpdateHorizontalBar() {}
    virtual void UpdateVerticalBar() {}
    // The play-cursor image made at a device pixel ratio.
    virtual const QImage* GetImages(double ratio = 1);
    virtual void Refresh(int flags);
    virtual void SoundReplaced(bool boxes);
    virtual void ShowStatusHint(const QString& text) {}
    virtual QMenu* RangeMenu() { return nullptr; }
    virtual QMenu* PointMenu() { return nullptr; }
    virtual QMenu* CueMenu() { return nullptr; }
    virtual void SetPlaybackCursor(int64_t pos) {}

    void DeferUpdate(int flags);
    // The window as the control window knows it (null for a bare form).
    virtual TWaveView* View();

    // Coordinates. The wave's width counts its columns, one per device pixel: a view of that many frames shows one
    // frame a column.
    int GetWaveWidth() const;
    int64_t SampleAtX(int x) const;
    int64_t OverviewSampleAt(int x) const;
    int XOfFrameInView(int64_t s) const;
    int XOfTimeInView(double seconds) const;

    // View.
    int64_t ViewStart() const { return viewStart_; }
    int64_t ViewEnd() const { return viewEnd_; }
    int64_t ViewLength() const { return viewEnd_ - viewStart_; }
    bool SetView(int64_t start, int64_t end);
    bool FitView(int64_t start, int64_t end);
    bool ScrollTo(int64_t s);
    bool ShowPosition(int64_t s);
    void ViewAll();
    void ViewSelection();
    void ViewRange();
    void ViewPrevious();
    bool HasPreviousView() const { return previousStart_ >= 0 && previousEnd_ >= 0; }
    bool SetVerticalRange(double low, double high);
    double GetVerticalLow() const;
    double GetVerticalHigh() const;
    double GetVerticalSpan() const { return GetVerticalHigh() - GetVerticalLow(); }
    void FollowPosition(int64_t pos);

    // Selection and markers.
    bool SetSelection(int64_t start, int64_t finish, bool remember);
    bool PreviousSelection();
    int64_t GetStart() const;
    int64_t GetFinish() const;
    void SelectAll();
    void SelectView();
    void SelectRange();
    void SetStartFromPoint();
    void SetFinishFromPoint();
    void BeginMarkerDrag(bool start);
    void DragMarkerTo(int64_t s);
    void EndMarkerDrag(int64_t s);
    void RedrawMarkers(bool start, bool finish);
    void SaveRange();
    void RecallRange();
    bool HasSavedRange() const { return savedStart_ >= 0 && savedFinish_ >= 0; }
    void SetChannel(int mask);
    void CycleChannel();
    bool Dragging() const { return dragging_; }
    bool DraggingStart() const { return dragStart_; }
    int64_t DraggedStart() const { return draggedStart_; }
    int64_t DraggedFinish() const { return draggedFinish_; }
    void SetDragged(int64_t start, int64_t finish)
    {
        draggedStart_ = start;
        draggedFinish_ = finish;
    }

    // Editing.
    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Delete();
    void Trim();
    void Replace();
    void Overwrite();
    void Mute();
    void Paste(int64_t pos);
    void Mix(int64_t pos, double volume);
    void Crossfade(double seconds, int fadeOutCurve, int fadeInCurve, bool atFinish);
    void AutoTrim(double seconds, double volume, int mode);
    void InsertSilence(double seconds);
    bool ApplyTrain(const std::string& name, Train* train, double startSeconds, double finishSeconds,
                    Sfx::Transform* source);
    bool ApplyTrainToSelection(const std::string& name, Train* train, Sfx::Transform* source);
    // False when the sound's save format does not take the new rate (the rate changes all the same).
    bool SetRate(int rate);

    // Playback and positions.
    void PlayFrom(int64_t s);
    void PlayFromMouse();
    void PlayFromPoint();
    void PlayRange();
    void SetCursorFromPoint();
    void SetPlayPosition(int64_t pos);
    void SetRecordPosition(int64_t pos);
    int64_t GetPlayPosition() const;
    int64_t GetRecordPosition() const;
    void RestorePlayCursor();

    // Cues.
    void DropCue(int where);
    void JumpToNextCue(bool start);
    void JumpToPreviousCue(bool start);
    void ShowCueLines(bool show);
    bool CueLinesShown() const;
    int HoveredCue() const;
    void ClearHoveredCue();
    int CuePressX() const;
    void ShowCueLine(int x, int mode);

    // While an operation of this window runs (it may pump events under a progress window), the window refuses
    // to close.
    class BusyScope {
    public:
        explicit BusyScope(TWaveForm& form) : form_(form) { ++form_.busy_; }
        ~BusyScope() { --form_.busy_; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        TWaveForm& form_;
    };
    bool Busy() const { return busy_ > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Stops this window's playback and recording before the close goes on.
    void closeEvent(QCloseEvent* event) override;
    // Deletes the strips (joining their column threads), then the sound.
    void ReleaseSound();
    void StopWave();
    // Before an edit: a recording of this sound stops (and is spliced) first.
    void StopRecordingFirst();

    std::unique_ptr<AudioEditor> sound_;

private:
    void ClampToLength(int& flags);
    void EndEdit(int flags);

    int64_t viewStart_ = 0, viewEnd_ = 0;
    int64_t draggedStart_ = 0, draggedFinish_ = 0;
    int64_t savedStart_ = -1, savedFinish_ = -1;
    int64_t previousStart_ = -1, previousEnd_ = -1;
    bool dragging_ = false;
    bool dragStart_ = true;
    CueBox* cueBox_ = nullptr;
    AxisBox* mainRuler_ = nullptr;
    AxisBox* overviewRuler_ = nullptr;
    TWaveBox* mainBox_ = nullptr;
    TOverviewBox* overview_ = nullptr;
    int deferred_ = 0;
    int busy_ = 0;
};

// The program-wide saved range shared by every sound window (both -1 when none).
extern int64_t GlobalSavedStart, GlobalSavedFinish;
// Whether Ctrl is held now (the saved-range commands look at it).
bool CtrlHeld();
