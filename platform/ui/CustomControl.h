// Base of the self-drawn controls. Paint draws into a persistent back surface, and the screen only ever
// shows that surface; so an overlay may draw on the canvas at any time (outside a paint event), save
// the pixels it covers and put them back later, and the change reaches the screen on the next frame.
//
// The surface has the device pixels of the window's screen (its device pixel ratio, whole or fractional), so text,
// lines and shapes are as sharp as the screen allows; the drawing code and the mouse keep to points. When the window
// moves to a screen of another ratio, the surface is made again at it and the whole control painted anew.
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Types.h"

#include <QImage>
#include <QWidget>

class TCustomControl : public QWidget {
    Q_OBJECT
public:
    explicit TCustomControl(QWidget* parent = nullptr);
    ~TCustomControl() override;

    // The canvas of the back surface. Drawing on it outside Paint shows on the screen at the next frame.
    TCanvas* Canvas() { return &canvas_; }
    // The back surface; complete at any time outside a drawing call. Its device pixel ratio is Ratio().
    const QImage& Surface();
    // Device pixels a point of the surface: the ratio of the screen the window is on.
    double Ratio() const;

    TRect ClientRect() const { return TRect{0, 0, width(), height()}; }
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // Without a background of its own, the control paints on what stands beneath it (its parent's background, a tab
    // page's): the surface is transparent wherever Paint leaves it untouched.
    bool SeeThrough() const { return seeThrough_; }
    void SetSeeThrough(bool on);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // Marks the whole surface (or r) for Paint at the next paint event.
    void Invalidate();
    void InvalidateRect(const TRect& r);
    // Paints the invalid part now and shows it.
    void Repaint();
    // The part Paint is asked to draw during the current Paint (the whole client after a resize).
    TRect PaintRect() const { return paintRect_; }

protected:
    // Draws into Canvas(); the default fills the paint rectangle with Color().
    virtual void Paint();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y) {}
    virtual void MouseMove(TShiftState shift, int x, int y) {}
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y) {}
    // Order of a double click: down, up, DblClick, down (with ssDouble), up.
    virtual void DblClick() {}
    // Answers whether the wheel was handled; delta in wheel steps of 120 per notch.
    virtual bool MouseWheel(TShiftState shift, int delta, int x, int y) { return false; }
    // key is a Qt key code; setting it to 0 marks it handled.
    virtual void KeyDown(int& key, TShiftState shift) {}
    virtual void KeyUp(int& key, TShiftState shift) {}
    virtual void DoEnter() {}
    virtual void DoExit() {}
    virtual void Resize() {}
    // The surface is made at a ratio other than the last one's (the first surface included): what a control keeps
    // drawn at another ratio (bitmaps, faces) goes here. The whole control is painted next.
    virtual void RatioChange() {}

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void EnsureSurface();
    void PaintPending();

    QImage surface_;
    QSize points_; // the surface's size in points
    double ratio_ = 0;
    TCanvas canvas_;
    TColor color_ = clBtnFace;
    QString caption_;
    TRect invalid_;
    TRect paintRect_;
    bool painting_ = false;
    bool seeThrough_ = false;
};

// Shift state of a Qt input event's modifiers and buttons.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
