/*
 * Lays out a dialog with OK, Cancel and Help at the bottom right and keeps them there when its
 * size changes. FollowSize moves the buttons by the difference from anchoredSize, the size they
 * were last placed for. Showing the dialog fixes its size and clears the buttons from the size
 * grip.
 */
#include "components/HDog.h"

#include "components/Bitton.h"

#include <QAbstractButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSizeGrip>

#include <algorithm>
#include <vector>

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
    // Recorded before moving, so when SetClientSize and resizeEvent both report one change, the
    // second call finds no difference and the buttons move once.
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
    ClearSizeGrip();
    TDog::showEvent(event);
}

void THDog::ClearSizeGrip()
{
    constexpr int kGap = 2;
    const auto* grip = findChild<QSizeGrip*>(QString(), Qt::FindDirectChildrenOnly);
    if (!ButtonHelp || !isSizeGripEnabled() || !grip)
        return;
    const QSize corner = grip->sizeHint();
    const QRect help = ButtonHelp->geometry();
    // How far Help, plus the gap, reaches into the grip's columns. At width 278 with a grip 13
    // wide, 193 + 75 + 2 - 265 = 5.
    const int lack = help.x() + help.width() + kGap - (width() - corner.width());
    if (lack <= 0 || help.y() + help.height() <= height() - corner.height())
        return;
    std::vector<QWidget*> row;
    int left = help.x();
    for (auto* button : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (button->isVisibleTo(this) && button->y() == help.y()) {
            row.push_back(button);
            left = std::min(left, button->x());
        }
    // The whole row moves together to keep its spacing, but the leftmost button stops 2 pixels
    // from the edge.
    const int shift = std::min(lack, left - kGap);
    for (QWidget* button : row)
        button->move(button->x() - std::max(shift, 0), button->y());
}
