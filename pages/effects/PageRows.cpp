/*
 * Builds the captioned rows of the effect pages by placing labels, faders, rulers and fields with
 * pixel arithmetic and linking them to one another. Field, fader and ruler are each given the
 * range, so the setters here always push a new one to all three; changing one alone would leave
 * them out of step. The overlap helpers use the text of the list items as the value, while the
 * mapping from a stored factor works with item positions.
 */
#include "pages/effects/PageRows.h"

#include "components/Bitton.h"
#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"
#include "pages/effects/FormEffectShape.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <string>
#include <utility>

TBoxRow TBoxRow::Make(QWidget* parent, const char* prompt, const QRect& where, int promptWidth, int boxWidth)
{
    TBoxRow row;
    row.Prompt = new QLabel(QString::fromUtf8(prompt), parent);
    row.Prompt->setGeometry(where.x(), where.y() + 2, promptWidth, 17);
    row.Prompt->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The 10 pixels are the two 5-pixel gaps around the fader. With where starting at 0 and 300
    // wide, a prompt of 80 and a box of 60, the fader gets 150 and starts at 85, and the box runs
    // from 240 to 300. The row therefore has to be wider than prompt, box and gaps together.
    const int faderWidth = where.width() - promptWidth - boxWidth - 10;
    row.Fader = new TFader(parent);
    row.Fader->setGeometry(where.x() + promptWidth + 5, where.y() + 2, faderWidth, 16);
    row.Fader->SetStripe(true);
    row.Axis = new TDogAxis(parent);
    row.Axis->setGeometry(row.Fader->x(), where.y() + 18, faderWidth, 16);
    row.Box = new TNumBox(parent);
    row.Box->setGeometry(row.Fader->x() + faderWidth + 5, where.y() + 1, boxWidth, 21);
    row.Box->SetLabel(FieldLabelOfCaption(prompt));
    // Box and fader are linked in both directions, while the ruler is tied to the fader only.
    row.Box->SetBuddy(row.Fader);
    row.Fader->SetAssociate(row.Box);
    row.Axis->SetAssociate(row.Fader);
    row.Axis->SetBorder(22);
    row.Prompt->setBuddy(row.Box);
    return row;
}

// The old list is dropped even when items is empty, which leaves the box without one; VolumeRow
// and SetVolumeRange keep the existing entries in that case. Items are read as Latin-1, so other
// characters would come out wrong.
void TBoxRow::SetRange(double min, double max, int decimals, std::initializer_list<const char*> items)
{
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

// The ruler keeps its state; only prompt, box and fader follow the flag.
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
    // A null label keeps the text the frame came with. The name the box uses in messages is not
    // set here, only in SetVolumeRange.
    if (label)
        frame->VolumeLabel->setText(QString::fromUtf8(label));
    TNumBox* box = frame->VolumeBox;
    if (items.size() > 0) {
        box->clear();
        for (const char* item : items)
            box->addItem(QString::fromLatin1(item));
    }
    box->SetMin(minDb);
    box->SetMax(maxDb);
    frame->VolumeFader->SetMin(minDb);
    frame->VolumeFader->SetMax(maxDb);
    frame->VolumeAxis->SetMin(minDb);
    frame->VolumeAxis->SetMax(maxDb);
    return frame;
}

QGroupBox* PageGroup(QWidget* parent, const char* caption, int x, int y, int w, int h)
{
    auto* group = new QGroupBox(QString::fromUtf8(caption), parent);
    group->setGeometry(x, y, w, h);
    return group;
}

TNumFrame* NumberRow(QWidget* parent, const char* caption, int x, int y, int w, double min, double max, int decimals,
                     double value, std::function<void()> change, int fieldWidth)
{
    auto* row = new TNumFrame(parent);
    row->setGeometry(x, y, w, 36);
    row->SetCaption(QString::fromUtf8(caption));
    // A caption without a unit in brackets ends in its colon, which the messages leave out.
    const std::string colon = "：";
    // The comparison works on UTF-8 bytes. The full-width colon takes three of them, so the cut
    // removes the whole character, and the size test keeps the subtraction from wrapping on a
    // shorter label.
    std::string label = row->ValueEdit->Label();
    if (label.size() >= colon.size() && label.compare(label.size() - colon.size(), colon.size(), colon) == 0)
        row->ValueEdit->SetLabel(label.substr(0, label.size() - colon.size()));
    row->SetPromptWidth(100);
    row->SetValueWidth(fieldWidth);
    row->SetMin(min);
    row->SetMax(max);
    row->SetDecimal(decimals);
    row->SetValue(value);
    // Attached after the starting value is set, so building the row does not call change before
    // the page is ready for it.
    row->OnChange = std::move(change);
    return row;
}

TimeRow MakeTimeRow(QWidget* parent, const char* caption, const char* label, int x, int y, int w, double start,
                    double end, int decimals)
{
    // An end before the start is treated like an empty range: start 5 and end 3 give 5 to 5.001.
    const double last = end > start ? end : start + 0.001;
    TimeRow row;
    row.prompt = new QLabel(QString::fromUtf8(caption), parent);
    row.prompt->setGeometry(x, y + 2, 60, 17);
    row.prompt->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row.field = new TTimeEdit(parent);
    row.field->setGeometry(x + w - 110, y, 110, 21);
    row.field->SetMin(start);
    row.field->SetMax(last);
    row.field->SetDecimal(-decimals); // a time field's negative fraction counts decimals, a positive one frames
    row.field->SetLabel(label);
    row.field->SetValue(start);
    row.prompt->setBuddy(row.field);
    row.fader = new TFader(parent);
    // The 116 pixels are the 110 of the field plus a gap of 6. A row 400 wide gives a fader of
    // 220, from x + 64 to x + 284, with the field starting at x + 290.
    row.fader->setGeometry(x + 64, y, w - 64 - 116, 16);
    row.fader->SetMin(start);
    row.fader->SetMax(last);
    row.fader->SetStripe(true);
    row.fader->SetAssociate(row.field);
    row.field->SetBuddy(row.fader);
    row.axis = new TDogAxis(parent);
    row.axis->setGeometry(x + 64, y + 16, w - 64 - 116, 16);
    row.axis->SetMin(start);
    row.axis->SetMax(last);
    row.axis->SetAssociate(row.fader);
    // Repeats the start value now that fader and ruler exist and are linked; the earlier call ran
    // before either was made.
    row.field->SetValue(start);
    return row;
}

// With exponent 11 at 44100, a frame is 2048 / 44100, about 0.0464 seconds a page and 0.00464 a
// line. The fallback also covers a negative rate and keeps the division from meeting zero.
void SetFrameSteps(TimeRow& row, int exponent, int rate)
{
    const double frame = std::ldexp(1.0, exponent) / (rate > 0 ? rate : 44100);
    row.fader->SetPage(frame);
    row.fader->SetLine(frame / 10);
    row.field->PageChange = frame;
    row.field->LineChange = frame / 10;
}

void SetVolumeRange(TVolumeFrame* frame, double min, double max, std::initializer_list<const char*> presets,
                    const char* prompt, const char* label)
{
    TNumBox* box = frame->VolumeBox;
    if (presets.size() != 0) {
        box->clear();
        for (const char* item : presets)
            box->addItem(QString::fromLatin1(item));
    }
    box->SetMin(min);
    box->SetMax(max);
    box->SetLabel(label);
    frame->VolumeFader->SetMin(min);
    frame->VolumeFader->SetMax(max);
    frame->VolumeAxis->SetMin(min);
    frame->VolumeAxis->SetMax(max);
    frame->VolumeLabel->setText(QString::fromUtf8(prompt));
}

QComboBox* OverlapList(QWidget* parent, int x, int y)
{
    auto* list = new QComboBox(parent);
    list->setGeometry(x, y, 56, 21);
    // The items take the order of kOverlapPercents, and OverlapItemOfFactor returns positions in
    // that order, so the two have to change together.
    for (int percent : kOverlapPercents)
        list->addItem(QString::number(percent));
    return list;
}

// A list with no current item has empty text, which converts to 0.
int OverlapPercent(const QComboBox* list)
{
    return list->currentText().toInt();
}

bool SelectOverlapPercent(QComboBox* list, int percent)
{
    // The whole text has to match, so 88 finds its item but 87 finds nothing, rather than the
    // nearest entry.
    const int item = list->findText(QString::number(percent));
    if (item < 0)
        return false;
    list->setCurrentIndex(item);
    return true;
}

// A factor of n means an overlap of 1 - 1/n: 8 gives 87.5 %, listed as 88, and 20 gives 95 %.
// Testing from the largest threshold down rounds in-between factors downwards, so 12 becomes item
// 2, which is 90 %.
int OverlapItemOfFactor(int factor)
{
    if (factor >= 20)
        return 3;
    if (factor >= 10)
        return 2;
    if (factor >= 8)
        return 1;
    return 0;
}

// The change is relative to the present geometry, so a second call on the same form would shrink
// the box and lift the row again.
void LeaveRoomUnderShape(TFormEffectShape& form, int pixels)
{
    form.ShapeBox->resize(form.ShapeBox->width(), form.ShapeBox->height() - pixels);
    for (QWidget* control :
         std::initializer_list<QWidget*>{form.LabelPoint, form.Point, form.PointUpDown, form.AddPoint, form.RemovePoint,
                                         form.LabelX, form.X, form.LabelY, form.Y})
        control->move(control->x(), control->y() - pixels);
}
