// The control window's faders (a part of TControlView): the speed and balance popups, which check the item of the
// fader's position and move the fader to the item chosen, and the wheel that focuses the fader under it.
#include "components/Fader.h"
#include "playback/DevicePlay.h"
#include "shell/control/ControlView.h"

#include <QAction>
#include <QEvent>

void TControlView::SpeedPopupSetup()
{
    const int tag = static_cast<int>(SpeedBar->Position() * 100.0);
    QAction* match = nullptr;
    for (QAction* item : SpeedPopupItems)
        if (!match && item->property("tag").toInt() == tag)
            match = item;
    for (QAction* item : SpeedPopupItems)
        item->setChecked(item == match);
}

void TControlView::SpeedPopupClick(int tag)
{
    SpeedBar->MovePosition(tag / 100.0);
    playDevice_->SetSpeed(static_cast<int>(SpeedThousandths(SpeedBar->Position())));
}

void TControlView::BalancePopupSetup()
{
    const double position = BalanceBar->Position();
    for (QAction* item : BalancePopupItems)
        item->setChecked(item->property("tag").toInt() == position);
}

void TControlView::BalancePopupClick(int tag)
{
    BalanceBar->MovePosition(tag);
    playDevice_->SetBalance(BalanceBar->Position() / 100.0);
}

bool TControlView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && (watched == VolumeBar || watched == BalanceBar || watched == SpeedBar))
        static_cast<QWidget*>(watched)->setFocus(Qt::MouseFocusReason);
    return QWidget::eventFilter(watched, event);
}
