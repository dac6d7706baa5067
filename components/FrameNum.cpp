/*
 * Lays out a prompt, fader, ruler and number field in one row and passes the row's settings on to
 * them. The field holds the value, its bounds and decimals; the fader holds the step sizes. Bounds
 * are written to field, fader and ruler together, while a value is written to the field alone and
 * reaches the fader through their link.
 */
#include "components/FrameNum.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/NumEdit.h"

#include <QLabel>
#include <QResizeEvent>

// "Gain (dB)" has its bracket at 5 and a blank at 4, so the first four characters, "Gain", are
// returned. The test for a bracket at 0 also keeps the look at the character before it in range.
std::string FieldLabelOfCaption(const std::string& caption)
{
    const size_t open = caption.find('(');
    if (open == std::string::npos || open == 0)
        return caption;
    size_t end = open;
    if (caption[end - 1] == ' ')
        --end;
    return caption.substr(0, end);
}

TNumFrame::TNumFrame(QWidget* owner) : QWidget(owner)
{
    resize(391, 36);

    Prompt = new QLabel(QStringLiteral("Prompt"), this);
    Prompt->setGeometry(0, 2, 100, 34);
    Prompt->setAlignment(Qt::AlignRight | Qt::AlignTop);

    Fader = new TFader(this);
    Fader->setGeometry(105, 2, 230, 16);
    Fader->SetStripe(true);

    Ruler = new TDogAxis(this);
    Ruler->setGeometry(105, 18, 230, 16);

    ValueEdit = new TNumEdit(this);
    ValueEdit->setGeometry(340, 2, 50, 21);
    // The call is virtual, so a derived frame's ValueEditChange gets the notification too.
    ValueEdit->OnChange = [this] { ValueEditChange(); };
    Prompt->setBuddy(ValueEdit);

    // Field and fader mirror each other; the ruler docks under the fader and takes its range.
    ValueEdit->SetBuddy(Fader);
    Fader->SetAssociate(ValueEdit);
    Ruler->SetAssociate(Fader);
}

TNumFrame::~TNumFrame() = default;

void TNumFrame::SetCaption(const QString& caption)
{
    caption_ = caption;
    Prompt->setText(caption);
    ValueEdit->SetLabel(FieldLabelOfCaption(caption.toStdString()));
}

double TNumFrame::Value()
{
    return ValueEdit->GetLimitedValue();
}

void TNumFrame::SetValue(double v)
{
    ValueEdit->SetValue(v);
}

double TNumFrame::Min() const
{
    return ValueEdit->Min();
}

void TNumFrame::SetMin(double v)
{
    ValueEdit->SetMin(v);
    Fader->SetMin(v);
    Ruler->SetMin(v);
}

double TNumFrame::Max() const
{
    return ValueEdit->Max();
}

void TNumFrame::SetMax(double v)
{
    ValueEdit->SetMax(v);
    Fader->SetMax(v);
    Ruler->SetMax(v);
}

double TNumFrame::Line() const
{
    return Fader->Line();
}

void TNumFrame::SetLine(double step)
{
    Fader->SetLine(step);
}

double TNumFrame::Page() const
{
    return Fader->Page();
}

void TNumFrame::SetPage(double step)
{
    Fader->SetPage(step);
}

int TNumFrame::Decimal() const
{
    return ValueEdit->Decimal();
}

void TNumFrame::SetDecimal(int decimals)
{
    ValueEdit->SetDecimal(decimals);
}

int TNumFrame::PromptWidth() const
{
    return Prompt->width();
}

// The 10 is two gaps of 5, one on each side of the fader. The field is not moved: at width 391
// with a field of 50, a prompt of 120 leaves the fader 211.
void TNumFrame::SetPromptWidth(int w)
{
    const int a = width() - ValueEdit->width() - w - 10;
    Fader->setGeometry(w + 5, Fader->y(), a, Fader->height());
    Ruler->setGeometry(w + 5, Ruler->y(), a, Ruler->height());
    Prompt->resize(w, Prompt->height());
}

int TNumFrame::ValueWidth() const
{
    return ValueEdit->width();
}

// Keeps the field against the right edge: at width 391 with a prompt of 100, a field of 60 leaves
// the fader 221 and starts at 105 + 221 + 5 = 331.
void TNumFrame::SetValueWidth(int w)
{
    const int a = width() - Prompt->width() - w - 10;
    Fader->resize(a, Fader->height());
    Ruler->resize(a, Ruler->height());
    ValueEdit->setGeometry(Fader->x() + a + 5, ValueEdit->y(), w, ValueEdit->height());
}

void TNumFrame::SetEnabled(bool enabled)
{
    setEnabled(enabled);
    ValueEdit->setEnabled(enabled);
    Prompt->setEnabled(enabled);
    Fader->SetEnabled(enabled);
}

void TNumFrame::ValueEditChange()
{
    if (OnChange)
        OnChange();
}

void TNumFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The prompt and the field keep their widths; the fader and its ruler take up the rest.
    SetPromptWidth(PromptWidth());
    // Must come second: it places the field from the fader's left edge, which the call before has
    // just set.
    SetValueWidth(ValueWidth());
}
