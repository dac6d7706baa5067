// The flat button of the main window's tool bars: an action's icon (and, with the text flag, its short caption
// under it) on a gradient face, three faces cached (up, pressed, disabled) and drawn again when the action, a flag
// or the system's button face changes. It shows the disabled face while its action is disabled and while the button
// is (its bar or window taking no clicks), so it looks as it acts. A press executes the action only when it is
// released inside the button.
//
// Main thread only.
#pragma once

#include "platform/ui/CustomControl.h"
#include "platform/ui/Idle.h"

#include <QImage>
#include <QPointer>
#include <array>
#include <functional>

class TSlickButton : public TCustomControl {
    Q_OBJECT
public:
    explicit TSlickButton(QWidget* owner);

    TAction* Action() const { return action_; }
    void SetAction(TAction* action);
    bool Gray() const { return gray_; }
    void SetGray(bool on);
    bool TextShown() const { return text_; }
    void SetText(bool on);
    // The width the caption needs under the icon (with room for the pressed face's shift); 0 without text.
    int CaptionWidth() const;
    // 0 up, 1 pressed.
    int State() const { return state_; }
    // The context menu asked for at a screen point; the button shows nothing of its own.
    std::function<void(const QPoint& screenPoint)> OnContextPopup;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void Resize() override;
    void RatioChange() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Takes the icon and caption of the action and draws the faces anew.
    void ActionChange();
    // The action's icon at the surface's ratio.
    void TakeIcon();
    void DrawFaces();
    QImage DrawFace(int face) const;
    void SetState(int state);

    QPointer<TAction> action_;
    QMetaObject::Connection changed_;
    QImage icon_; // at the surface's ratio
    QString caption_;
    std::array<QImage, 3> faces_;
    TColor faceColour_ = 0;
    int state_ = 0;
    bool tracking_ = false;
    bool gray_ = false;
    bool text_ = false;
};
