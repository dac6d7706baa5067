// The settings page of remove vocals: the volume of the channel cancellation, and the volume and range of the
// band-stop filter through which each channel is mixed back in (both volumes -60..+10 dB, their minimum off). Every
// change reaches the effect at once; Apply refuses a range narrower than 20 Hz with a message.
#pragma once

#include "effects/EffectRemoveVocals.h"
#include "pages/effects/EffectPage.h"

class TNumFrame;
class TVolumeFrame;

// The message of a band too narrow to design.
extern const char* const kVocalRangeTooSmall;

class TRemoveVocalsForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TRemoveVocalsForm(RemoveVocalsEffect& effect, QWidget* owner = nullptr);

    TVolumeFrame* CancellationVolume;
    TVolumeFrame* BandstopVolume;
    TNumFrame* From;
    TNumFrame* To;

    // The controls become the effect's settings, To at least From + 20 Hz.
    void Change();
    // Refuses (with a warning) a To less than From + 20 Hz.
    bool ValidateSettings() override;
    void Fill() override;

private:
    RemoveVocalsEffect& effect;
    bool filling = false;
};
