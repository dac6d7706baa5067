// The settings page of offset: a fader, ruler and number field per channel (-1..1), enabled only for the channels
// the selection processes, and the scan that fills in the offsets cancelling the selection's mean.
#pragma once

#include "effects/EffectOffset.h"
#include "pages/effects/EffectPage.h"

class QLabel;
class TAction;
class TButton;
class TDogAxis;
class TFader;
class TNumEdit;

class TOffsetForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TOffsetForm(OffsetEffect& effect, QWidget* owner = nullptr);

    QLabel* LeftLabel;
    TFader* LeftFader;
    TDogAxis* LeftAxis;
    TNumEdit* Left;
    QLabel* RightLabel;
    TFader* RightFader;
    TDogAxis* RightAxis;
    TNumEdit* Right;
    TAction* ScanAction;
    TButton* Scan;

    // The two fields become the effect's offsets.
    void Change();
    bool ValidateSettings() override;
    void Fill() override;
    // Runs the offset scan; on success the fields show the new offsets.
    void ScanExecute();
    // The button is enabled while the scan would be allowed.
    void ScanUpdate();

private:
    OffsetEffect& effect;
};
