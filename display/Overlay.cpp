#include "display/Overlay.h"

#include "display/DrawHelpers.h"

#include <algorithm>

Overlay::Overlay(TCustomControl* control) : canvas_(control->Canvas()) {}

void Overlay::Show()
{
    if (shown_)
        return;
    SaveUnder();
    Draw();
    shown_ = true;
}

void Overlay::Hide()
{
    if (!shown_)
        return;
    Restore();
    shown_ = false;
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
    if (save_.Width() < width || save_.Height() < height)
        save_.SetSize(std::max(save_.Width(), width), std::max(save_.Height(), height));
    rect_.Right = rect_.Left + width;
    rect_.Bottom = rect_.Top + height;
    if (was)
        Show();
}

void Overlay::SaveUnder()
{
    if (rect_.IsEmpty())
        return;
    // At the surface's own ratio, so that the pixels go back exactly as they were.
    save_.SetRatio(canvas_->Ratio());
    save_.Canvas()->CopyRect({0, 0, rect_.Width(), rect_.Height()}, *canvas_, rect_);
}

void Overlay::Restore()
{
    if (rect_.IsEmpty())
        return;
    canvas_->CopyRect(rect_, save_.Image(), {0, 0, rect_.Width(), rect_.Height()});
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

void OverlayVLine::Draw()
{
    TRect r = rect_;
    if (shadow_) {
        --r.Right;
        TRect edge{r.Right, r.Top, r.Right + 1, r.Bottom};
        FillSolidRect(canvas_, &edge, clBlack);
    }
    FillSolidRect(canvas_, &r, colour_);
}

// ---------------------------------------------------------------------------------------------- OverlayFrame

OverlayFrame::OverlayFrame(TCustomControl* control, int width, bool shadow)
    : Overlay(control), width_(width), shadow_(shadow && width > 1)
{
    save_.SetSize(2 * width, 1);
    second_.SetSize(1, 2 * width);
}

void OverlayFrame::SetRect(const TRect& r)
{
    const bool was = shown_;
    Hide();
    rect_ = {r.Left - width_, r.Top, r.Right + width_, r.Bottom};
    if (second_.Width() < rect_.Width())
        second_.SetSize(rect_.Width(), second_.Height());
    if (save_.Height() < rect_.Height())
        save_.SetSize(save_.Width(), rect_.Height());
    if (was)
        Show();
}

void OverlayFrame::Reset(const TRect& client)
{
    shown_ = false;
    if (second_.Width() < client.Width())
        second_.SetSize(client.Width(), second_.Height());
    if (save_.Height() < client.Height())
        save_.SetSize(save_.Width(), client.Height());
}

void OverlayFrame::SaveUnder()
{
    const int L = rect_.Left, T = rect_.Top, R = rect_.Right, B = rect_.Bottom, w = width_, h = B - T;
    if (rect_.IsEmpty())
        return;
    save_.SetRatio(canvas_->Ratio());
    second_.SetRatio(canvas_->Ratio());
    save_.Canvas()->CopyRect({0, 0, w, h}, *canvas_, {L, T, L + w, B});
    save_.Canvas()->CopyRect({w, 0, 2 * w, h}, *canvas_, {R - w, T, R, B});
    second_.Canvas()->CopyRect({0, 0, R - L - 2 * w, w}, *canvas_, {L + w, T, R - w, T + w});
    second_.Canvas()->CopyRect({0, w, R - L - 2 * w, 2 * w}, *canvas_, {L + w, B - w, R - w, B});
}

void OverlayFrame::Restore()
{
    const int L = rect_.Left, T = rect_.Top, R = rect_.Right, B = rect_.Bottom, w = width_, h = B - T;
    if (rect_.IsEmpty())
        return;
    const QImage& sides = save_.Image();
    const QImage& ends = second_.Image();
    canvas_->CopyRect({L, T, L + w, B}, sides, {0, 0, w, h});
    canvas_->CopyRect({R - w, T, R, B}, sides, {w, 0, 2 * w, h});
    canvas_->CopyRect({L + w, T, R - w, T + w}, ends, {0, 0, R - L - 2 * w, w});
    canvas_->CopyRect({L + w, B - w, R - w, B}, ends, {0, w, R - L - 2 * w, 2 * w});
}

void OverlayFrame::Draw()
{
    if (!shadow_) {
        DrawFrame(canvas_, &rect_, width_, colour_);
        return;
    }
    // Black on the inner top-left edge and on the outer bottom-right edge.
    const TRect black{rect_.Left + width_ - 1, rect_.Top + width_ - 1, rect_.Right, rect_.Bottom};
    DrawFrame(canvas_, &black, 1, clBlack);
    const TRect coloured{rect_.Left, rect_.Top, rect_.Right - 1, rect_.Bottom - 1};
    DrawFrame(canvas_, &coloured, width_ - 1, colour_);
}

// ---------------------------------------------------------------------------------------------- OverlayImage

OverlayImage::OverlayImage(TCustomControl* control, const QImage* image) : Overlay(control), image_(image) {}

void OverlayImage::Reset(const TRect& client)
{
    shown_ = false;
    rect_.Top = client.Top;
    rect_.Bottom = client.Bottom;
    rightLimit_ = client.Right;
    SetSize(image_ ? image_->width() : 0, client.Height());
}

void OverlayImage::Draw()
{
    if (!image_ || image_->isNull())
        return;
    const int w = image_->width(), h = rect_.Height(), mid = rect_.Top + h / 2, cx = rect_.Left + w / 2;
    if (cx > rightLimit_)
        return;
    const int n = static_cast<int>(h * 5.0 / 11.0 - 1);
    // A ridge light on the left and dark on the right, fading out with the distance from the middle. With
    // n <= 5 there is no distance to fade over (and (i - 5) / (n - 5) would divide by zero): no ridge.
    for (int i = 5; n > 5 && i <= n; ++i) {
        const double e = static_cast<double>(i - 5) / (n - 5);
        for (int y : {mid - i, mid + i}) {
            canvas_->SetPixel(cx - 1, y, BrightenColour(canvas_->Pixel(cx - 1, y), (1 - e) * 0.8 + 1));
            canvas_->SetPixel(cx, y, BrightenColour(canvas_->Pixel(cx, y), e * 0.5 + 0.5));
        }
    }
    canvas_->Draw(rect_.Left, mid - w / 2, *image_);
}
