// Rulers drawn under (TDogAxis) or beside (TDogYAxis) a fader, with their tick labels aligned to the
// travel of the fader's thumb.
#pragma once

#include "platform/ui/CustomControl.h"
#include "platform/ui/TextFit.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class TDogAxis : public TCustomControl, public DrawnTextSource {
    Q_OBJECT
public:
    explicit TDogAxis(QWidget* parent = nullptr);

    double Min() const { return min_; }
    double Max() const { return max_; }
    // A new Min above Max pulls Max along (and a new Max below Min pulls Min).
    void SetMin(double v);
    void SetMax(double v);
    int Border() const { return border_; }
    // Pixels left free at each end; refused when the two would meet (n >= width / 2).
    void SetBorder(int n);
    bool Time() const { return time_; }
    // Minutes-and-seconds labels instead of numbers (the horizontal ruler only).
    void SetTime(bool on);
    bool K() const { return k_; }
    // Thousands shown with a "k" suffix.
    void SetK(bool on);

    QWidget* Associate() const { return associate_; }
    // Docks the ruler to control (under it; beside it for the vertical ruler) and takes its range; the
    // border then follows the control's size so the labels line up with its thumb.
    virtual void SetAssociate(QWidget* control);

    // The border used when painting: Border, or the end of the track of the associated fader.
    int EffectiveBorder(int associateSize) const;

    // The labels of the last paint, each kept inside the ruler.
    std::vector<DrawnText> DrawnTexts() const override { return labels_; }

protected:
    void Paint() override;

    double min_ = 0;
    double max_ = 0;
    int border_ = 22;
    bool time_ = false;
    bool k_ = false;
    QPointer<QWidget> associate_;
    std::vector<DrawnText> labels_;
};

class TDogYAxis : public TDogAxis {
    Q_OBJECT
public:
    explicit TDogYAxis(QWidget* parent = nullptr);

    void SetAssociate(QWidget* control) override;

protected:
    void Paint() override;
};
