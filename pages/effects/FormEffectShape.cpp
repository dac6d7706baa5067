/*
 * Builds a curve editor with a row of fields and buttons under it and keeps the two in step both
 * ways. What happens in the box comes in through OnPointChange and OnCoordChange and is written to
 * the fields; what is typed goes to the box through PointChange, XChange and YChange.
 * ShapeBoxPointChange is the meeting point, where limits, enabling and coordinates are renewed for
 * the current point. Apart from that, controls registered with AnchorControl are moved or
 * stretched by FollowSize, by the difference between the page's size and the size last handled.
 */
#include "pages/effects/FormEffectShape.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

// The buttons' pictures: a plus or a minus in black on a background the button leaves out (its bottom-left pixel's
// colour).
QImage Glyph(bool plus)
{
    // The bars keep off the outermost pixels: the minus covers x 1 to 9 and y 4 to 6, the plus
    // adds x 4 to 6 and y 1 to 9, so the bottom-left pixel stays white.
    QImage image(11, 11, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(1, 4, 9, 3, Qt::black);
    if (plus)
        painter.fillRect(4, 1, 3, 9, Qt::black);
    return image;
}

QLabel* Prompt(QWidget* form, const char* text, int left, int top, int width)
{
    auto* label = new QLabel(QString::fromUtf8(text), form);
    label->setGeometry(left, top, width, 17);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

TNumEdit* Field(QWidget* form, const char* label, int left, int top, int width, int decimals, int maxLength)
{
    auto* field = new TNumEdit(form);
    field->setGeometry(left, top, width, 21);
    field->SetLabel(label);
    field->SetDecimal(decimals);
    field->setMaxLength(maxLength);
    field->PageChange = 10;
    field->LineChange = 1;
    return field;
}

} // namespace

TFormEffectShape::TFormEffectShape(QWidget* owner) : TFormEffectPage(owner)
{
    SetClientSize(392, 233);
    setMinimumSize(342, 150);
    // The positions below are written for this size, so it must be the starting point for
    // FollowSize; the SetClientSize above still ran with nothing anchored.
    anchoredSize_ = size();

    ShapeBox = new TShapeBox(this);
    ShapeBox->setGeometry(4, 4, 384, 198);
    ShapeBox->SetXMax(1);
    ShapeBox->SetYMax(1);
    ShapeBox->SetLeftMargin(30);
    ShapeBox->SetRightMargin(6);
    ShapeBox->SetTopMargin(5);
    ShapeBox->SetBottomMargin(19);
    ShapeBox->OnPointChange = [this] { ShapeBoxPointChange(true); };
    ShapeBox->OnCoordChange = [this] { ShapeBoxCoordChange(); };
    AnchorControl(ShapeBox, AnchorAll);

    // The row under the box, right to left from the page's right edge.
    const int row = 207;
    LabelPoint = Prompt(this, "锚点：", 60, row + 2, 38);
    Point = Field(this, "锚点", 100, row, 38, 0, 5);
    Point->SetMin(1);
    Point->SetMax(2);
    Point->SetValue(1);
    PointUpDown = new TBuddyUpDown(this);
    PointUpDown->setGeometry(138, row, 16, 21);
    PointUpDown->SetAssociate(Point);
    AddPoint = new TBitton(this);
    AddPoint->setGeometry(158, row, 23, 22);
    AddPoint->SetImage(Glyph(true));
    AddPoint->setToolTip(QString::fromUtf8("在当前锚点之后添加一新锚点"));
    RemovePoint = new TBitton(this);
    RemovePoint->setGeometry(183, row, 23, 22);
    RemovePoint->SetImage(Glyph(false));
    RemovePoint->setToolTip(QString::fromUtf8("删除当前锚点"));
    LabelX = Prompt(this, "X：", 208, row + 2, 22);
    X = Field(this, "X", 232, row, 66, 4, 10);
    X->SetMax(100);
    X->setEnabled(false);
    LabelY = Prompt(this, "Y：", 298, row + 2, 22);
    Y = Field(this, "Y", 322, row, 66, 4, 10);
    Y->SetMin(1);
    Y->SetMax(100);
    Y->SetValue(1);
    for (QWidget* control :
         std::initializer_list<QWidget*>{LabelPoint, Point, PointUpDown, AddPoint, RemovePoint, LabelX, X, LabelY, Y})
        AnchorControl(control, AnchorRightBottom);

    Point->OnChange = [this] { PointChange(); };
    X->OnChange = [this] { XChange(); };
    Y->OnChange = [this] { YChange(); };
    AddPoint->OnClick = [this] { AddPointClick(); };
    RemovePoint->OnClick = [this] { RemovePointClick(); };
}

void TFormEffectShape::ShowShape(const Shape& shape)
{
    ShapeBox->SetShape(shape);
    ShapeBoxPointChange(true);
}

void TFormEffectShape::SetShapeVisible(bool visible)
{
    ShapeBox->SetShapeVisible(visible);
    X->setEnabled(visible && ShapeBox->XMoveable());
    Y->setEnabled(visible && ShapeBox->YMoveable());
    Point->setEnabled(visible);
    PointUpDown->setEnabled(visible);
    AddPoint->SetEnabled(visible);
    RemovePoint->SetEnabled(visible);
}

void TFormEffectShape::DoShow()
{
    ShapeBoxPointChange(false);
    // A short curve (a selection of a few milliseconds) needs the finer digits to tell its points apart.
    if (ShapeBox->XMax() - ShapeBox->XMin() < 0.01)
        X->SetDecimal(6);
    // The keys of every control reach the page first, those of controls a derived page added too.
    WalkControls(this, [this](QWidget* control) {
        // Qt keeps one entry per filter object, so showing the page again does not make a key be
        // handled twice.
        control->installEventFilter(this);
        return true;
    });
    TFormEffectPage::DoShow();
}

void TFormEffectShape::SetClientSize(int width, int height)
{
    TFormEffectPage::SetClientSize(width, height);
    // Qt holds back the resize event of a widget that is not yet visible, so the controls are
    // moved here at once; the event that comes later finds no difference left.
    FollowSize();
}

// ---- handlers ----

void TFormEffectShape::PointChange()
{
    ShapeBox->SetPoint(static_cast<int>(std::trunc(Point->GetLimitedValue())));
    ShapeBoxPointChange(false);
}

void TFormEffectShape::XChange()
{
    if (ShapeBox->XMoveable())
        ShapeBox->SetX(X->GetLimitedValue());
}

void TFormEffectShape::YChange()
{
    if (ShapeBox->YMoveable())
        ShapeBox->SetY(Y->GetLimitedValue());
}

void TFormEffectShape::ShapeBoxCoordChange()
{
    X->SetValue(ShapeBox->X());
    Y->SetValue(ShapeBox->Y());
}

void TFormEffectShape::ShapeBoxPointChange(bool fromBox)
{
    if (fromBox) {
        // The count comes first: if a third point joins a curve of two and becomes current, number
        // 3 has to fit under the new maximum, not the old 2.
        Point->SetMax(ShapeBox->Count());
        Point->SetValue(ShapeBox->Point());
    }
    const bool visible = ShapeBox->ShapeVisible();
    double lo = 0.0;
    double hi = 0.0;
    // The limits belong to the point that is current now, so they are replaced before
    // ShapeBoxCoordChange writes its coordinates; the other order would set new values against the
    // previous point's range.
    ShapeBox->XRange(lo, hi);
    X->SetMin(lo);
    X->SetMax(hi);
    X->setEnabled(visible && ShapeBox->XMoveable());
    ShapeBox->YRange(lo, hi);
    Y->SetMin(lo);
    Y->SetMax(hi);
    Y->setEnabled(visible && ShapeBox->YMoveable());
    ShapeBoxCoordChange();
    const int point = ShapeBox->Point();
    // The first and last points cannot be deleted: with 4 points the button works on 2 and 3, with
    // 2 points on none.
    RemovePoint->SetEnabled(visible && point > 1 && point < ShapeBox->Count());
}

void TFormEffectShape::AddPointClick()
{
    ShapeBox->Add();
}

void TFormEffectShape::RemovePointClick()
{
    ShapeBox->Remove();
}

bool TFormEffectShape::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::ControlModifier) || (key != Qt::Key_Comma && key != Qt::Key_Period))
        return false;
    // The ends are not checked here: on point 1 the step back gives 0, and PointChange reads the
    // field through its limits, so the box is asked for point 1 again.
    Point->SetValue(Point->GetLimitedValue() + (key == Qt::Key_Comma ? -1 : 1));
    PointChange();
    return true;
}

bool TFormEffectShape::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return TFormEffectPage::eventFilter(watched, event);
}

void TFormEffectShape::keyPressEvent(QKeyEvent* event)
{
    if (FormKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    TFormEffectPage::keyPressEvent(event);
}

// ---- anchors ----

void TFormEffectShape::AnchorControl(QWidget* control, Anchor how)
{
    // Earlier controls are brought up to the present size first. The new one is already placed for
    // that size, and a difference still pending would otherwise be applied to it as well.
    FollowSize();
    anchored_.push_back({control, how});
}

void TFormEffectShape::resizeEvent(QResizeEvent* event)
{
    TFormEffectPage::resizeEvent(event);
    FollowSize();
}

void TFormEffectShape::FollowSize()
{
    // From 392 x 233 to 437 x 330 the difference is 45 and 97: the box grows from 384 x 198 to 429
    // x 295, and the add button goes from 158, 207 to 203, 304. Storing the new size at once
    // applies a difference a single time, whether SetClientSize or a resize event brought it.
    const QSize delta = size() - anchoredSize_;
    anchoredSize_ = size();
    if (delta.isNull())
        return;
    for (const Anchored& a : anchored_) {
        if (!a.control)
            continue;
        QRect r = a.control->geometry();
        switch (a.how) {
        case AnchorAll:
            r.setSize(r.size() + delta);
            break;
        case AnchorRightBottom:
            r.translate(delta.width(), delta.height());
            break;
        case AnchorLeftBottom:
            r.translate(0, delta.height());
            break;
        }
        a.control->setGeometry(r);
    }
}
