/*
 * Builds a fixed strip with a play and a stop button, each driven by an action that carries its
 * caption, hint and shortcut key. The actions are made first because each button is handed its
 * action while it is built.
 */
#include "components/FramePreview.h"

#include "components/Bitton.h"
#include "platform/ui/Idle.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

namespace {

// A play triangle or a stop square on the transparent colour.
QImage Picture(bool play)
{
    // RGB32 stores no alpha, so a magenta background has to mark the empty pixels.
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(play ? QColor(0, 128, 0) : QColor(0, 0, 0));
    if (play)
        painter.drawPolygon(QPolygon({QPoint(2, 0), QPoint(9, 5), QPoint(2, 9)}));
    else
        painter.drawRect(1, 1, 8, 8);
    return image;
}

TAction* MakeAction(QWidget* owner, const char* caption, const char* hint, Qt::Key key)
{
    auto* action = new TAction(owner);
    action->Category = QString::fromUtf8(caption);
    action->setText(QString::fromUtf8(caption));
    action->setToolTip(QString::fromUtf8(hint));
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WindowShortcut);
    // Qt answers a shortcut only once its action belongs to a widget; setting the key alone is not
    // enough.
    owner->addAction(action);
    return action;
}

TBitton* MakeButton(QWidget* owner, int x, TAction* action, bool play)
{
    auto* button = new TBitton(owner);
    button->setGeometry(x, 0, 28, 18);
    button->SetImage(Picture(play));
    button->SetAction(action);
    button->FocusAllowed = true;
    button->SetTabStop(true);
    return button;
}

} // namespace

TPreviewFrame::TPreviewFrame(QWidget* owner) : QWidget(owner)
{
    // As large as its two buttons: the frame takes no room, and no clicks, beside them.
    resize(63, 18);
    setFocusPolicy(Qt::NoFocus);
    PreviewAction = MakeAction(this, "试听", "试听当前设置", Qt::Key_F4);
    StopAction = MakeAction(this, "停止", "停止试听", Qt::Key_F8);
    PreviewPlay = MakeButton(this, 0, PreviewAction, true);
    // The second button ends at 35 + 28 = 63, the frame's width, which leaves a gap of 7 after the
    // first.
    PreviewStop = MakeButton(this, 35, StopAction, false);
}
