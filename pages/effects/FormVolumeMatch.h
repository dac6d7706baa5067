// The settings page of match volume: the target average (-40..0 dB), the averages and peaks the analysis measured,
// the peaks the gain would give (red above full scale), and the clipping control.
#pragma once

#include "effects/EffectMatch.h"
#include "pages/effects/EffectPage.h"

class QGroupBox;
class QLabel;
class QRadioButton;
class TVolumeFrame;

class TVolumeMatchForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TVolumeMatchForm(MatchEffect& effect, QWidget* owner = nullptr);

    TVolumeFrame* VolumeFrame;
    QGroupBox* AverageGroup;
    QLabel* LeftAvg;
    QLabel* RightAvg;
    QGroupBox* PeakGroup;
    QLabel* LeftPeak;
    QLabel* RightPeak;
    QGroupBox* Clipping;
    QRadioButton* ClippingItems[3];

    int ClippingIndex() const;
    // The clipping mode and the target from the controls; the peak texts follow.
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    // The peaks scaled by the ratio of target to average, red when above 1.
    void ShowPeaks(double ratio);

    MatchEffect& effect;
};
