// The settings page of the channel mixer: for each output channel the shares of the input left and right channels,
// in percent (-100..100), each a row of field, fader and ruler. Every change goes to the effect at once.
#pragma once

#include "effects/EffectChannelMix.h"
#include "pages/effects/EffectPage.h"

class QGroupBox;
class TNumFrame;

class TChannelMixForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TChannelMixForm(ChannelMixEffect& effect, QWidget* owner = nullptr);

    QGroupBox* LeftGroup;
    TNumFrame* LeftLeft;
    TNumFrame* LeftRight;
    QGroupBox* RightGroup;
    TNumFrame* RightLeft;
    TNumFrame* RightRight;

    // The four rows become the effect's weights (percent x 0.01).
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    ChannelMixEffect& effect;
};
