/*
 * Builds a 236 by 166 dialog whose two buttons sit side by side near the bottom and carry the
 * modal results mrOk and mrCancel; as children of the form they are deleted with it.
 */
#include "components/Dog.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"

TDog::TDog(QWidget* owner) : TValidForm(owner)
{
    SetClientSize(236, 166);
    Position = poMainFormCenter;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(clBtnFace));
    setPalette(palette);
    setFont(DefaultFont());

    ButtonOk = new TButton(this, QStringLiteral("确定"));
    ButtonOk->setGeometry(10, 128, 75, 25);
    ButtonOk->setDefault(true);
    ButtonOk->SetModalResult(mrOk);

    ButtonCancel = new TButton(this, QStringLiteral("取消"));
    ButtonCancel->setGeometry(90, 128, 75, 25);
    ButtonCancel->SetCancel(true);
    ButtonCancel->SetModalResult(mrCancel);
}
