// The small controls the dialogs and tool windows are built from: the base of the self-drawn controls,
// a picture push button with three cached faces, a help button, bound radio buttons and check boxes,
// the value hint window of the faders and a text control that can act as a hyperlink.
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"
#include "platform/ui/Types.h"

#include <QCheckBox>
#include <QPointer>
#include <QRadioButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A caption as it shows: "&&" stands for "&", a single "&" marks the next character as the accelerator
// (underlined, and the key that clicks the control). accelerator receives the index of that character in
// the shown text, or -1.
QString CaptionShownText(const QString& caption, int* accelerator = nullptr);
// Whether a Qt key code is the accelerator character of caption (letters compare without case).
bool IsCaptionAccelerator(const QString& caption, int key);
// Draws a caption with the canvas font at (x, y) (top-left of the text cell) with a clear brush,
// underlining the accelerator character.
void DrawCaptionText(TCanvas* canvas, int x, int y, const QString& caption);

// The self-drawn controls' base: the focus arriving and leaving becomes one virtual call.
class TBaseControl : public TCustomControl {
    Q_OBJECT
public:
    explicit TBaseControl(QWidget* parent = nullptr);

protected:
    virtual void FocusChange(bool gained) {}

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A held key repeats as release-and-press pairs here; the controls see only the repeated presses and
    // one release at the end, so holding the space bar does not click over and over.
    void keyReleaseEvent(QKeyEvent* event) override;
};

// Builds the three faces of a picture button side by side into strip (3w x h, at the strip's ratio): normal,
// pressed and disabled. Nothing is built when image is empty. text, when given, is drawn under the picture.
// bitsPerPixel is the screen's colour depth; below 16 the faces are flat.
void BuildButtonFaces(TBitmap& strip, TBitmap& image, int w, int h, const QString* text, int bitsPerPixel);
// Builds one of those faces (0 normal, 1 pressed, 2 disabled) alone into face (w x h, at the face's ratio): at a
// fractional ratio a face of its own lies on the device grid as the control does, where one in a strip may not.
void BuildButtonFace(TBitmap& face, int index, TBitmap& image, int w, int h, const QString* text, int bitsPerPixel);
// Recolours every pixel of an image with alpha (the transparent ones have none) from the button shadow
// toward the button highlight by its brightness: the look of a disabled picture.
void EmbossBitmap(QImage& image);
// Fills bitmap with the action's icon on background, taken at ratio (device pixels a point) where the icon has a
// picture for it and enlarged without smoothing where it has not; false when the action has no icon.
bool ActionImageToBitmap(TBitmap& bitmap, TAction* action, TColor background, double ratio = 1);

// A push button showing a picture (and optionally its caption under it) on three cached faces.
class TBitton : public TBaseControl {
    Q_OBJECT
public:
    explicit TBitton(QWidget* parent = nullptr);
    ~TBitton() override;

    TBitmap* GetImage() { return &image_; }
    // Copies image; its transparent colour becomes TransparentColour.
    void SetImage(const QImage& image);
    TColor GetTransparentColour() const { return transparentColour_; }
    void SetTransparentColour(TColor colour);

    bool ShowText = false;
    bool FocusAllowed = false;
    bool GetEnabled() const { return enabled_; }
    // The control's own enabled state: the window stays enabled, the control ignores input and shows its
    // disabled face.
    void SetEnabled(bool enabled);
    void SetTabStop(bool on);

    TAction* Action() const { return action_; }
    // Links an action: its caption, hint and enabled state follow the action, a click without an OnClick
    // executes it, and an empty Image takes the action's icon.
    void SetAction(TAction* action);

    std::function<void()> OnClick;
    virtual void Click();

    // Forgets the cached faces; the next paint builds them again.
    void Reconstruct();

    // The face shown now: 0 normal, 1 pressed (also while the linked action is checked), 2 disabled (on its own or
    // with its window or panel).
    int FaceIndex() const;
    bool HasFaces() const { return faces_ != nullptr; }

protected:
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void KeyDown(int& key, TShiftState shift) override;
    void KeyUp(int& key, TShiftState shift) override;
    void FocusChange(bool gained) override;
    void changeEvent(QEvent* event) override;
    void RatioChange() override;

private:
    void ActionChanged();

    bool tracking_ = false;
    bool keyHeld_ = false;
    bool pointerInside_ = false;
    bool enabled_ = true;
    TBitmap image_;
    std::unique_ptr<std::array<TBitmap, 3>> faces_; // at the surface's ratio
    TColor faceColour_ = 0;
    TColor transparentColour_ = clDefault;
    QPointer<TAction> action_;
    QMetaObject::Connection actionConnection_;
};

// A standard button that opens a help topic before its OnClick.
class THelpButton : public TButton {
    Q_OBJECT
public:
    explicit THelpButton(QWidget* parent = nullptr, const QString& caption = {});

    const std::string& HelpKey() const { return helpKey_; }
    void SetHelpKey(const std::string& topic) { helpKey_ = topic; }
    void Click() override;

private:
    std::string helpKey_;
};

// A radio button bound to an int: checked when the int holds its value, writes the value back on Transfer.
class TRadio : public QRadioButton {
    Q_OBJECT
public:
    explicit TRadio(QWidget* parent = nullptr, const QString& caption = {});

    void Connect(int& variable, int value);
    // The bound variable receives the value when this button is checked; an unchecked one leaves it alone.
    void Transfer();

private:
    int* variable_ = nullptr;
    int value_ = 0;
};

// A check box bound to a bool.
class TCheck : public QCheckBox {
    Q_OBJECT
public:
    explicit TCheck(QWidget* parent = nullptr, const QString& caption = {});

    void Connect(bool& variable);
    void Transfer();

private:
    bool* variable_ = nullptr;
};

// The small hint window beside a moving fader: info colours, no frame, an optional timer that hides it.
class TAutoHint : public QWidget {
    Q_OBJECT
public:
    explicit TAutoHint(QWidget* owner = nullptr);
    ~TAutoHint() override;

    // The size the text needs (at most maxWidth wide, wrapped), as a rectangle at (0, 0).
    TRect CalcHintRect(int maxWidth, const QString& text) const;
    // Shows text in the screen rectangle r.
    void ActivateHint(const TRect& r, const QString& text);
    void ReleaseHint();
    const QString& Text() const { return text_; }

    std::unique_ptr<QTimer> Timer;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A caption that can look and act like a hyperlink.
class TLink : public TBaseControl {
    Q_OBJECT
public:
    explicit TLink(QWidget* parent = nullptr);

    bool Linked() const { return linked_; }
    // Linked: hand cursor and a tab stop; otherwise the default cursor and none.
    void SetLinked(bool linked);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    const QString& Text() const { return Caption(); }
    void SetLinkText(const QString& text);
    void SetEnabled(bool enabled);

    std::function<void()> OnClick;
    virtual void Click();

protected:
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void KeyDown(int& key, TShiftState shift) override;
    void KeyUp(int& key, TShiftState shift) override;
    void FocusChange(bool gained) override;
    void changeEvent(QEvent* event) override;

private:
    bool linked_ = false;
    bool pressed_ = false;
    bool mouseDown_ = false;
    TAlignment alignment_ = taLeftJustify;
};
