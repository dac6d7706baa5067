#include "display/Overlay.h"

#include "display/DevicePixels.h"
#include "display/DrawHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// The four strips of a frame `thickness` points thick lying inside outer, as the device pixels of their points: the
// left and right ones over its whole height, the top and bottom ones between them. The strips are laid on the points'
// own device pixels, so a frame one point thick is as wide as its points, and its strips tile with what is beside.
std::vector<QRect> FrameStrips(const TRect& outer, int thickness, double ratio)
{
    const int across = std::min(thickness, outer.Width()), down = std::min(thickness, outer.Height());
    const int innerLeft = outer.Left + across, innerRight = std::max(innerLeft, outer.Right - across);
    return {DeviceRect({outer.Left, outer.Top, outer.Left + across, outer.Bottom}, ratio),
            DeviceRect({outer.Right - across, outer.Top, outer.Right, outer.Bottom}, ratio),
            DeviceRect({innerLeft, outer.Top, innerRight, outer.Top + down}, ratio),
            DeviceRect({innerLeft, outer.Bottom - down, innerRight, outer.Bottom}, ratio)};
}

void FillFrame(DevicePixels& pixels, const TRect& outer, int thickness, TColor colour)
{
    if (thickness <= 0)
        return;
    for (const QRect& strip : FrameStrips(outer, thickness, pixels.Ratio()))
        pixels.Fill(strip, colour);
}

} // namespace

Overlay::Overlay(TCustomControl* control) : canvas_(control->Canvas()) {}

void Overlay::Show()
{
    if (shown_)
        return;
    DevicePixels pixels(canvas_);
    SaveUnder(pixels);
    if (pixels.Valid())
        Draw(pixels);
    shown_ = true;
    Changed();
}

void Overlay::Hide()
{
    if (!shown_)
        return;
    DevicePixels pixels(canvas_);
    Restore(pixels);
    shown_ = false;
    Changed();
}

void Overlay::HideIfIntersects(const TRect& r)
{
    if (rect_.Left < r.Right && r.Left < rect_.Right && rect_.Top < r.Bottom && r.Top < rect_.Bottom)
        Hide();
}

void Overlay::MoveTo(int x, int y)
{
    if (rect_.Left == x && rect_.Top == y)
        return;
    const bool was = shown_;
    Hide();
    const int w = rect_.Width(), h = rect_.Height();
    rect_ = {x, y, x + w, y + h};
    if (was)
        Show();
}

void Overlay::SetSize(int width, int height)
{
    const bool was = shown_;
    Hide();
    rect_.Right = rect_.Left + width;
    rect_.Bottom = rect_.Top + height;
    if (was)
        Show();
}

std::vector<QRect> Overlay::Pieces(double ratio) const
{
    return {DeviceRect(rect_, ratio)};
}

void Overlay::SaveUnder(DevicePixels& pixels)
{
    saved_.clear();
    savedRatio_ = pixels.Ratio();
    if (rect_.IsEmpty() || !pixels.Valid())
        return;
    const QRect surface(0, 0, pixels.Width(), pixels.Height());
    for (const QRect& piece : Pieces(savedRatio_)) {
        const QRect on = piece & surface;
        if (!on.isEmpty())
            saved_.push_back({on.topLeft(), pixels.Copy(on)});
    }
}

void Overlay::Restore(DevicePixels& pixels)
{
    // Pieces of a surface since made again at another ratio would land in the wrong places: that surface is
    // painted whole anyway.
    if (pixels.Valid() && pixels.Ratio() == savedRatio_)
        for (auto piece = saved_.rbegin(); piece != saved_.rend(); ++piece)
            pixels.Put(piece->pixels, piece->at);
    saved_.clear();
}

void Overlay::Changed()
{
    if (!canvas_->OnChange || !canvas_->Image())
        return;
    const double ratio = canvas_->Image()->devicePixelRatio();
    QRect covered;
    for (const QRect& piece : Pieces(ratio))
        covered |= piece;
    if (covered.isEmpty())
        return;
    canvas_->OnChange({PointBefore(covered.left(), ratio), PointBefore(covered.top(), ratio),
                       PointAfter(covered.left() + covered.width(), ratio),
                       PointAfter(covered.top() + covered.height(), ratio)});
}

// ---------------------------------------------------------------------------------------------- OverlayVLine

OverlayVLine::OverlayVLine(TCustomControl* control, int width, bool shadow)
    : Overlay(control), shadow_(shadow && width > 1)
{
    SetSize(width, 0);
}

void OverlayVLine::Reset(const TRect& client)
{
    shown_ = false;
    const int w = rect_.Width();
    rect_.Top = client.Top;
    rect_.Bottom = client.Bottom;
    SetSize(w, client.Height());
}

void OverlayVLine::Draw(DevicePixels& pixels)
{
    const double ratio = pixels.Ratio();
    if (!shadow_) {
        pixels.Fill(DeviceRect(rect_, ratio), colour_);
        return;
    }
    pixels.Fill(DeviceRect({rect_.Left, rect_.Top, rect_.Right - 1, rect_.Bottom}, ratio), colour_);
    pixels.Fill(DeviceRect({rect_.Right - 1, rect_.Top, rect_.Right, rect_.Bottom}, ratio), clBlack);
}

// ---------------------------------------------------------------------------------------------- OverlayFrame

OverlayFrame::OverlayFrame(TCustomControl* control, int width, bool shadow)
    : Overlay(control), width_(width), shadow_(shadow && width > 1)
{
}

void OverlayFrame::SetRect(const TRect& r)
{
    const bool was = shown_;
    Hide();
    rect_ = {r.Left - width_, r.Top, r.Right + width_, r.Bottom};
    if (was)
        Show();
}

void OverlayFrame::Reset(const TRect& client)
{
    shown_ = false;
}

std::vector<QRect> OverlayFrame::Pieces(double ratio) const
{
    return FrameStrips(rect_, width_, ratio);
}

void OverlayFrame::Draw(DevicePixels& pixels)
{
    if (!shadow_) {
        FillFrame(pixels, rect_, width_, colour_);
        return;
    }
    // Black on the inner top-left edge and on the outer bottom-right edge.
    const int inset = width_ - 1;
    FillFrame(pixels, {rect_.Left + inset, rect_.Top + inset, rect_.Right, rect_.Bottom}, 1, clBlack);
    FillFrame(pixels, {rect_.Left, rect_.Top, rect_.Right - 1, rect_.Bottom - 1}, inset, colour_);
}

// ---------------------------------------------------------------------------------------------- OverlayImage

OverlayImage::OverlayImage(TCustomControl* control, const QImage* image)
    : OverlayImage(control, [image](double) { return image; })
{
}

OverlayImage::OverlayImage(TCustomControl* control, ImageAt image) : Overlay(control), image_(std::move(image)) {}

int OverlayImage::ImageWidth() const
{
    const QImage* plain = image_ ? image_(1) : nullptr;
    return plain ? plain->width() : 0;
}

void OverlayImage::Reset(const TRect& client)
{
    shown_ = false;
    rect_.Top = client.Top;
    rect_.Bottom = client.Bottom;
    rightLimit_ = client.Right;
    SetSize(ImageWidth(), client.Height());
}

QImage OverlayImage::ImageFor(double ratio) const
{
    const QImage* image = image_ ? image_(ratio) : nullptr;
    if (!image || image->isNull())
        return {};
    if (image->devicePixelRatio() == ratio)
        return *image;
    // An image made for another ratio keeps its size in points, its pixels enlarged or reduced.
    const double scale = ratio / image->devicePixelRatio();
    return image->scaled(std::max(1, static_cast<int>(std::lround(image->width() * scale))),
                         std::max(1, static_cast<int>(std::lround(image->height() * scale))), Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
}

QPoint OverlayImage::ImageOrigin(double ratio) const
{
    const int w = ImageWidth(), mid = rect_.Top + rect_.Height() / 2;
    return {DeviceEdge(rect_.Left, ratio), DeviceEdge(mid - w / 2, ratio)};
}

std::vector<QRect> OverlayImage::Pieces(double ratio) const
{
    return {DeviceRect(rect_, ratio) | QRect(ImageOrigin(ratio), ImageFor(ratio).size())};
}

void OverlayImage::Draw(DevicePixels& pixels)
{
    const QImage image = ImageFor(pixels.Ratio());
    if (image.isNull())
        return;
    const double ratio = pixels.Ratio();
    const int w = ImageWidth(), h = rect_.Height(), mid = rect_.Top + h / 2, cx = rect_.Left + w / 2;
    if (cx > rightLimit_)
        return;
    const int n = static_cast<int>(h * 5.0 / 11.0 - 1);
    // Each device pixel of the point (x, y) brightened by factor.
    auto brighten = [&](int x, int y, double factor) {
        const QRect r = DeviceRect({x, y, x + 1, y + 1}, ratio);
        for (int dy = r.top(); dy <= r.bottom(); ++dy)
            for (int dx = r.left(); dx <= r.right(); ++dx)
                pixels.Set(dx, dy, BrightenColour(pixels.Pixel(dx, dy), factor));
    };
    // A ridge light on the left and dark on the right, fading out with the distance from the middle. With
    // n <= 5 there is no distance to fade over (and (i - 5) / (n - 5) would divide by zero): no ridge.
    for (int i = 5; n > 5 && i <= n; ++i) {
        const double e = static_cast<double>(i - 5) / (n - 5);
        for (int y : {mid - i, mid + i}) {
            brighten(cx - 1, y, (1 - e) * 0.8 + 1);
            brighten(cx, y, e * 0.5 + 0.5);
        }
    }
    pixels.Blend(image, ImageOrigin(ratio));
}
