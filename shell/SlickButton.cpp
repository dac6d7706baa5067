/*
 * Draws the button ahead of time and paints by copying. The action supplies icon and caption,
 * DrawFaces renders them into three images, and Paint picks one from the enabled state and state_.
 * Whatever changes the look (action, flags, size, ratio) must therefore redraw the faces, while a
 * press or an enabled change only needs a repaint. The mouse handlers share tracking_, which lasts
 * from press to release, and state_, which follows the pointer meanwhile.
 */
#include "shell/SlickButton.h"

#include "components/Action.h"
#include "components/Bitton.h"
#include "display/DrawHelpers.h"
#include "display/Gradient.h"
#include "platform/ui/Idle.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

namespace {

// Stands for "no icon here" while Tinted works. An icon pixel of exactly this colour turns
// transparent as well.
constexpr QRgb kKeyColour = 0xF0F0F0;

// Without a screen, 32 is assumed, so DrawFace takes the gradient.
int ScreenDepth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 32;
}

void RgbBytes(TColor colour, unsigned char out[3])
{
    const TColor rgb = ColorToRGB(colour);
    out[0] = static_cast<unsigned char>(rgb & 0xFF);
    out[1] = static_cast<unsigned char>((rgb >> 8) & 0xFF);
    out[2] = static_cast<unsigned char>((rgb >> 16) & 0xFF);
}

// The icon in one tone between two colours by each pixel's brightness: the gray look and the disabled look.
QImage Tinted(const QImage& icon, bool disabled)
{
    QImage image(icon.size(), QImage::Format_ARGB32);
    // Set before drawing: an icon with ratio 2 painted on an image with ratio 1 would cover only a
    // quarter of it.
    image.setDevicePixelRatio(icon.devicePixelRatio());
    // The icon is laid over an opaque ground of the key colour. Pixels that still have that colour
    // afterwards become transparent; half-transparent edges have blended with it and come out
    // opaque.
    image.fill(0xFF000000 | kKeyColour);
    {
        QPainter p(&image);
        p.drawImage(0, 0, icon);
    }
    unsigned char from[3];
    unsigned char to[3];
    RgbBytes(disabled ? clBtnShadow : clBlack, from);
    RgbBytes(clBtnHighlight, to);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == kKeyColour) {
                line[x] = 0;
                continue;
            }
            unsigned char bgr[3] = {static_cast<unsigned char>(qBlue(line[x])),
                                    static_cast<unsigned char>(qGreen(line[x])),
                                    static_cast<unsigned char>(qRed(line[x]))};
            TintPixel(bgr, from, to, disabled ? 511 : 255, 0, false);
            line[x] = qRgb(bgr[2], bgr[1], bgr[0]);
        }
    }
    return image;
}

// A tool caption without the accelerator a Chinese caption keeps in brackets at its end ("新建(N)" shows "新建"):
// the button is too narrow for it, and a button has no accelerator.
QString ShortCaption(const QString& caption)
{
    static const QRegularExpression accelerator(QStringLiteral("\\(.\\)$"));
    QString text = caption;
    // A caption that is nothing but "(N)" has three characters and is kept, since removing the
    // accelerator would leave it empty.
    if (text.size() > 3)
        text.remove(accelerator);
    return text;
}

} // namespace

TSlickButton::TSlickButton(QWidget* owner) : TCustomControl(owner)
{
    setFont(owner ? owner->font() : DefaultFont());
    SetColor(clBtnFace);
}

// The old connection is cut first, so a former action no longer redraws this button. The signal
// reports later changes only, hence the direct call at the end. Null is allowed and leaves the
// button without icon and caption.
void TSlickButton::SetAction(TAction* action)
{
    if (changed_)
        disconnect(changed_);
    action_ = action;
    if (action)
        changed_ = connect(action, &QAction::changed, this, [this] { ActionChange(); });
    ActionChange();
}

void TSlickButton::SetGray(bool on)
{
    if (gray_ == on)
        return;
    gray_ = on;
    DrawFaces();
    Invalidate();
}

void TSlickButton::SetText(bool on)
{
    if (text_ == on)
        return;
    text_ = on;
    DrawFaces();
    Invalidate();
}

int TSlickButton::CaptionWidth() const
{
    if (!text_ || caption_.isEmpty())
        return 0;
    // Measured on a bitmap's canvas because DrawFace also writes the caption on one.
    TBitmap measure(1, 1);
    return measure.Canvas()->TextWidth(caption_) + 4;
}

void TSlickButton::TakeIcon()
{
    icon_ = QImage();
    const QIcon icon = action_ ? action_->icon() : QIcon();
    if (icon.isNull())
        return;
    const QList<QSize> sizes = icon.availableSizes();
    // The first size the icon lists is used, cut to 24 by 24: 32 by 32 becomes 24 by 24, while 16
    // by 16 stays. An icon that lists none is asked for 16 by 16. These are points; the pixmap is
    // requested at the surface's ratio.
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.front().boundedTo(QSize(24, 24));
    icon_ = icon.pixmap(size, Ratio()).toImage().convertToFormat(QImage::Format_ARGB32);
}

void TSlickButton::ActionChange()
{
    TakeIcon();
    caption_.clear();
    if (action_) {
        if (auto* main = qobject_cast<TMainAction*>(action_.data()))
            caption_ = ShortCaption(main->ToolCaption());
        const QString hint = CaptionShownText(action_->text());
        // The dots of a command that opens a dialog are left out of the tool tip.
        setToolTip(hint.endsWith(QStringLiteral("...")) ? hint.chopped(3) : hint);
        setStatusTip(action_->statusTip());
    }
    DrawFaces();
    Invalidate();
}

// Remembers the face colour the images are made with, so that Paint can tell when the system's
// colour has changed. A button without area gets null images, which Paint replaces with a plain
// fill.
void TSlickButton::DrawFaces()
{
    faceColour_ = ColorToRGB(clBtnFace);
    for (int face = 0; face < 3; ++face)
        faces_[static_cast<size_t>(face)] = width() > 0 && height() > 0 ? DrawFace(face) : QImage();
}

// Face 0 is up, 1 pressed, 2 disabled. The disabled face is flat and has no bevel; the other two
// get a gradient unless the screen has 15 bits of colour or fewer.
QImage TSlickButton::DrawFace(int face) const
{
    TBitmap bitmap(width(), height(), Ratio());
    TCanvas* canvas = bitmap.Canvas();
    const TRect r{0, 0, width(), height()};
    if (face < 2 && ScreenDepth() > 15) {
        TColor top = ColorToRGB(clBtnHighlight);
        TColor bottom = ColorToRGB(clBtnShadow);
        AverageColour(top, faceColour_);
        AverageColour(bottom, faceColour_);
        GradientY gradient(top, bottom);
        gradient.AddStop(faceColour_, 16384);
        gradient.Draw(canvas, &r);
    } else {
        canvas->Brush.Color = faceColour_;
        canvas->Brush.Style = bsSolid;
        canvas->FillRect(r);
    }
    if (face < 2)
        DrawBevel(canvas, &r, face == 0 ? 1 : -1, false);
    const bool withText = text_ && !caption_.isEmpty();
    const int textHeight = withText ? canvas->TextHeight(caption_) : 0;
    // The pressed face moves icon and caption one point right and down.
    const int shift = face == 1 ? 1 : 0;
    const QSize iconSize = icon_.isNull() ? QSize() : icon_.deviceIndependentSize().toSize(); // in points
    const int iconHeight = iconSize.height();
    // Icon and caption are centred as one block. At height 40 with a 16-point icon and a 13-point
    // text, the icon starts at (40 - 13 - 16 + 1) / 2 = 6 and the caption at 22; without text the
    // icon starts at 12.
    const int iconTop = withText ? (height() - textHeight - iconHeight + 1) / 2 : (height() - iconHeight) / 2;
    if (!icon_.isNull()) {
        const QImage picture = gray_ || face == 2 ? Tinted(icon_, face == 2) : icon_;
        canvas->Draw((width() - iconSize.width()) / 2 + shift, iconTop + shift, picture);
    }
    if (withText) {
        canvas->Brush.Style = bsClear;
        canvas->Font.Color = face == 2 ? clGrayText : clBtnText;
        // A caption wider than the button keeps its start in view rather than losing both ends.
        const int left = std::max(1, (width() - canvas->TextWidth(caption_)) / 2);
        canvas->TextOut(left + shift, iconTop + iconHeight + shift, caption_);
    }
    return bitmap.Image();
}

void TSlickButton::Paint()
{
    TCanvas* canvas = Canvas();
    // True for a button that starts at or past its parent's right edge; it gets the plain fill
    // instead of its face.
    const bool beyond = parentWidget() && x() >= parentWidget()->width();
    if (faceColour_ != ColorToRGB(clBtnFace))
        DrawFaces();
    // Disabled wins over pressed, so an action switched off during a press shows at once.
    const int face = !isEnabled() || (action_ && !action_->isEnabled()) ? 2 : state_;
    const QImage& image = faces_[static_cast<size_t>(face)];
    if (image.isNull() || beyond) {
        canvas->Brush.Color = clBtnFace;
        canvas->Brush.Style = bsSolid;
        canvas->FillRect(ClientRect());
        return;
    }
    canvas->Draw(0, 0, image);
}

void TSlickButton::Resize()
{
    DrawFaces();
    Invalidate();
}

void TSlickButton::RatioChange()
{
    // The icon comes first: the faces are drawn from it, and it is held at the old ratio until
    // taken again.
    TakeIcon();
    DrawFaces();
}

void TSlickButton::SetState(int state)
{
    if (state_ == state)
        return;
    state_ = state;
    Invalidate();
}

void TSlickButton::MouseDown(TMouseButton button, TShiftState, int, int)
{
    if (button != mbLeft || !action_ || !action_->isEnabled() || state_ != 0)
        return;
    tracking_ = true;
    SetState(1);
}

void TSlickButton::MouseMove(TShiftState, int x, int y)
{
    // Leaving the button raises it without ending the press; coming back with the mouse button
    // still held pushes it down again.
    if (tracking_)
        SetState(rect().contains(x, y) ? 1 : 0);
}

void TSlickButton::MouseUp(TMouseButton button, TShiftState, int, int)
{
    if (button != mbLeft || !tracking_)
        return;
    // The press ends before anything else, so a release outside the button leaves no tracking
    // behind.
    tracking_ = false;
    if (state_ != 1)
        return;
    SetState(0);
    // Painted at once, so the button is seen up before the command starts, which may take long.
    // Execute stands last and no member is used after it.
    Repaint();
    if (action_)
        action_->Execute();
}

void TSlickButton::changeEvent(QEvent* event)
{
    // The disabled face is already cached, so a repaint is enough.
    if (event->type() == QEvent::EnabledChange)
        Invalidate();
    TCustomControl::changeEvent(event);
}

void TSlickButton::contextMenuEvent(QContextMenuEvent* event)
{
    if (OnContextPopup) {
        OnContextPopup(event->globalPos());
        event->accept();
    } else {
        // An ignored event goes on to the parent widget, which can show its own menu.
        event->ignore();
    }
}
