// The class tree of the built-in visuals: SXVisual (name and abilities from the built-in table, the settings
// page link, the pane's device pixels per point), DelphiVisual (paints with a canvas bound to the frame's painter),
// glVisual (paints through the pane's OpenGL context, or shows a notice without one) and the blank visual.
//
// A built-in visual draws at the pane's device pixels with its coordinates in points: its width and height, the
// mouse and every drawing call count points, the frame's painter is scaled to the device, and its pixel helpers
// (VisualSurface.h) take points and write the device pixels they cover.
//
// Threads: Draw, SetState and Input run under the pane's lock (Svp.h). A settings page runs on the GUI thread
// at the same time as Draw: a visual hands what its page changes over through PostedSettings or a lock of its
// own, never by writing fields that Draw reads.
#pragma once

#include "display/Axis.h"
#include "platform/ui/Canvas.h"
#include "sdk/Svp.h"
#include "visuals/VisualSurface.h"

#include <cstdint>
#include <vector>

class QImage;
class QPainter;
class SXVisualPage;

// Begins a painter on a pane's surface image (bottom-up rows, its device pixel ratio the pane's) that reaches the rows
// in screen coordinates of points, 0 at the top, as the frame's painter does for a visual.
void BeginSurfacePainter(QPainter& painter, QImage& image);

class SXVisual : public Svp::Visual {
public:
    // `index` is the visual's row in the built-in table (VisualCatalogue.h).
    explicit SXVisual(int index) : index(index) {}
    ~SXVisual() override; // an open page loses its link to the visual

    const char* GetName() override;   // the table's name of the index
    uint32_t GetAbilities() override; // the table's flags of the index

    // The frame's surface: the state's points over the pane's device pixels.
    SurfaceView Surface(const Svp::DrawInfo& info) const { return ViewOf(info, *this, ratio); }

    SXVisualPage* page = nullptr; // the one settings page, null until made; the page's Release clears it
    int index;
    // Device pixels per point of the pane's surface, which then holds DeviceSide(width, ratio) x DeviceSide(height,
    // ratio) pixels. The pane sets it under its lock before it tells the visual a change of width and height.
    double ratio = 1.0;
};

// A built-in visual that paints on a canvas. Draw binds the canvas to the frame's painter for the length of
// Paint, so the canvas draws in screen coordinates straight onto the surface.
class DelphiVisual : public SXVisual {
public:
    using SXVisual::SXVisual;

    bool Draw(const Svp::DrawInfo* info) override;
    // The frame's picture; true when it changed the surface.
    virtual bool Paint(const Svp::DrawInfo* info) = 0;

    // The rulers the surface shows, as they were drawn (their labels with their rooms, and their ticks), in surface
    // coordinates: a visual that draws rulers refills it whenever it draws them anew and empties it when they go.
    std::vector<DrawnRuler> rulers;

protected:
    TCanvas canvas;
};

// A built-in visual that paints through OpenGL. Without a context in the frame it shows, once per dirty
// state, a notice that OpenGL is disabled.
class glVisual : public SXVisual {
public:
    using SXVisual::SXVisual;

    bool Draw(const Svp::DrawInfo* info) override;
    // Once, the first time the context is current for this visual.
    virtual void SetupGL(const Svp::DrawInfo* info) {}
    // The frame's picture through the current context; true when it changed the surface.
    virtual bool PaintGL(const Svp::DrawInfo* info) = 0;

    bool setupPending = true;

private:
    bool PaintNotice(const Svp::DrawInfo* info);
};

// Fills its pane with the button face after every change of size or state; never reads the frame's data.
class BlankVisual final : public DelphiVisual {
public:
    BlankVisual();
    bool Paint(const Svp::DrawInfo* info) override;
};
