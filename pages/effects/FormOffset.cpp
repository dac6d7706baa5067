/*
 * Edits a constant offset for each channel and can fill both in from a scan of the selection.
 * MakeRow builds a linked prompt, fader, ruler and number field for one side, and the constructor
 * copies the pointers into the form's members. The number fields are what counts: Change reads
 * them into the effect and Fill writes the effect's values back. A successful scan runs Fill and
 * then Change.
 */
#include "pages/effects/FormOffset.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/NumEdit.h"
#include "platform/ui/Idle.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// Carries the pointers out of MakeRow. The widgets belong to the form given as their parent, so a
// Row can be copied and dropped freely.
struct Row {
    QLabel* label;
    TFader* fader;
    TDogAxis* axis;
    TNumEdit* field;
};

// One channel's row: prompt, fader over -1..1 with its ruler under it, and the number field the fader mirrors.
Row MakeRow(QWidget* form, const char* prompt, int y, bool enabled)
{
    Row row;
    row.label = new QLabel(QString::fromUtf8(prompt), form);
    row.label->setGeometry(4, y + 1, 30, 17);
    row.label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row.field = new TNumEdit(form);
    row.field->setGeometry(318, y, 82, 21);
    row.field->SetMin(-1);
    row.field->SetMax(1);
    row.field->SetDecimal(7);
    row.field->setMaxLength(10);
    // The label is the prompt up to its full-width colon, so "左：" gives "左". The position counts
    // UTF-8 bytes, 3 in this case, which substr expects; a prompt without the colon would be taken
    // whole.
    row.field->SetLabel(std::string(prompt).substr(0, std::string(prompt).find("：")));
    row.fader = new TFader(form);
    row.fader->setGeometry(38, y, 274, 16);
    row.fader->SetMin(-1);
    row.fader->SetMax(1);
    row.fader->SetLine(0.001);
    row.fader->SetPage(0.01);
    row.fader->ShowHint = true;
    // Fader and field are linked in both directions, and the ruler follows the fader.
    row.fader->SetAssociate(row.field);
    row.field->SetBuddy(row.fader);
    row.axis = new TDogAxis(form);
    row.axis->setGeometry(38, y + 16, 274, 16);
    row.axis->SetMin(-1);
    row.axis->SetMax(1);
    row.axis->SetAssociate(row.fader);
    row.field->SetValue(0);
    row.label->setEnabled(enabled);
    row.field->setEnabled(enabled);
    row.fader->SetEnabled(enabled);
    return row;
}

} // namespace

TOffsetForm::TOffsetForm(OffsetEffect& offsetEffect, QWidget* owner) : TFormEffectPage(owner), effect(offsetEffect)
{
    setWindowTitle(QString::fromUtf8("偏移"));
    SetClientSize(406, 110);

    const Row left = MakeRow(this, "左：", 6, effect.processLeft != 0);
    LeftLabel = left.label, LeftFader = left.fader, LeftAxis = left.axis, Left = left.field;
    const Row right = MakeRow(this, "右：", 44, effect.processRight != 0);
    RightLabel = right.label, RightFader = right.fader, RightAxis = right.axis, Right = right.field;
    // The handlers are set only after both rows exist, because Change reads both fields whichever
    // one was edited.
    Left->OnChange = [this] { Change(); };
    Right->OnChange = [this] { Change(); };

    ScanAction = new TAction(this);
    ScanAction->setText(QStringLiteral("Scan offset"));
    ScanAction->setToolTip(QString::fromUtf8("扫描选定部分获得其反转偏移量"));
    ScanAction->OnExecute = [this](TAction*) { ScanExecute(); };
    ScanAction->OnUpdate = [this](TAction*) { ScanUpdate(); };
    Scan = new TButton(this, QString::fromUtf8("扫描偏移"));
    Scan->setGeometry(318, 82, 82, 23);
    Scan->setToolTip(ScanAction->toolTip());
    Scan->OnClick = [this] { ScanAction->Execute(); };
    // The button isn't tied to the action by itself; the action's changed signal copies the
    // enabled state over. The connection stands before the first ScanUpdate so that its result
    // reaches the button.
    connect(ScanAction, &QAction::changed, Scan, [this] { Scan->setEnabled(ScanAction->isEnabled()); });
    ScanUpdate();
    Fill();
}

void TOffsetForm::Change()
{
    effect.SetOffsets(Left->GetLimitedValue(), Right->GetLimitedValue());
}

bool TOffsetForm::ValidateSettings()
{
    Change();
    return true;
}

void TOffsetForm::Fill()
{
    Left->SetValue(effect.LeftOffset());
    Right->SetValue(effect.RightOffset());
}

void TOffsetForm::ScanExecute()
{
    // A scan that fails or isn't carried out leaves the fields and the offsets taken from them as
    // they were.
    if (!effect.Scan())
        return;
    // The fields show the scanned offsets, and the effect takes them as the fields hold them.
    Fill();
    Change();
}

void TOffsetForm::ScanUpdate()
{
    ScanAction->setEnabled(effect.CanScan());
}
