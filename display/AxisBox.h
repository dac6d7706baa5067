// The time ruler under a wave box: starts playback where it is clicked and follows the mouse while the left
// button is held; a right click opens the point menu.
//
// Threads: main thread only.
#pragma once

#include "platform/ui/CustomControl.h"
#include "platform/ui/TextFit.h"

#include <vector>

class TWaveForm;

class AxisBox : public TCustomControl, public DrawnTextSource {
public:
    // wholeSound: the ruler under the overview box (0 .. the sound's length).
    AxisBox(TWaveForm* owner, bool wholeSound);
    void SetFont(const QString& name, int height);

    // The time labels of the last paint.
    std::vector<DrawnText> DrawnTexts() const override { return labels_; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    int64_t FrameAt(int x) const;

    TWaveForm* owner_;
    bool wholeSound_;
    std::vector<DrawnText> labels_;
    int pressed_ = 0; // the button held (1 right, 2 middle), 0 for none or the left one
    bool captured_ = false;
};
