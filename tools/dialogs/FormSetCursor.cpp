#include "tools/dialogs/FormSetCursor.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"

#include <QLabel>

TSetCursorForm::TSetCursorForm(QWidget* owner) : THDog(owner)
{
    setObjectName(QStringLiteral("SetCursorForm"));
    setWindowTitle(QStringLiteral("设置光标位置"));
    SetClientSize(300, 76);
    ButtonHelp->SetHelpKey("SetCursor.html");
    auto* prompt = new QLabel(QStringLiteral("时间(&T)："), this);
    prompt->setGeometry(8, 12, 70, 17);
    Time = new TTimeBox(this);
    Time->setObjectName(QStringLiteral("Time"));
    Time->setGeometry(82, 8, 210, 21);
    Time->setEditable(true);
    Time->SpaceTerminator = true;
    Time->SetMin(0);
    Time->SetMax(1e9);
    Time->SetDecimal(-5); // five decimals (a positive count would be frames per second)
    Time->SetLabel("时间");
    prompt->setBuddy(Time);
    // A time is typed at once; the focus would otherwise start on OK.
    Time->setFocus();
}
