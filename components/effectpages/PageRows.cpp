/*
 * Builds and configures the rows in which a fader, a ruler and a number box show one value. Make
 * creates the controls, places them by pixel arithmetic and links them; the range and steps are
 * set afterwards, before the row is of use. VolumeRow does the same configuring for a ready-made
 * frame.
 */
#include "components/effectpages/PageRows.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"

#include <QLabel>
#include <QLineEdit>

TBoxRow TBoxRow::Make(QWidget* parent, const char* prompt, const QRect& where, int promptWidth, int boxWidth)
{
    TBoxRow row;
    row.Prompt = new QLabel(QString::fromUtf8(prompt), parent);
    row.Prompt->setGeometry(where.x(), where.y() + 2, promptWidth, 17);
    row.Prompt->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The 10 is a gap of 5 on each side of the fader. With where 300 wide, a prompt of 80 and a
    // box of 60, the fader gets 150 and the box ends at 85 + 150 + 5 + 60 = 300, the right edge.
    // So where must be wider than prompt, box and gaps together.
    const int faderWidth = where.width() - promptWidth - boxWidth - 10;
    row.Fader = new TFader(parent);
    row.Fader->setGeometry(where.x() + promptWidth + 5, where.y() + 2, faderWidth, 16);
    row.Fader->SetStripe(true);
    row.Axis = new TDogAxis(parent);
    row.Axis->setGeometry(row.Fader->x(), where.y() + 18, faderWidth, 16);
    row.Box = new TNumBox(parent);
    row.Box->setGeometry(row.Fader->x() + faderWidth + 5, where.y() + 1, boxWidth, 21);
    row.Box->SetLabel(FieldLabelOfCaption(prompt));
    // Box and fader are each told of the other, while the ruler knows only the fader.
    row.Box->SetBuddy(row.Fader);
    row.Fader->SetAssociate(row.Box);
    row.Axis->SetAssociate(row.Fader);
    row.Axis->SetBorder(22);
    row.Prompt->setBuddy(row.Box);
    return row;
}

void TBoxRow::SetRange(double min, double max, int decimals, std::initializer_list<const char*> items)
{
    // Emptied first, so a repeated call replaces the list and does not extend it.
    Box->clear();
    for (const char* item : items)
        Box->addItem(QString::fromLatin1(item));
    Box->SetMin(min);
    Box->SetMax(max);
    Box->SetDecimal(decimals);
    Fader->SetMin(min);
    Fader->SetMax(max);
    Axis->SetMin(min);
    Axis->SetMax(max);
}

void TBoxRow::SetSteps(double line, double page)
{
    Box->LineChange = line;
    Box->PageChange = page;
    Fader->SetLine(line);
    Fader->SetPage(page);
}

void TBoxRow::SetEnabled(bool enabled)
{
    Prompt->setEnabled(enabled);
    Box->setEnabled(enabled);
    Fader->SetEnabled(enabled);
}

TVolumeFrame* VolumeRow(QWidget* parent, int x, int y, double minDb, double maxDb, const char* label,
                        std::initializer_list<const char*> items)
{
    auto* frame = new TVolumeFrame(parent);
    frame->move(x, y);
    if (label)
        frame->VolumeLabel->setText(QString::fromUtf8(label));
    TNumBox* box = frame->VolumeBox;
    if (items.size() > 0) {
        box->clear();
        for (const char* item : items)
            box->addItem(QString::fromLatin1(item));
    }
    // Box, fader and ruler each keep their own limits, so a change of range must reach all three.
    box->SetMin(minDb);
    box->SetMax(maxDb);
    frame->VolumeFader->SetMin(minDb);
    frame->VolumeFader->SetMax(maxDb);
    frame->VolumeAxis->SetMin(minDb);
    frame->VolumeAxis->SetMax(maxDb);
    return frame;
}
