// The settings page of time warp: the change as a speed (25..400 %) or as the new length of the selection (a quarter
// to four times its length), the two kept in step; and the algorithm, one page each: rate (resampling), similarity
// (its window and search range) and FFT (frame size, overlap, oscillator synthesis). Apply refuses, with a message
// and without touching the effect, a similarity search range larger than its window.
#pragma once

#include "effects/EffectTimeWarp.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/PageRows.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QTabWidget;
class TBuddyUpDown;
class TNumEdit;
class TNumFrame;

class TTimeWarpForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TTimeWarpForm(TimeWarpEffect& effect, QWidget* owner = nullptr);

    QRadioButton* BySpeed;
    TNumFrame* Speed;
    QRadioButton* ByLength;
    TimeRow Time;
    QTabWidget* Algorithm; // pages in the order of TimeWarpEffect::Algorithm
    QWidget* Rate;
    QWidget* Similarity;
    QWidget* FFT;
    TNumFrame* Window;
    TNumFrame* Range;
    TNumEdit* FFTSize;
    TBuddyUpDown* FFTSizeBuddy;
    QComboBox* Overlap;
    QCheckBox* Synthesis;

    // The speed's row is usable when the change is given as a speed, the length's otherwise.
    void ByChange();
    // Each of the two follows the other: the length a speed gives, the speed a length gives.
    void SpeedChange();
    void TimeChange();
    bool ValidateSettings() override;
    void Fill() override;

private:
    TimeWarpEffect& effect;
    double length; // the selection's length in seconds
    bool following = false;
};
