#include "visuals/VisualBase.h"

#include "platform/ui/Color.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualPage.h"

#include <QImage>
#include <QPainter>
#include <cmath>

void BeginSurfacePainter(QPainter& painter, QImage& image)
{
    // The painter puts a fill's edge on the device pixel nearest to it (a half rounded up), the pixel helpers on the
    // one at or after it (DeviceEdge). Off one device pixel a point the reflection's line stands a millionth of a
    // pixel above the bottom edge, so that a half rounds the same way both ways up; where an edge can fall short of
    // a half (1.25, 1.75), the painter is moved right and up by just under half a pixel, which makes its rounding
    // the helpers' ceiling. At ratios of whole and half pixels the two agree already and the picture is not moved.
    const double ratio = image.devicePixelRatio();
    const double shift = ratio * 2 == std::floor(ratio * 2) ? 0.0 : 0.5 - 2e-6;
    painter.begin(&image);
    painter.translate(shift / ratio, ratio == 1.0 ? image.height() : (image.height() - 1e-6 - shift) / ratio);
    painter.scale(1, -1);
}

SXVisual::~SXVisual()
{
    if (page)
        page->visual = nullptr;
}

const char* SXVisual::GetName()
{
    const char* name = BuiltinVisualName(index);
    return name ? name : "";
}

uint32_t SXVisual::GetAbilities()
{
    return BuiltinVisualFlags(index);
}

bool DelphiVisual::Draw(const Svp::DrawInfo* info)
{
    // The canvas lets go of the frame's painter however Paint ends.
    struct Binding {
        TCanvas& canvas;
        Binding(TCanvas& c, QPainter* painter) : canvas(c) { canvas.SetPainter(painter); }
        ~Binding() { canvas.SetPainter(nullptr); }
    } binding(canvas, info ? info->dc : nullptr);
    return info && Paint(info);
}

bool glVisual::Draw(const Svp::DrawInfo* info)
{
    if (!info)
        return false;
    if (!info->gl)
        return PaintNotice(info);
    if (!info->gl->MakeCurrent())
        return false;
    // The context is let go however PaintGL ends.
    struct Current {
        Svp::GlContext* gl;
        ~Current() { gl->DoneCurrent(); }
    } current{info->gl};
    if (setupPending) {
        SetupGL(info);
        setupPending = false;
    }
    return PaintGL(info);
}

bool glVisual::PaintNotice(const Svp::DrawInfo* info)
{
    if (!dirty || !info->dc)
        return false;
    QPainter& painter = *info->dc;
    painter.fillRect(0, 0, width, height, Qt::black);
    // The program's CJK face stands in for the form font the notice was designed with.
    TFont font;
    font.Height = -12;
    painter.setFont(font.ToQFont());
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawText(QRect(1, 1, width - 2, height - 2), Qt::AlignCenter | Qt::TextWordWrap,
                     QString::fromUtf8("已禁用 OpenGL。\n可以通过“Sonatrix 配置”来启用。"));
    dirty = 0;
    return true;
}

BlankVisual::BlankVisual() : DelphiVisual(VisualBlank) {}

bool BlankVisual::Paint(const Svp::DrawInfo*)
{
    if (!dirty)
        return false;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clBtnFace;
    canvas.FillRect(TRect{0, 0, width, height});
    dirty = 0;
    return true;
}
