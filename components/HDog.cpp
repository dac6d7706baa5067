#include "components/HDog.h"

#include "components/Bitton.h"

#include <QResizeEvent>
#include <QShowEvent>

THDog::THDog(QWidget* owner) : TDog(owner)
{
    SetClientSize(278, 124);
    anchoredSize = size();
    ButtonOk->setGeometry(33, 94, 75, 25);
    ButtonCancel->setGeometry(113, 94, 75, 25);
    ButtonHelp = new THelpButton(this, QStringLiteral("帮助"));
    ButtonHelp->setGeometry(193, 94, 75, 25);
}

void THDog::SetClientSize(int width, int height)
{
    TDog::SetClientSize(width, height);
    FollowSize();
}

void THDog::FollowSize()
{
    if (!ButtonHelp)
        return;
    QSize delta = size() - anchoredSize;
    anchoredSize = size();
    if (delta.isNull())
        return;
    for (QWidget* b :
         {static_cast<QWidget*>(ButtonOk), static_cast<QWidget*>(ButtonCancel), static_cast<QWidget*>(ButtonHelp)})
        b->move(b->pos() + QPoint(delta.width(), delta.height()));
}

void THDog::resizeEvent(QResizeEvent* event)
{
    TDog::resizeEvent(event);
    FollowSize();
}

void THDog::showEvent(QShowEvent* event)
{
    // A dialog border: the user does not resize it.
    setFixedSize(size());
    TDog::showEvent(event);
}
