// The settings page of pitch: the scale either as a percentage (50..200 %) or as semitones (-12..12) and cents
// (-99..99), and whether the tempo is kept, with the frame size and overlap of the frequency transform that keeps it.
// Apply builds the effect's inner stage for the settings.
#pragma once

#include "effects/EffectPitch.h"
#include "pages/effects/EffectPage.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class TBuddyUpDown;
class TNumEdit;
class TNumFrame;

class TPitchForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TPitchForm(PitchEffect& effect, QWidget* owner = nullptr);

    QRadioButton* ByScale;
    TNumFrame* Scale;
    QRadioButton* BySemitone;
    TNumFrame* Semitone;
    TNumFrame* Finetune;
    QCheckBox* Preserve;
    TNumEdit* FFTSize;
    TBuddyUpDown* FFTSizeBuddy;
    QComboBox* Overlap;

    // The scale's rows are usable when it is given as a percentage, the semitone rows otherwise.
    void ByChange();
    // The scale the controls give: the percentage, or 2^((semitones + cents / 100) / 12).
    double ScaleValue();
    bool ValidateSettings() override;
    void Fill() override;

private:
    PitchEffect& effect;
};
