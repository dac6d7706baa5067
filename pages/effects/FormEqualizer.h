// The settings page of the equalizer: seven columns, one a band, each a field in decibels (-24..+12) over a
// vertical fader and its ruler, and the master volume (-24..+12 dB) under them. Every change goes to the effect at
// once.
#pragma once

#include "effects/EffectEqualizer.h"
#include "pages/effects/EffectPage.h"

#include <array>

class QLabel;
class TDogYAxis;
class TNumEdit;
class TVFader;
class TVolumeFrame;

class TEqualizerForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TEqualizerForm(EqualizerEffect& effect, QWidget* owner = nullptr);

    std::array<TNumEdit*, EqualizerEffect::Bands> Band;
    std::array<TVFader*, EqualizerEffect::Bands> BandFader;
    std::array<TDogYAxis*, EqualizerEffect::Bands> BandAxis;
    std::array<QLabel*, EqualizerEffect::Bands> BandLabel;
    TVolumeFrame* VolumeFrame;

    // The fields' limited values and the master become the effect's gains.
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The band names in the page's font, or smaller where that is too wide to keep them apart.
    void FitBandLabels();

    EqualizerEffect& effect;
};
