// Overlays: small figures drawn over a control's back surface and taken away again without repainting the
// control. Before drawing, an overlay copies the pixels it will cover into a bitmap of its own; hiding it
// copies them back, so the strip under it is redrawn from the surface as it was. The wave box uses them for
// everything that moves quickly over a waveform that stays put: position lines, marker lines, the rubber
// band of a range and the play-cursor image.
//
// Threads: main thread only (paint, mouse and timer handlers of the control).
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/Types.h"

#include <QImage>

class Overlay {
public:
    explicit Overlay(TCustomControl* control);
    virtual ~Overlay() = default; // leaves the screen as it is
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // Saves what lies under the figure, then draws it; nothing when already shown.
    void Show();
    // Puts the saved pixels back; nothing when hidden.
    void Hide();
    // Hide when the figure and r overlap.
    void HideIfIntersects(const TRect& r);
    // Moves the top-left corner, hiding and showing again around the move when shown.
    void MoveTo(int x, int y);
    // Sets the size (the save bitmap never shrinks), hiding and showing again around the change when shown.
    void SetSize(int width, int height);
    void SetColour(TColor colour) { colour_ = colour; }
    // Forgets the shown state without restoring anything: the control painted over the saved pixels. Subclasses
    // also adapt their size to the client rectangle.
    virtual void Reset(const TRect& client) { shown_ = false; }

    bool Shown() const { return shown_; }
    const TRect& Rect() const { return rect_; }
    TColor Colour() const { return colour_; }

protected:
    virtual void Draw() = 0;
    virtual void SaveUnder();
    virtual void Restore();

    TCanvas* Canvas() const { return canvas_; }

    TBitmap save_;
    TCanvas* canvas_;
    TRect rect_;
    TColor colour_ = clBlack;
    bool shown_ = false;
};

// A vertical bar `width` pixels wide over the client's height; with shadow (and a width above 1) its rightmost
// column is black.
class OverlayVLine : public Overlay {
public:
    OverlayVLine(TCustomControl* control, int width, bool shadow);
    void Reset(const TRect& client) override;

protected:
    void Draw() override;

private:
    bool shadow_;
};

// A rectangular frame `width` pixels thick, widened by the width on the left and on the right of the rectangle
// it is set to. Saves only its four strips.
class OverlayFrame : public Overlay {
public:
    OverlayFrame(TCustomControl* control, int width, bool shadow);
    void SetRect(const TRect& r);
    void Reset(const TRect& client) override;

protected:
    void Draw() override;
    void SaveUnder() override;
    void Restore() override;

private:
    TBitmap second_; // the top and bottom strips
    int width_;
    bool shadow_;
};

// The play-cursor image over a shaded ridge, centred on the client's middle row. Draws nothing when its
// centre lies beyond the client's right edge.
class OverlayImage : public Overlay {
public:
    // The image is not owned and must outlive the overlay.
    OverlayImage(TCustomControl* control, const QImage* image);
    void Reset(const TRect& client) override;

protected:
    void Draw() override;

private:
    const QImage* image_;
    int rightLimit_ = 0;
};
