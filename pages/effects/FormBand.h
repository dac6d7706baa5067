// The settings page of band pass / band stop: the initial band (from and to, in Hz, each a row of field, fader and
// kHz ruler), the final band the selection's end reaches when the band moves, the steepness, band pass or band
// stop, and static or moving. Every change goes to the effect at once (a preview hears it).
#pragma once

#include "effects/EffectBand.h"
#include "pages/effects/EffectPage.h"

class QGroupBox;
class QRadioButton;
class TNumFrame;

class TBandForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TBandForm(BandEffect& effect, QWidget* owner = nullptr);

    QGroupBox* InitialGroup;
    TNumFrame* InitialFrom;
    TNumFrame* InitialTo;
    QGroupBox* FinalGroup;
    TNumFrame* FinalFrom;
    TNumFrame* FinalTo;
    QGroupBox* SettingsGroup;
    TNumFrame* Steepness;
    QRadioButton* Bandpass;
    QRadioButton* Bandstop;
    QRadioButton* Static;
    QRadioButton* Dynamic;

    // The controls become the effect's settings; the final band follows the initial one unless the band moves,
    // and each "to" is kept at least 10 Hz above its "from". The final rows are enabled exactly when it moves.
    void Change();
    // Each band must be at least 10 Hz wide: a warning names the one that is not.
    bool ValidateSettings() override;
    void Fill() override;

private:
    void EnableFinal();

    BandEffect& effect;
};
