// The settings page of echo: the number of repeats and their delay (each a row of field, fader and ruler), the
// volume of the first repeat and the feedback (volume rows, the feedback's minimum meaning off), stereo (only for
// both channels of a stereo sound) and make tail. Every change goes to the effect at once.
#pragma once

#include "effects/EffectEcho.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/PageRows.h"

class TCheck;
class TNumFrame;
class TVolumeFrame;

class TEchoForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TEchoForm(EchoEffect& effect, QWidget* owner = nullptr);

    TNumFrame* Echos;
    TBoxRow Delay;
    TVolumeFrame* Volume;
    TVolumeFrame* Feedback;
    TCheck* Stereo;
    TCheck* MakeTail;

    // The controls become the effect's settings (delay and repeats limited to their ranges, repeats whole).
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    EchoEffect& effect;
};
