// The wave box: a range of a sound as a waveform, one device pixel column per min/max pair of its column computer
// (at a device pixel ratio above 1 the columns are finer than the points the rest of the box works in: the
// selection, the markers, the lines and the mouse stay in points), the left channel above the right, the selection as a
// differently coloured band, time and amplitude grids, cue lines, and as overlays the marker lines, the play and record
// lines, the play-cursor image, the cue drag line and the rubber band of a range. Mouse actions become selection
// changes, marker drags, popup menus and direct drawing of samples. The box belongs to a wave form, which keeps the
// visible range and the marker drag state.
//
// Threads: main thread only; the column computer's notifications arrive as queued repaint requests.
#pragma once

#include "display/Overlay.h"
#include "display/WaveBoxer.h"
#include "platform/ui/CustomControl.h"

#include <QString>
#include <QTimer>
#include <memory>

class AudioEditor;
class TWaveForm;

class TWaveBox : public TCustomControl {
public:
    // Mouse modes.
    enum : int {
        mmIdle = 0,
        mmSelecting = 1,
        mmLeftDown = 2,
        mmStartMarker = 3,
        mmFinishMarker = 4,
        mmRightDown = 5,
        mmRightRange = 6,
        mmDrawing = 7
    };

    TWaveBox(TWaveForm* owner, bool withTimer);
    // Joins the column thread before anything of the box goes.
    ~TWaveBox() override;

    virtual void LayoutChannels();
    virtual int64_t ViewStart() const;
    virtual int64_t ViewEnd() const;
    int64_t ViewLength() const { return ViewEnd() - ViewStart(); }

    // Coordinates, in points.
    int XOfSample(int64_t s) const;
    int XOfTime(double seconds) const;
    int64_t SampleAtX(int x) const;
    double ValueAtRow(int y, const TRect& area) const;
    int RowOfValue(float v, const TRect& area, bool inside) const;
    int ChannelAt(int x, int y) const;

    // The columns: one per device pixel of the channel areas' width, at the ratio the box is laid out for (its
    // surface's).
    int Columns() const;
    // The column under the point column x (the device column under its middle), relative to the areas' left edge.
    int ColumnAt(int x) const;

    // Range and columns.
    bool SetVerticalRange(double low, double high);
    double Low() const { return low_; }
    double High() const { return high_; }
    void ResetColumns();
    void InvalidateSamples(int64_t from, int64_t to);
    void SoundChanged();
    void SetShowCues(bool show);
    bool ShowCues() const { return cueLines_; }

    // Lines and markers.
    void RedrawMarkers(bool start, bool finish);
    void SetPlayLine(int64_t pos);
    void HidePlayLine();
    void SetRecordLine(int64_t pos);
    int64_t GetPlayPosition() const;
    int64_t GetRecordPosition() const { return recordLine_; }
    void ShowCueLine(int x, int mode);
    int MarkerHit(int x) const;
    void SnapToZero(int marker);

    int MouseMode() const { return mouseMode_; }
    bool MouseActionInProgress() const { return mouseMode_ != mmIdle; }
    const TRect& LeftArea() const { return leftArea_; }
    const TRect& RightArea() const { return rightArea_; }
    TWaveBoxer& Boxer() { return *boxer_; }
    QTimer* ScrollTimer() { return timer_.get(); }
    const OverlayVLine& PlayLine() const { return playLine_; }
    const OverlayVLine& RecordLine() const { return recordLineOverlay_; }
    const OverlayVLine& StartLine() const { return startLine_; }
    const OverlayVLine& FinishLine() const { return finishLine_; }
    const OverlayVLine& CueLine() const { return cueLine_; }
    const OverlayFrame& DragBand() const { return band_; }
    const OverlayImage& CursorImage() const { return image_; }
    // The last position hint sent (empty when none).
    const QString& LastHint() const { return lastHint_; }

    // Draws the decibel scale over area for low..high (labels or grid lines).
    void DrawDecibelScale(TCanvas* canvas, double low, double high, const TRect& area, bool labels);

protected:
    virtual void DrawBackground(TCanvas* canvas);
    virtual void DrawWave(TCanvas* canvas);
    virtual void DrawMarks(TCanvas* canvas);

    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void Resize() override;

    // The selection band and background of each channel area (shared with the overview).
    void DrawSelectionBackground(TCanvas* canvas);
    // The waveform's columns, written in device pixels.
    void DrawColumns(TCanvas* canvas);

    TWaveForm* owner_;
    AudioEditor* sound_;
    double low_ = -1, high_ = 1;
    TRect leftArea_, rightArea_;

private:
    // The surface's ratio now: when it is not the one the box is laid out for, the window moved to another screen.
    double SurfaceRatio();
    // Where a sample and a value land in device pixels (as XOfSample and RowOfValue in points).
    int DeviceXOfSample(int64_t s) const;
    int DeviceRowOfValue(float v, const TRect& area, bool inside) const;
    bool OldMouseMode(TShiftState shift) const;
    bool OnWaveLine(int x, int y) const;
    void StartMarkerDrag(int mode, int x);
    void FollowBand(int x);
    void ShowHint(int x, int y);
    void DrawSamples(int x, int y);
    void CommitDrawing();
    void CancelDrawing();
    void TimerTick();
    void ReleaseMouse();
    void DrawHalfScale(TCanvas* canvas, double outer, double inner, int outerRow, int innerRow, const TRect& area,
                       bool labels);
    void DrawMinusInfinity(TCanvas* canvas, const TRect& area, int zeroRow);

    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<TWaveBoxer> boxer_;
    double ratio_ = 1;
    bool hintShown_ = false;
    bool cueLines_ = false;
    TRect bandRect_;
    int64_t recordLine_ = -1;
    int64_t lastRecordInvalidated_ = -1;
    TPoint press_;
    int mouseMode_ = mmIdle;
    int oldMouse_ = 0;
    int pencilChannel_ = 0;
    int64_t pencilFirst_ = -1, pencilLast_ = -1, pencilPosition_ = -1;
    int pencilRow_ = 0; // the row where the stroke stood at the end of the last move
    int lastMouseX_ = 0, lastMouseY_ = 0;
    QString lastHint_;

    OverlayVLine playLine_{this, 2, true};
    OverlayVLine recordLineOverlay_{this, 2, true};
    OverlayVLine startLine_{this, 1, false};
    OverlayVLine finishLine_{this, 1, false};
    OverlayVLine cueLine_{this, 2, true};
    OverlayFrame band_{this, 2, false};
    OverlayImage image_;
};

// The play-cursor image of the wave boxes: a small marker drawn over the play position, 11 points wide, made at a
// device pixel ratio.
const QImage& PlayCursorImage(double ratio = 1);
// The decibel scale's minus-infinity mark in that colour, transparent around it.
const QImage& MinusInfinityImage(TColor colour);
