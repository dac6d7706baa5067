// The settings page of the compressor / expander: the multiplier and the threshold (volume rows), attack and
// release (rows of field, fader and ruler with common times), the mode and the two options. Every change goes to
// the effect at once, except while the page is being filled.
#pragma once

#include "effects/EffectExpander.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/PageRows.h"

class QGroupBox;
class QRadioButton;
class TCheck;
class TVolumeFrame;

class TExpanderForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TExpanderForm(ExpanderEffect& effect, QWidget* owner = nullptr);

    TVolumeFrame* Multiplier;
    TVolumeFrame* Threshold;
    TBoxRow Attack;
    TBoxRow Release;
    QGroupBox* Mode;
    QRadioButton* Expander;
    QRadioButton* Compressor;
    QGroupBox* Options;
    TCheck* Anticipate;
    TCheck* Smoother;

    // The controls become the effect's settings (times limited to their range); nothing while filling.
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    ExpanderEffect& effect;
    bool filling = false;
};
