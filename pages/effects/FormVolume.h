// The settings page of change volume: one volume row over -160..+20 dB whose level is the effect's gain. Fade in
// and fade out build their page on it.
#pragma once

#include "effects/EffectVolume.h"
#include "pages/effects/EffectPage.h"

class TVolumeFrame;

class TVolumeForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TVolumeForm(VolumeEffect& effect, QWidget* owner = nullptr);

    TVolumeFrame* VolumeFrame;

    // The row's level becomes the effect's gain (its minimum, -160 dB, is a gain of 1e-8, not silence).
    virtual void Change();
    bool ValidateSettings() override;
    void Fill() override;

protected:
    // The row alone, for the page of another effect that builds on it.
    explicit TVolumeForm(VolumeEffect* effect, QWidget* owner);

private:
    VolumeEffect* effect;
};
