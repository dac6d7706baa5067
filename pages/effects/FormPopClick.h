// The settings page of pop and click removal: the tolerance in percent (200..5000; a higher tolerance finds fewer
// clicks), a field with common values, a fader and its ruler. Every change reaches the effect at once.
#pragma once

#include "effects/EffectPopClick.h"
#include "pages/effects/EffectPage.h"

class QLabel;
class TDogAxis;
class TFader;
class TNumBox;

class TPopClickForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TPopClickForm(DeclickEffect& effect, QWidget* owner = nullptr);

    QLabel* ToleranceLabel;
    TFader* ToleranceFader;
    TDogAxis* ToleranceAxis;
    TNumBox* Tolerance;

    // The tolerance becomes the effect's factor (1000 % is 10).
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    DeclickEffect& effect;
    bool filling = false;
};
