// The volume row of the tool and effect dialogs: a level in decibels chosen with a fader, a ruler and a
// combo box of common levels, with the gain shown as a percentage under the box.
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/Types.h"

#include <QWidget>
#include <functional>

class QLabel;
class TDogAxis;
class TFader;
class TNumBox;

class TVolumeFrame : public QWidget {
    Q_OBJECT
public:
    explicit TVolumeFrame(QWidget* owner = nullptr);
    ~TVolumeFrame() override;

    QLabel* VolumeLabel;
    TFader* VolumeFader;
    TDogAxis* VolumeAxis;
    TNumBox* VolumeBox;
    QLabel* PercentLabel;

    std::function<void()> OnChange;
    // When set, the box's Min stands for silence: Volume reads 0 there and the label says so.
    bool MinIsOff = false;

    // Decibels.
    double Value();
    void SetValue(double v);
    // The gain factor; 0 at Min when MinIsOff.
    double Volume();
    void SetVolume(double gain);

    void UpdatePercent();
    // Green to red over the slot with yellow where 0 dB lies.
    void VolumeFaderDrawSlot(TCanvas* canvas, const TRect& r);

protected:
    // The box's change notification.
    void Change();
    void resizeEvent(QResizeEvent* event) override;

private:
    int laidOutWidth_; // the width the controls were last placed for
};
