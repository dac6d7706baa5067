// A visual pane: a widget that owns a 16-bit drawing surface (and, where the display allows it, an OpenGL
// context drawing into it), holds the pane's visual with its state, hands the visual each frame's data,
// forwards mouse input and shows the surface. The control window places four of them and puts them into its
// VisualPanes.
//
// A built-in visual draws at the device's pixels: its surface holds as many pixels as the pane covers on the screen
// (the window's device pixel ratio, whole or fractional), while its state, its drawing and the mouse stay in points,
// and the surface follows the ratio when the window moves to another screen. A visual from a module knows only
// pixels (its fonts, lines and mouse areas are counted in them): it keeps a surface of the pane's points, drawn as it
// was designed and enlarged on the screen.
//
// Threads: the GUI thread constructs, resizes, paints, sets the visual and the state and forwards the mouse;
// the refresh thread calls HandOver and Blit. Every call into the visual is made under the window's lock, so
// Draw, SetState and Input of one visual never overlap, and every one of them is guarded: a fault or an
// exception inside a visual stops only that visual. Only the GUI thread paints the widget: Blit copies the
// surface into a front image and posts an update, and paintEvent draws that image without waiting for a Draw.
#pragma once

#include "display/Axis.h"
#include "platform/ui/Canvas.h"
#include "sdk/Svp.h"
#include "visuals/VisualPanes.h"
#include "visuals/VisualSurface.h"

#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SXVisual;
class VisualGl;

class VisualWindow : public QWidget, public VisualPane {
    Q_OBJECT
public:
    explicit VisualWindow(QWidget* owner = nullptr);
    ~VisualWindow() override; // releases the visual

    // Takes the visual over (null: none) with its identity text ("name <module>"). The visual that was there
    // is released unless it is the same object. The visual is told every state field.
    void SetVisual(Svp::Visual* visual, const std::string& identity);
    Svp::Visual* Visual() const { return visual_; }
    const std::string& Identity() const { return identity_; }

    // State setters, each telling the visual what changed (SetChannelSelector and SetLists always).
    void SetChannelSelector(int selector);
    void SetFormat(int rate, int channels);
    void SetPlayState(int state) override;
    void SetRecordState(int state) override;
    void SetFrameRate(int framesPerSecond) override;
    void SetLists(Sap::InfoList* info, Sap::CueList* cues);

    // Refresh thread (VisualPane).
    void HandOver(double time, const float* samples, const float* spectrum, int dataState) override;
    void Blit() override;

    // A copy of the state the visual was last told.
    Svp::State State() const;
    bool Shown() const { return shown_.load(std::memory_order_acquire); }
    bool Failed() const;
    bool HasOpenGL() const { return gl_ != nullptr; }
    bool HasSurface() const;
    // Device pixels per point of the surface: the window's for a built-in visual, 1 for one from a module.
    double SurfaceRatio() const;
    // What the screen shows (or will show at the next paint): the front image, top row first, at the surface's
    // device pixels (its device pixel ratio says how many a point): the surface's 5-6-5 pixels at one device pixel a
    // point, those pixels expanded to 8 bits a channel (Format_RGB32) at any other ratio.
    QImage FrontImage() const;
    // The rulers a built-in visual drew on the surface (their labels and ticks, in the window's coordinates); none
    // for a visual from a module.
    std::vector<DrawnRuler> Rulers() const;

    // Set when a surface could not be made; no window of this run draws again.
    static bool VisualsDisabled();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Surface;

    // The ratio the surface should have now (GUI thread).
    double WantedRatio() const;
    // Takes a change of the window's ratio over: the surface is made anew at it and the visual draws anew.
    void FollowRatio();

    // Each under the lock.
    int TakeSize();
    int TakeRatio();
    bool MakeSurface(int width, int height, double ratio);
    void FitSurfaceToState(int& mask);
    void UpdateDrawInfo();
    void TellVisual(int mask);
    void SendEvent(int code, int x, int y);
    void LeaveCheck();
    void DrawFrame();
    void MarkFailed();
    void CopyToFront();
    void DropVisual();

    mutable std::mutex lock_; // the window's lock: every call into the visual runs under it
    Svp::Visual* visual_ = nullptr;
    SXVisual* builtin_ = nullptr; // the visual as one of the program's own; null for one from a module
    double ratio_ = 1.0;          // device pixels per point the surface is made at
    std::string identity_;
    Svp::DrawInfo info_{};
    Svp::State state_;
    std::unique_ptr<Surface> surface_;
    std::unique_ptr<VisualGl> gl_;
    TCanvas canvas_; // the host's own writing on the surface (the failure text)
    bool failed_ = false;
    bool inside_ = false;
    bool button_ = false;
    bool trackLeave_ = false;
    bool needsBlit_ = true;

    std::atomic<bool> shown_{false};       // first painted: frames are handed over from then on
    std::atomic<bool> onScreen_{false};    // shown and not hidden since
    std::atomic<bool> pointerLeft_{false}; // the pointer left the widget since it last entered

    mutable std::mutex frontLock_; // guards front_ between Blit and paintEvent; never held around a Draw
    QImage front_;
};
