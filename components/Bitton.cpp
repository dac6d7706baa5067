/*
 * Draws and runs a family of small controls: picture buttons, text links, radio and check boxes
 * bound to variables, and a hint window. A picture button keeps three ready-made faces. Changes
 * that affect them drop them, and the next Paint builds them again from the picture or the
 * action's icon, then copies the one FaceIndex picks. Mouse and keyboard handlers keep the press
 * state, and a completed press reaches Click, which runs the handler or the action. Captions go
 * through CaptionShownText for measuring and drawing, so "&" marks are treated alike in both.
 */
#include "components/Bitton.h"

#include "display/DrawHelpers.h"
#include "display/Gradient.h"
#include "platform/ui/Idle.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

// Strips the "&" marks and reports where the first marked letter stands in the stripped text, or
// -1: "Save &As" gives "Save As" and 5, "A&&B" gives "A&B" and -1. Later marks are removed but not
// reported. accelerator may be null.
QString CaptionShownText(const QString& caption, int* accelerator)
{
    QString shown;
    shown.reserve(caption.size());
    int accel = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != u'&') {
            shown += caption[i];
            continue;
        }
        if (i + 1 >= caption.size())
            break; // a lone "&" at the end marks nothing and shows nothing
        if (caption[i + 1] == u'&') {
            shown += u'&';
            ++i;
            continue;
        }
        // The marked letter is appended in the next pass, so the present length is its index.
        if (accel < 0)
            accel = int(shown.size());
    }
    if (accelerator)
        *accelerator = accel;
    return shown;
}

bool IsCaptionAccelerator(const QString& caption, int key)
{
    int accel = -1;
    QString shown = CaptionShownText(caption, &accel);
    // Qt's codes for keys without a character, such as Escape, lie above 0xFFFF and would be cut
    // to a wrong letter by char16_t. The index needs no check of its own, as a mark counts only
    // when a character follows it.
    if (accel < 0 || key <= 0 || key > 0xFFFF)
        return false;
    return shown[accel].toUpper() == QChar(char16_t(key)).toUpper();
}

void DrawCaptionText(TCanvas* canvas, int x, int y, const QString& caption)
{
    int accel = -1;
    QString shown = CaptionShownText(caption, &accel);
    // The text goes over what is already there, without a background box; the caller's brush style
    // comes back afterwards.
    TBrushStyle brush = canvas->Brush.Style;
    canvas->Brush.Style = bsClear;
    canvas->TextOut(x, y, shown);
    canvas->Brush.Style = brush;
    if (accel >= 0) {
        QFontMetrics metrics(canvas->Font.ToQFont());
        // The underline spans the marked letter: with x 10, 30 pixels of text before it and a
        // letter 7 wide, it runs from 40 to 47.
        int left = x + canvas->TextWidth(shown.left(accel));
        int right = left + canvas->TextWidth(shown.mid(accel, 1));
        DrawHLine(canvas, left, right, y + metrics.ascent() + metrics.underlinePos(), canvas->Font.Color);
    }
}

// --- TBaseControl ---

TBaseControl::TBaseControl(QWidget* parent) : TCustomControl(parent) {}

void TBaseControl::focusInEvent(QFocusEvent* event)
{
    TCustomControl::focusInEvent(event);
    FocusChange(true);
}

void TBaseControl::focusOutEvent(QFocusEvent* event)
{
    TCustomControl::focusOutEvent(event);
    FocusChange(false);
}

void TBaseControl::keyReleaseEvent(QKeyEvent* event)
{
    // A held key arrives as repeated press and release pairs. The repeated releases stop here, so
    // holding Space does not click a button again and again.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    TCustomControl::keyReleaseEvent(event);
}

// --- faces ---

namespace {

QImage TransparentCopy(TBitmap& image)
{
    // Needs a picture that is not empty, since the key may be read from its bottom row; both
    // callers test that first. The result is a copy, so the source keeps its colours.
    QImage copy = image.Image().convertToFormat(QImage::Format_ARGB32);
    TColor transparent = image.TransparentColor;
    // The class library's rule: without an explicit colour the bottom-left pixel is the transparent one.
    QRgb key = transparent == clDefault ? copy.pixel(0, copy.height() - 1) : ToQRgb(transparent);
    // Alpha is left out of the comparison, so a pixel is judged by its colour alone.
    key &= 0x00FFFFFF;
    for (int y = 0; y < copy.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == key)
                line[x] = 0;
    }
    return copy;
}

int ScreenDepth()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the full-colour drawing is chosen.
    return screen ? screen->depth() : 32;
}

} // namespace

// Works in place on 32-bit QRgb pixels, the format TransparentCopy makes. Fully clear pixels are
// skipped and the others keep their alpha, so the picture's outline stays.
void EmbossBitmap(QImage& image)
{
    TColor shadow = ColorToRGB(clBtnShadow);
    TColor highlight = ColorToRGB(clBtnHighlight);
    const unsigned char from[3] = {(unsigned char)GetRValue(shadow), (unsigned char)GetGValue(shadow),
                                   (unsigned char)GetBValue(shadow)};
    const unsigned char to[3] = {(unsigned char)GetRValue(highlight), (unsigned char)GetGValue(highlight),
                                 (unsigned char)GetBValue(highlight)};
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            unsigned char pixel[3] = {(unsigned char)qBlue(line[x]), (unsigned char)qGreen(line[x]),
                                      (unsigned char)qRed(line[x])};
            TintPixel(pixel, from, to, 511, 0, true);
            line[x] = qRgba(pixel[2], pixel[1], pixel[0], qAlpha(line[x]));
        }
    }
}

namespace {

// Draws face index of a w x h button with its left edge at left. copy is the picture with its transparent pixels
// cleared.
void DrawButtonFace(TCanvas* canvas, int left, int index, TBitmap& image, QImage copy, int w, int h,
                    const QString* text, bool deep)
{
    const int imageWidth = image.Width();
    const int imageHeight = image.Height();
    int top = (h - imageHeight) / 2;
    // Moves the picture up by half the text height so that both are centred as one block: in a
    // height of 40, a picture of 16 and text of 12 give 12 - 6 = 6, the text starts at 22 and ends
    // at 34, and 6 pixels stay free above and below.
    if (text)
        top -= image.Canvas()->TextHeight(CaptionShownText(*text)) / 2;

    const TRect faceRect{left, 0, left + w, h};
    // The gradient is for the normal and pressed faces at sufficient colour depth; the disabled
    // face is flat at any depth.
    if (!deep || index == 2) {
        FillSolidRect(canvas, &faceRect, clBtnFace);
    } else {
        TColor upper = ColorToRGB(clBtnHighlight);
        AverageColour(upper, ColorToRGB(clBtnFace));
        TColor lower = ColorToRGB(clBtnShadow);
        AverageColour(lower, ColorToRGB(clBtnFace));
        GradientY gradient(upper, lower);
        gradient.AddStop(clBtnFace, 16384);
        gradient.Draw(canvas, &faceRect);
    }

    // The caption's height was measured in this font above, so layout and drawing agree.
    canvas->Font = image.Canvas()->Font;
    int x = faceRect.Left + (w - imageWidth) / 2;
    int y = top;
    if (index == 0) {
        DrawBevel(canvas, &faceRect, 1, false);
    } else if (index == 1) {
        ++x;
        ++y;
        DrawBevel(canvas, &faceRect, -1, false);
    } else {
        TColor dim = ColorToRGB(clBtnText);
        AverageColour(dim, ColorToRGB(clBtnFace));
        // DrawCaptionText underlines in the font's colour, so the accelerator mark dims with the
        // text.
        canvas->Font.Color = dim;
        if (deep) {
            // copy came in by value, so the picture BuildButtonFaces passes for all three faces is
            // not changed by this one.
            EmbossBitmap(copy);
        } else {
            // Low colour depth: the picture's opaque pixels in the shadow colour.
            const QRgb shadow = ToQRgb(ColorToRGB(clBtnShadow));
            for (int py = 0; py < copy.height(); ++py) {
                QRgb* line = reinterpret_cast<QRgb*>(copy.scanLine(py));
                for (int px = 0; px < copy.width(); ++px)
                    if (qAlpha(line[px]) != 0)
                        line[px] = shadow | 0xFF000000u;
            }
        }
    }
    if (text) {
        QString shown = CaptionShownText(*text);
        int textLeft = faceRect.Left + (w - canvas->TextWidth(shown)) / 2 + (index == 1 ? 1 : 0);
        DrawCaptionText(canvas, textLeft, top + imageHeight, *text);
    }
    // Drawn after the caption, so the picture is on top where the two overlap.
    canvas->Draw(x, y, copy);
}

} // namespace

// Lays the faces side by side in the order normal, pressed, disabled: with w = 30 they start at 0,
// 30 and 60. An empty image leaves strip as it was. From 16 bits per pixel up, the gradient and
// the emboss are used.
void BuildButtonFaces(TBitmap& strip, TBitmap& image, int w, int h, const QString* text, int bitsPerPixel)
{
    if (image.Empty())
        return;
    strip.SetSize(3 * w, h);
    const QImage copy = TransparentCopy(image);
    for (int face = 0; face < 3; ++face)
        DrawButtonFace(strip.Canvas(), face * w, face, image, copy, w, h, text, bitsPerPixel >= 16);
    strip.Canvas()->Release();
}

// Draws one face alone, at left edge 0, by the same routine and with the same index meaning as the
// strip. An empty image leaves face untouched.
void BuildButtonFace(TBitmap& face, int index, TBitmap& image, int w, int h, const QString* text, int bitsPerPixel)
{
    if (image.Empty())
        return;
    face.SetSize(w, h);
    DrawButtonFace(face.Canvas(), 0, index, image, TransparentCopy(image), w, h, text, bitsPerPixel >= 16);
    face.Canvas()->Release();
}

// Returns false and leaves bitmap alone when there is no action, no icon or no pixmap. The result
// has no alpha: the icon lies on background. Paint passes the transparent colour here and sets it
// on the bitmap as well, so the uncovered parts can be cleared again.
bool ActionImageToBitmap(TBitmap& bitmap, TAction* action, TColor background, double ratio)
{
    if (!action)
        return false;
    QIcon icon = action->icon();
    if (icon.isNull())
        return false;
    QList<QSize> sizes = icon.availableSizes();
    // An icon may list no sizes, as one drawn from vectors can; 16 x 16 is then asked for.
    QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    QPixmap pixmap = icon.pixmap(size, ratio);
    if (pixmap.isNull())
        return false;
    QImage picture(DeviceEdge(size.width(), ratio), DeviceEdge(size.height(), ratio), QImage::Format_RGB32);
    picture.fill(ToQColor(background));
    {
        // In device pixels and without smoothing: a picture the icon has only for a lower density is enlarged and
        // stays sharp.
        QPainter p(&picture);
        const QSize shown = pixmap.deviceIndependentSize().toSize();
        p.drawPixmap(QRect(0, 0, DeviceEdge(shown.width(), ratio), DeviceEdge(shown.height(), ratio)), pixmap,
                     pixmap.rect());
    }
    // Set after the painting: a painter on an image that already has a ratio would scale the
    // coordinates, which are in device pixels here.
    picture.setDevicePixelRatio(ratio);
    bitmap.Assign(picture);
    return true;
}

// --- TBitton ---

TBitton::TBitton(QWidget* parent) : TBaseControl(parent)
{
    resize(30, 20);
    setFocusPolicy(Qt::NoFocus);
    // Remembered so that Paint can notice a change of the system's face colour.
    faceColour_ = ColorToRGB(clBtnFace);
}

TBitton::~TBitton()
{
    if (actionConnection_)
        disconnect(actionConnection_);
}

void TBitton::SetImage(const QImage& image)
{
    image_.Assign(image);
    image_.TransparentColor = transparentColour_;
    Reconstruct();
}

void TBitton::SetTransparentColour(TColor colour)
{
    transparentColour_ = colour;
    Reconstruct();
}

void TBitton::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // enabled_ is the button's own flag beside the widget's. Switching on also lifts a disabled
    // widget state, while switching off changes the flag alone.
    if (enabled && !isEnabled())
        setEnabled(true);
    // A press under way is dropped, so the coming mouse release does not click a disabled button.
    if (!enabled && tracking_) {
        tracking_ = false;
        pointerInside_ = false;
    }
    Invalidate();
}

void TBitton::SetTabStop(bool on)
{
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

void TBitton::SetAction(TAction* action)
{
    if (action == action_)
        return;
    // The old action is let go first, or its later changes would still call ActionChanged for the
    // new one.
    if (actionConnection_)
        disconnect(actionConnection_);
    action_ = action;
    if (action)
        actionConnection_ = connect(action, &QAction::changed, this, [this] { ActionChanged(); });
    ActionChanged();
}

void TBitton::ActionChanged()
{
    if (action_) {
        SetCaption(action_->text());
        setToolTip(action_->toolTip());
        SetEnabled(action_->isEnabled());
        Invalidate(); // the checked state shows as the pressed face
    }
    // The faces depend on the action only through a borrowed icon or a drawn caption. With its own
    // picture and no text shown, the button keeps them and the repaint above is enough.
    if (image_.Empty() || ShowText)
        Reconstruct();
}

void TBitton::Click()
{
    // A handler set on the button takes precedence; the action runs only when there is none.
    if (OnClick)
        RunCommand(OnClick);
    else if (action_)
        action_->Execute();
}

// Only drops the faces and asks for a repaint. Several changes in a row therefore cost one
// rebuild, in the next Paint.
void TBitton::Reconstruct()
{
    faces_.reset();
    faceColour_ = ColorToRGB(clBtnFace);
    Invalidate();
}

// Gives the index into faces_, in the order DrawButtonFace uses: 0 normal, 1 pressed, 2 disabled.
// Disabled is tested first, so a checked action on a disabled button shows face 2. A mouse press
// shows as pressed only while the pointer is inside.
int TBitton::FaceIndex() const
{
    // Disabled on its own or with the window it is in.
    if (!enabled_ || !isEnabled())
        return 2;
    // A checked action (a mode that is on, such as pause) keeps its button down.
    if ((tracking_ && pointerInside_) || keyHeld_ || (action_ && action_->isChecked()))
        return 1;
    return 0;
}

void TBitton::Paint()
{
    if (ColorToRGB(clBtnFace) != faceColour_)
        Reconstruct();
    if (!faces_) {
        // image_ is lent to the action's icon while the faces are built and emptied afterwards. An
        // empty image_ has to go on meaning "no picture of its own", since ActionChanged and the
        // next rebuild test it.
        bool fromAction = false;
        if (image_.Empty() && action_)
            fromAction = ActionImageToBitmap(image_, action_, transparentColour_, Ratio());
        image_.TransparentColor = transparentColour_;
        if (!image_.Empty()) {
            auto faces = std::make_unique<std::array<TBitmap, 3>>();
            QString caption = Caption();
            for (int i = 0; i < 3; ++i) {
                (*faces)[i].SetRatio(Ratio());
                BuildButtonFace((*faces)[i], i, image_, width(), height(), ShowText ? &caption : nullptr,
                                ScreenDepth());
            }
            faces_ = std::move(faces);
        }
        if (fromAction)
            image_.Assign(QImage()); // the faces keep the action's picture; a later action change brings a new one
    }
    // With neither a picture nor an icon there are no faces, and nothing is painted.
    if (!faces_)
        return;
    Canvas()->CopyRect(ClientRect(), (*faces_)[FaceIndex()].Image(), TRect{0, 0, width(), height()});
    if (FocusAllowed && enabled_ && hasFocus()) {
        TRect r = ClientRect();
        InflateRectBy(r, -1, -1);
        Canvas()->DrawFocusRect(r);
    }
}

void TBitton::Resize()
{
    Reconstruct();
}

void TBitton::RatioChange()
{
    // An action's picture is taken again at the new ratio with the faces.
    faces_.reset();
}

void TBitton::changeEvent(QEvent* event)
{
    // FaceIndex also asks the widget's state, so a change that comes from the parent needs a
    // repaint too.
    if (event->type() == QEvent::EnabledChange)
        Invalidate();
    TBaseControl::changeEvent(event);
}

void TBitton::MouseDown(TMouseButton button, TShiftState, int, int)
{
    if (button != mbLeft || tracking_ || !enabled_)
        return;
    // The mouse takes over from a held Space, so releasing that key later does not give a second
    // click.
    keyHeld_ = false;
    tracking_ = true;
    pointerInside_ = true;
    if (FocusAllowed)
        setFocus(Qt::MouseFocusReason);
    Invalidate();
}

void TBitton::MouseMove(TShiftState, int x, int y)
{
    if (!tracking_)
        return;
    // Dragging off the button raises it and dragging back presses it again, with a repaint only
    // when the side changes.
    bool inside = ClientRect().Contains(x, y);
    if (inside != pointerInside_) {
        pointerInside_ = inside;
        Invalidate();
    }
}

void TBitton::MouseUp(TMouseButton, TShiftState, int, int)
{
    if (!tracking_)
        return;
    // The press state is cleared before Click, so the command runs with the button already
    // released, and no member is touched after it. A release outside ends the press without a
    // click.
    tracking_ = false;
    if (pointerInside_) {
        pointerInside_ = false;
        Invalidate();
        Click();
    }
}

void TBitton::KeyDown(int& key, TShiftState)
{
    // One press at a time: Space is ignored while the mouse holds the button or the key is already
    // down. A key that is used is set to 0; others are left as they are.
    if (!FocusAllowed || !enabled_ || keyHeld_ || tracking_)
        return;
    if (key == Qt::Key_Space) {
        keyHeld_ = true;
        Invalidate();
        key = 0;
    }
}

void TBitton::KeyUp(int& key, TShiftState)
{
    if (!FocusAllowed || !enabled_)
        return;
    // Space clicks only if its press was taken here, not when it went down in another control.
    // Otherwise the release of the caption's marked letter clicks: with "&Save" that is S. While
    // Space is held the letters do nothing.
    if (key == Qt::Key_Space && keyHeld_) {
        keyHeld_ = false;
        Invalidate();
        key = 0;
        Click();
    } else if (!keyHeld_ && IsCaptionAccelerator(Caption(), key)) {
        key = 0;
        Click();
    }
}

void TBitton::FocusChange(bool gained)
{
    // Losing the focus cancels a press by mouse or key, so a release that still arrives does not
    // click.
    if (!gained && (tracking_ || keyHeld_)) {
        tracking_ = false;
        keyHeld_ = false;
        pointerInside_ = false;
    }
    Invalidate();
}

// --- THelpButton ---

THelpButton::THelpButton(QWidget* parent, const QString& caption) : TButton(parent, caption) {}

void THelpButton::Click()
{
    // The help opens before the button's ordinary click is handled; without a key only the latter
    // happens.
    if (!helpKey_.empty())
        HelpJump(helpKey_);
    TButton::Click();
}

// --- TRadio, TCheck ---

TRadio::TRadio(QWidget* parent, const QString& caption) : QRadioButton(caption, parent)
{
    setFont(DefaultFont());
}

// Keeps the variable's address, so the variable must live until the last Transfer. The button is
// checked only on a match: with the variable at 2, of buttons for 1, 2 and 3 the second is
// checked.
void TRadio::Connect(int& variable, int value)
{
    variable_ = &variable;
    value_ = value;
    if (variable == value)
        setChecked(true);
}

void TRadio::Transfer()
{
    // Only the checked button writes, so the buttons of a group can transfer in any order without
    // overwriting the choice.
    if (variable_ && isChecked())
        *variable_ = value_;
}

TCheck::TCheck(QWidget* parent, const QString& caption) : QCheckBox(caption, parent)
{
    setFont(DefaultFont());
}

void TCheck::Connect(bool& variable)
{
    // The address is kept for Transfer, so the variable must outlive that call. Until then the
    // user's changes stay in the box.
    variable_ = &variable;
    setChecked(variable);
}

void TCheck::Transfer()
{
    if (variable_)
        *variable_ = isChecked();
}

// --- TAutoHint ---

TAutoHint::TAutoHint(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint)
{
    // Showing the hint must not take activation from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(DefaultFont());
}

TAutoHint::~TAutoHint() = default;

TRect TAutoHint::CalcHintRect(int maxWidth, const QString& text) const
{
    // The height of 0 is no limit: the wrapped text's rectangle grows downwards as needed. The
    // extra 6 and 2 pixels are the margin, so text of 100 x 15 gives a hint of 106 x 17.
    QFontMetrics metrics(font());
    QRect r = metrics.boundingRect(QRect(0, 0, maxWidth, 0), Qt::AlignLeft | Qt::TextWordWrap, text);
    return TRect{0, 0, r.width() + 6, r.height() + 2};
}

void TAutoHint::ActivateHint(const TRect& r, const QString& text)
{
    text_ = text;
    setGeometry(r.Left, r.Top, r.Width(), r.Height());
    show();
    // show() does nothing for a hint that is already visible, so new text at the same place and
    // size needs its own repaint.
    update();
}

void TAutoHint::ReleaseHint()
{
    hide();
}

void TAutoHint::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(clInfoBk));
    p.setFont(font());
    p.setPen(ToQColor(clInfoText));
    // Starting at 2, 1 uses part of the margin from CalcHintRect and leaves 4 pixels on the right
    // and 1 below. The wrapping width is thus a little more than the measured text.
    p.drawText(rect().adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

// --- TLink ---

TLink::TLink(QWidget* parent) : TBaseControl(parent)
{
    resize(50, 17);
    setFocusPolicy(Qt::NoFocus);
    // It has no background of its own: what it stands on (a dialog's face, a tab page) shows through.
    SetSeeThrough(true);
}

namespace {

void DrawFocusDots(TCanvas* canvas, const TRect& r)
{
    // The dotted frame of a focus rectangle, in black as it inverts a light face: the surface is clear there, with
    // nothing of its own beneath to invert.
    for (int x = r.Left; x < r.Right; x += 2) {
        canvas->SetPixel(x, r.Top, clBlack);
        canvas->SetPixel(x, r.Bottom - 1, clBlack);
    }
    // The corner dot belongs to the top row, so the sides go on two pixels below it. Right and
    // Bottom lie just outside the frame, hence the - 1.
    for (int y = r.Top + 2; y < r.Bottom - 1; y += 2) {
        canvas->SetPixel(r.Left, y, clBlack);
        canvas->SetPixel(r.Right - 1, y, clBlack);
    }
}

} // namespace

// Switches the hand cursor and the Tab stop together with the look, so a plain text is not a stop
// on the way through a dialog.
void TLink::SetLinked(bool linked)
{
    if (linked == linked_)
        return;
    linked_ = linked;
    if (linked) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    } else {
        unsetCursor();
        setFocusPolicy(Qt::NoFocus);
    }
    Invalidate();
}

void TLink::SetAlignment(TAlignment alignment)
{
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    Invalidate();
}

void TLink::SetLinkText(const QString& text)
{
    SetCaption(text);
    Invalidate();
}

void TLink::SetEnabled(bool enabled)
{
    // Unlike TBitton, a link has no flag of its own; the widget's state is the one its painting
    // and key handling ask.
    setEnabled(enabled);
    Invalidate();
}

void TLink::Click()
{
    if (OnClick)
        RunCommand(OnClick);
}

void TLink::Paint()
{
    TCanvas* canvas = Canvas();
    // The style is set before measuring, so the extent belongs to the font that is drawn; it is
    // put back at the end.
    canvas->Font.Style = linked_ && isEnabled() ? fsUnderline : 0;
    const QString shown = CaptionShownText(Caption());
    const TSize extent = canvas->TextExtent(shown);
    int x = 0;
    if (alignment_ == taRightJustify)
        x = width() - extent.cx;
    else if (alignment_ == taCenter)
        x = (width() - extent.cx) / 2;
    // The text is centred vertically whatever the alignment. Across, a text 30 wide in a control
    // of 50 starts at 0, 20 or 10 for left, right or centre.
    const int y = (height() - extent.cy) / 2;

    if (isEnabled() && hasFocus())
        DrawFocusDots(canvas, TRect{x, y, x + extent.cx, y + extent.cy});
    if (!isEnabled()) {
        // A disabled text is drawn twice, light and one pixel lower right, then dark on top, which
        // looks engraved. The order matters, as the dark text must cover the light one.
        canvas->Font.Color = clBtnHighlight;
        DrawCaptionText(canvas, x + 1, y + 1, Caption());
        canvas->Font.Color = clBtnShadow;
        DrawCaptionText(canvas, x, y, Caption());
    } else {
        canvas->Font.Color = linked_ ? clBlue : clWindowText;
        DrawCaptionText(canvas, x, y, Caption());
    }
    canvas->Font.Style = 0;
}

void TLink::Resize()
{
    Invalidate();
}

void TLink::MouseDown(TMouseButton button, TShiftState, int, int)
{
    if (button == mbLeft)
        mouseDown_ = true;
}

void TLink::MouseUp(TMouseButton button, TShiftState, int x, int y)
{
    if (button != mbLeft || !mouseDown_)
        return;
    // Cleared before the position is tested, so a release outside also ends the press. A click
    // needs both the press and the release on the link.
    mouseDown_ = false;
    if (ClientRect().Contains(x, y))
        Click();
}

void TLink::KeyDown(int& key, TShiftState)
{
    if (key == Qt::Key_Space && isEnabled()) {
        pressed_ = true;
        key = 0;
    }
}

void TLink::KeyUp(int& key, TShiftState)
{
    // The release counts only after a press taken in KeyDown, so a Space that went down before the
    // focus came here does nothing.
    if (key == Qt::Key_Space && pressed_ && isEnabled()) {
        pressed_ = false;
        key = 0;
        Click();
    }
}

void TLink::FocusChange(bool gained)
{
    // Forgets a held Space, so its release after the focus has left and come back is no click.
    if (!gained)
        pressed_ = false;
    Invalidate();
}

void TLink::changeEvent(QEvent* event)
{
    // Enabled or disabled with its parent too (a frame whose option goes off): the text is drawn again to match.
    if (event->type() == QEvent::EnabledChange)
        Invalidate();
    TBaseControl::changeEvent(event);
}
