// The level meters: the VU meter (horizontal LED bars with peak hold and clip lamps, one per shown channel,
// with its settings page) and the analogue meter (a needle dial). Both measure the newest samples through
// PeakVisual, which also lights the clip lamps and puts them out when playback or recording starts.
//
// Threads: Paint, SetState and Input under the pane's lock. The page and ReadConfig run on the GUI thread: they
// post their settings (PostedSettings) and ask for a clip reset through an atomic request, which the next
// Paint carries out.
#pragma once

#include "visuals/VisualBase.h"
#include "visuals/VisualPage.h"
#include "visuals/VisualSettings.h"
#include "visuals/VisualSurface.h"

#include <QImage>
#include <QPointer>
#include <atomic>
#include <vector>

class QCheckBox;
class TNumFrame;
class TLevelPage;

class PeakVisual : public DelphiVisual {
public:
    using DelphiVisual::DelphiVisual;

    // The base behaviour; a start of playback or recording asks for the clip lamps to go out.
    void SetState(const Svp::State* state, int mask) override;

    // The largest magnitude of each channel over the newest frames (as many as cover 2048 frames at 44100 Hz);
    // a channel clips after more than five samples above 0.999 or one above 1.0.
    void PeakScan(const float* samples, double& left, double& right);

    bool wasPlaying = false;
    bool wasRecording = false;
    std::atomic<bool> clipResetRequested{false};
    bool clipped[2] = {false, false};
};

// One horizontal meter bar with its label, peak marker and clip lamp; draws from two prepared images, each the bar's
// points at the pane's device pixels.
class Led {
public:
    explicit Led(int label) : label(label) { SetBallistics(0.83, 0.5, 60); }

    // Full scale falls in decayTime; the peak is held for holdTime (at least one frame when positive).
    void SetBallistics(double decayTime, double holdTime, int framesPerSecond);
    // One frame with the new peak x (limited to 0..1).
    void Update(double x);
    // The bar's size in points, at that many device pixels a point.
    void SetSize(int width, int height, double ratio = 1.0);
    // Copies the bar's columns into the surface with its top-left at point (x, y).
    void Draw(const SurfaceView& target, int x, int y);
    void SetShowScale(bool show);
    void SetScalePosition(int position);
    bool Resting() const { return level == 0 && peak == 0 && !redraw; }

    double level = 0;
    double decay = 0;
    double peak = 0;
    int holdFrames = 0;
    int holdLeft = 0;
    int scalePosition = 0; // 0 labels across the middle, 1 along the bottom, -1 along the top
    bool redraw = true;
    int label; // 0 "L", 1 "R"
    bool clipped = false;
    bool showScale = false;
    int width = 0;      // points
    int height = 0;     // points
    double ratio = 1.0; // device pixels per point of the images
    QImage images;      // the unlit bar above, the lit one below, each DeviceSide(height, ratio) rows
    DrawnRuler scale;   // the scale as the last Render drew it, in the coordinates of the unlit bar

private:
    void Render();
    void RenderBar(TCanvas& canvas, bool lit, const TRect& r);
    // The scale's ticks and labels in r; the labels and ticks drawn go to record when given.
    void RenderScale(TCanvas& canvas, const TRect& r, DrawnRuler* record);
    void CopyColumns(const SurfaceView& target, int x, int y, int from, int to, bool lit) const;
};

struct LevelSettings {
    bool showScale = false;
    double decayTime = 0.83;
    double holdTime = 0.5;
};

class LevelVisual final : public PeakVisual {
public:
    LevelVisual();
    ~LevelVisual() override; // an open page goes with the visual it changes

    void SetState(const Svp::State* state, int mask) override;
    int Input(const Svp::Event* event) override;
    bool Paint(const Svp::DrawInfo* info) override;

    Sbase::Page* CreatePage() override;
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    // Version 3 with a show-scale byte and two times in range; anything else is refused with nothing changed.
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // GUI thread: new settings for the next frame.
    void PostSettings(const LevelSettings& settings) { settings_.Post(settings); }
    LevelSettings Settings() const { return settings_.Latest(); }

    Led left{0};
    Led right{1};

private:
    void Layout();
    void TakeSettings();

    PostedSettings<LevelSettings> settings_;
    LevelSettings live_;
    double laidOutRatio_ = 1.0; // the device pixels per point the bars were laid out for
    bool pressed_ = false;
    bool hovering_ = false;
    int lastX_ = 0;
    int lastY_ = 0;
    QPointer<TLevelPage> page_;
};

class TLevelPage : public TFormVisualPage {
    Q_OBJECT
public:
    TLevelPage(LevelVisual& visual, QWidget* owner = nullptr);
    void Fill(const LevelSettings& settings);

    QCheckBox* Axis;
    class QPushButton* ResetClip;
    TNumFrame* DecayTime;
    TNumFrame* PeakTime;

private:
    void Post();
    LevelVisual& visual_;
    bool filling_ = false;
};

class AnalogVisual final : public PeakVisual {
public:
    AnalogVisual();
    bool Paint(const Svp::DrawInfo* info) override;
    int Input(const Svp::Event* event) override;

    double level = 0;
    double peak = 0;
    int holdLeft = 0;
    TRect lamp{0, 0, 0, 0};

private:
    void PaintDial(QPainter& painter, int f, int c, int m);
    // The empty inner face: the needles' background.
    void PaintFace(QPainter& painter, int f, int c, int m);
    void PaintNeedles(const SurfaceView& surface, int f, int c, int m);

    std::vector<uint16_t> background_; // the dial and its empty face as last drawn whole
};
