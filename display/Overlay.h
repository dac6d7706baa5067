// Overlays: small figures drawn over a control's back surface and taken away again without repainting the
// control. Before drawing, an overlay copies the pixels it will cover into images of its own; hiding it copies
// them back, so the strip under it is redrawn from the surface as it was. The wave box uses them for everything
// that moves quickly over a waveform that stays put: position lines, marker lines, the rubber band of a range and
// the play-cursor image. Positions and sizes are in points; what is saved, drawn and put back is in the surface's
// device pixels (DevicePixels.h), so that a figure leaves nothing behind at any device pixel ratio.
//
// Threads: main thread only (paint, mouse and timer handlers of the control).
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/Types.h"

#include <QImage>
#include <QRect>
#include <functional>
#include <vector>

class DevicePixels;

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
    // Sets the size, hiding and showing again around the change when shown.
    void SetSize(int width, int height);
    void SetColour(TColor colour) { colour_ = colour; }
    // Forgets the shown state without restoring anything: the control painted over the saved pixels. Subclasses
    // also adapt their size to the client rectangle.
    virtual void Reset(const TRect& client) { shown_ = false; }

    bool Shown() const { return shown_; }
    const TRect& Rect() const { return rect_; }
    TColor Colour() const { return colour_; }

protected:
    // Draws the figure in device pixels.
    virtual void Draw(DevicePixels& pixels) = 0;
    // The device rectangles the figure may cover at this ratio (saved before it is drawn, put back in reverse).
    virtual std::vector<QRect> Pieces(double ratio) const;

    TCanvas* Canvas() const { return canvas_; }
    // Asks for the repaint of the figure's place on the screen.
    void Changed();

    TCanvas* canvas_;
    TRect rect_;
    TColor colour_ = clBlack;
    bool shown_ = false;

private:
    void SaveUnder(DevicePixels& pixels);
    void Restore(DevicePixels& pixels);

    struct Saved {
        QPoint at;
        QImage pixels;
    };
    std::vector<Saved> saved_;
    double savedRatio_ = 0; // the surface's ratio when the pieces were saved: another surface takes none of them
};

// A vertical bar `width` points wide over the client's height; with shadow (and a width above 1) its rightmost
// point is black. Each point of its width covers that point's device pixels (PointLineWidth).
class OverlayVLine : public Overlay {
public:
    OverlayVLine(TCustomControl* control, int width, bool shadow);
    void Reset(const TRect& client) override;

protected:
    void Draw(DevicePixels& pixels) override;

private:
    bool shadow_;
};

// A rectangular frame `width` points thick, widened by the width on the left and on the right of the rectangle
// it is set to. Saves only its four strips.
class OverlayFrame : public Overlay {
public:
    OverlayFrame(TCustomControl* control, int width, bool shadow);
    void SetRect(const TRect& r);
    void Reset(const TRect& client) override;

protected:
    void Draw(DevicePixels& pixels) override;
    std::vector<QRect> Pieces(double ratio) const override;

private:
    int width_;
    bool shadow_;
};

// The play-cursor image over a shaded ridge, centred on the client's middle row. Draws nothing when its
// centre lies beyond the client's right edge.
class OverlayImage : public Overlay {
public:
    // The image at a device pixel ratio (null for none); what it answers is not owned and must outlive the overlay.
    using ImageAt = std::function<const QImage*(double ratio)>;

    // One image for every ratio: it is drawn at its own size in points.
    OverlayImage(TCustomControl* control, const QImage* image);
    // The image drawn at each ratio is made for that ratio; its size in points is that of the image at ratio 1.
    OverlayImage(TCustomControl* control, ImageAt image);
    void Reset(const TRect& client) override;

protected:
    void Draw(DevicePixels& pixels) override;
    std::vector<QRect> Pieces(double ratio) const override;

private:
    // The image as drawn at the ratio (its pixels one for one with the surface's) and where its top-left lands.
    QImage ImageFor(double ratio) const;
    QPoint ImageOrigin(double ratio) const;
    int ImageWidth() const;

    ImageAt image_;
    int rightLimit_ = 0;
};
