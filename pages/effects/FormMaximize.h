// The settings page of maximize volume: the target peak (-80..+20 dB), and the peaks the analysis found with the
// times they first occur (written once, when the page is made after the analysis).
#pragma once

#include "effects/EffectMaximize.h"
#include "pages/effects/EffectPage.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class TVolumeFrame;

class TMaximizeForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TMaximizeForm(MaximizeEffect& effect, QWidget* owner = nullptr);

    TVolumeFrame* VolumeFrame;
    QGroupBox* MaximumGroup;
    QLabel* LeftMax;
    QLabel* RightMax;
    QLineEdit* LeftTime;
    QLineEdit* RightTime;

    // The row's level becomes the effect's target.
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    MaximizeEffect& effect;
};
