// The settings page of volume shape: the gain curve (0..2, 1 unchanged) over the selection's time, and on request
// the selection's peak envelope behind it, the left channel in lime and the right in red.
#pragma once

#include "effects/EffectVolumeShape.h"
#include "pages/effects/FormSoundShape.h"

class TVolumeShapeForm : public TFormSoundShape {
    Q_OBJECT
public:
    explicit TVolumeShapeForm(VolumeShapeEffect& effect, QWidget* owner = nullptr);

    void WaveformClick();

protected:
    // A colour gradient with a bright band at gain 1 (half the height), and the envelope over it at the same scale.
    void ShapeBoxDrawBack(TCanvas* canvas, const TRect& all, const TRect& graph) override;
};
