// The program's slider: a slot between a minus and a plus button with a square thumb, holding a double
// between Min and Max. Mouse, wheel and keyboard step it to round multiples of Line and Page; a small
// hint beside it shows the value while it moves; it can mirror a number field (its Associate).
#pragma once

#include "components/Bitton.h"
#include "components/FaderSteps.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class TFader : public TBaseControl {
    Q_OBJECT
public:
    enum Region { rgNone = 0, rgUp = 1, rgDown = 2, rgSlot = 3, rgThumb = 4, rgTrack = 5 };

    explicit TFader(QWidget* parent = nullptr);
    ~TFader() override;

    // The range: the associate's when it has one, else the fader's own.
    double GetMin() const;
    double GetMax() const;
    // Store the bound and redraw the slot; the position is not clamped again.
    void SetMin(double v);
    void SetMax(double v);
    double Position() const { return position_; }
    // Moves the thumb without notification (number fields move their fader this way).
    void MovePosition(double v);
    // Clamps v to the fader's own range; when it changed and notify is set, fires OnChange and hands the
    // value to the associated number field.
    void SetPosition(double v, bool notify);

    double Line() const { return line_; }
    void SetLine(double step) { line_ = step; }
    double Page() const { return page_; }
    void SetPage(double step) { page_ = step; }
    // A printf format with one floating-point conversion for the hint's value (anything else shows the
    // plain number); empty gives a whole percentage.
    const std::string& HintFormat() const { return hintFormat_; }
    void SetHintFormat(const std::string& format) { hintFormat_ = format; }
    const QString& HintCaption() const { return hintCaption_; }
    void SetHintCaption(const QString& caption) { hintCaption_ = caption; }
    bool ShowHint = false;
    bool UpdateCaption = false;
    bool FocusAllowed = false;
    bool Stripe() const { return stripe_; }
    void SetStripe(bool on);
    bool GetEnabled() const { return enabled_; }
    // The fader's own enabled state; the window stays enabled. Disabling ends a press in progress.
    void SetEnabled(bool enabled);
    // Whether it can be used: enabled on its own and with its window or panel. The fader shows its disabled face
    // otherwise.
    bool Usable() const { return enabled_ && isEnabled(); }
    void SetTabStop(bool on);

    QWidget* Associate() const { return associate_; }
    // Couples the fader to a number field (or another fader) and takes its range.
    void SetAssociate(QWidget* control);

    std::function<void()> OnChange;
    std::function<void(TCanvas*, const TRect&)> OnDrawSlot;
    std::function<void(TCanvas*, const TRect&)> OnDrawThumb;

    // Geometry: rectangle is the client rectangle on entry and the part's rectangle on return.
    virtual void GetRect(TRect& rectangle, Region region) const;
    virtual Region GetRegion(int x, int y) const;
    virtual double ToPosition(int x, int y) const;
    virtual int ToScreen(double value) const;
    TRect RegionRect(Region region) const;

    void InvalidateRegion(Region region);
    void InvalidateSlotBackground();
    // Refreshes the hint text (and the caption when UpdateCaption); with show, shows the value hint
    // beside the fader for 500 ms.
    void UpdateHint(bool show);
    void HideValueHint();
    TAutoHint* ValueHint() const { return valueHint_.get(); }

    // The press in progress (rgNone when none) and the repeat timer that steps it: 500 ms to the first
    // repeat, then 50 ms. RepeatTimerTick is the timer's handler.
    Region PressedRegion() const { return pressed_; }
    const QTimer& RepeatTimer() const { return repeatTimer_; }
    void RepeatTimerTick();

protected:
    virtual void DrawSlotBackground(TCanvas* canvas, const TRect& r);
    virtual void DrawStripe(TCanvas* canvas, const TRect& thumb);
    virtual void DrawSlot(TCanvas* canvas, const TRect& slot, const TRect& thumb);

    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    bool MouseWheel(TShiftState shift, int delta, int x, int y) override;
    void KeyDown(int& key, TShiftState shift) override;
    void KeyUp(int& key, TShiftState shift) override;
    void FocusChange(bool gained) override;
    void changeEvent(QEvent* event) override;

    // The cached slot picture, drawn once and copied around the thumb.
    TBitmap& SlotBackground() { return slotBackground_; }
    // The fader's own bounds, which the pixel mapping uses.
    double RangeMin() const { return min_; }
    double RangeMax() const { return max_; }

private:
    void DrawButton(TCanvas* canvas, Region region);
    void ProcessDown();
    void EndPress();

    Region hover_ = rgNone;
    Region pressed_ = rgNone;
    double min_ = 0;
    double max_ = 100;
    double position_ = 0;
    double line_ = 1;
    double page_ = 10;
    TColor faceColour_ = 0;
    QPointer<QWidget> associate_;
    QTimer repeatTimer_;
    bool keyHeld_ = false;
    bool stripe_ = false;
    bool enabled_ = true;
    bool slotStale_ = true;
    TBitmap slotBackground_;
    std::string hintFormat_;
    QString hintCaption_;
    std::unique_ptr<TAutoHint> valueHint_;
    TPoint pointer_; // where the pointer was last seen during a press
};

// The vertical fader: plus button at the top, Max at the top.
class TVFader : public TFader {
    Q_OBJECT
public:
    explicit TVFader(QWidget* parent = nullptr);

    void GetRect(TRect& rectangle, Region region) const override;
    Region GetRegion(int x, int y) const override;
    double ToPosition(int x, int y) const override;
    int ToScreen(double value) const override;

protected:
    void DrawSlotBackground(TCanvas* canvas, const TRect& r) override;
    void DrawStripe(TCanvas* canvas, const TRect& thumb) override;
    void DrawSlot(TCanvas* canvas, const TRect& slot, const TRect& thumb) override;
};
