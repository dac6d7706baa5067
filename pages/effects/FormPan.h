// The settings page of pan: the pan curve from +1 (left) to -1 (right) over the selection's time, whether the sides
// mix or only change their volume, and on request the selection's balance behind the curve (the left peak less the
// right peak of each column).
#pragma once

#include "effects/EffectPan.h"
#include "pages/effects/FormSoundShape.h"

class TPanForm : public TFormSoundShape {
    Q_OBJECT
public:
    explicit TPanForm(PanEffect& effect, QWidget* owner = nullptr);

    QCheckBox* VolumeOnly;

    void VolumeOnlyClick();
    void WaveformClick();
    void Fill() override;

protected:
    // Green over the upper half of the plot, maroon under it, and the balance in yellow.
    void ShapeBoxDrawBack(TCanvas* canvas, const TRect& all, const TRect& graph) override;

private:
    PanEffect& pan;
};
