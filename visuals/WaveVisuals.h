// The waveform (an oscilloscope trace of one channel) and the X-Y plot (left against right), which share a
// settings record, the background, the coloured dot and the settings page.
//
// Threads: Paint and SetState under the pane's lock; the page and ReadConfig on the GUI thread post their
// record (PostedSettings).
#pragma once

#include "visuals/VisualBase.h"
#include "visuals/VisualPage.h"
#include "visuals/VisualSettings.h"
#include "visuals/VisualSurface.h"

#include <QPointer>

class QCheckBox;
class QRadioButton;
class TWaveformPage;

struct WaveSettings {
    bool colourDots = true;
    bool swap = false;        // the waveform runs vertically; the X-Y plot exchanges its axes
    bool persistence = false; // older pictures fade instead of being erased
    bool grid = true;
};

// The colour of a dot for a sample value: yellow-green when quiet, orange at half scale, dark red at full.
uint16_t DotColour(double value);

class WaveVisual : public DelphiVisual {
public:
    WaveVisual();
    ~WaveVisual() override; // an open page goes with the visual it changes

    bool Paint(const Svp::DrawInfo* info) override;
    Sbase::Page* CreatePage() override;
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    // Version 2 (four bytes) and 1 (the colour-dots byte; the rest at their defaults); a byte other than 0 or
    // 1, a newer or a short blob is refused with nothing changed.
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    void PostSettings(const WaveSettings& s) { settings_.Post(s); }
    WaveSettings Settings() const { return settings_.Latest(); }

    int fadeCountdown = 0;

protected:
    explicit WaveVisual(int index) : DelphiVisual(index) {}
    // At the start of a paint: the posted record, which marks the visual dirty.
    void TakeSettings();
    void Background(const SurfaceView& surface);
    void Dot(const SurfaceView& surface, int x, int y, double value);
    // The first frame of a block of n frames for the frame's data: the newest for running data, centred on the
    // still picture's position otherwise (held data keeps the rule of the data it holds).
    int BlockStart(const Svp::DrawInfo* info, int n);

    WaveSettings live_;

private:
    PostedSettings<WaveSettings> settings_;
    QPointer<TWaveformPage> page_;
    bool stillPicture_ = false;
};

class XYVisual final : public WaveVisual {
public:
    XYVisual() : WaveVisual(14) {}
    bool Paint(const Svp::DrawInfo* info) override;
};

class TWaveformPage : public TFormVisualPage {
    Q_OBJECT
public:
    TWaveformPage(WaveVisual& visual, QWidget* owner = nullptr);
    void Fill(const WaveSettings& s);

    QRadioButton* Line;
    QRadioButton* Dots;
    QCheckBox* Swap;
    QCheckBox* SlowFade;
    QCheckBox* Grid;

private:
    void Changed();
    WaveVisual& visual_;
    bool updating_ = false;
};
