/*
 * Paints a scale of tick labels for a range, either from its own settings or docked to another
 * control. SetAssociate places the ruler against the control and takes over its range; the paint
 * methods then derive the border from the control's current size and hand range and length to an
 * axis object. The labels that object drew stay in labels_ until the next paint. The vertical
 * ruler shares the settings and replaces docking and painting.
 */
#include "components/DogAxis.h"

#include "components/NumEdit.h"
#include "display/Axis.h"
#include "display/DrawHelpers.h"

namespace {

// The position of control's top-left corner in the coordinates of ruler's parent.
QPoint PlaceOf(QWidget* ruler, QWidget* control)
{
    QWidget* parent = ruler->parentWidget();
    // Siblings share one coordinate system, so pos() serves; otherwise the corner goes through
    // screen coordinates.
    if (!parent || parent == control->parentWidget())
        return control->pos();
    return parent->mapFromGlobal(control->mapToGlobal(QPoint(0, 0)));
}

} // namespace

TDogAxis::TDogAxis(QWidget* parent) : TCustomControl(parent)
{
    resize(50, 16);
    // The rulers use a small face; the default face keeps the digits the same on every machine.
    FitFontHeight(&Canvas()->Font, 11);
}

void TDogAxis::SetMin(double v)
{
    if (v == min_)
        return;
    min_ = v;
    if (max_ < v)
        max_ = v;
    Invalidate();
}

void TDogAxis::SetMax(double v)
{
    if (v == max_)
        return;
    max_ = v;
    if (v < min_)
        min_ = v;
    Invalidate();
}

void TDogAxis::SetBorder(int n)
{
    if (n >= width() / 2)
        return;
    border_ = n;
    Invalidate();
}

void TDogAxis::SetTime(bool on)
{
    time_ = on;
    Invalidate();
}

void TDogAxis::SetK(bool on)
{
    k_ = on;
    Invalidate();
}

// For a linked fader 16 pixels thick the result is (48 - 6) / 2 + 1 = 22, where that fader's track
// starts: 1 of bevel, 14 of button and 7 of half a thumb. A change to the fader's geometry needs
// the same change here.
int TDogAxis::EffectiveBorder(int associateSize) const
{
    if (!associate_)
        return border_;
    return (3 * associateSize - 6) / 2 + 1;
}

void TDogAxis::SetAssociate(QWidget* control)
{
    associate_ = control;
    Invalidate();
    if (!control)
        return;
    QPoint at = PlaceOf(this, control);
    setGeometry(at.x(), at.y() + control->height(), control->width(), height());
    min_ = AssociateMin(control, min_);
    max_ = AssociateMax(control, max_);
    Invalidate();
}

void TDogAxis::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect client = ClientRect();
    FillSolidRect(canvas, &client, Color());
    const int border = EffectiveBorder(associate_ ? associate_->height() : 0);
    XAxis axis(min_, max_, width() - 2 * border, 2);
    if (time_)
        axis.SetTimeLabels(true);
    else
        axis.UseNumberLabels();
    axis.Thousands = k_;
    axis.CentreLabels = 1;
    axis.ClipRect = client;
    axis.Draw(canvas, border, 0);
    labels_ = axis.Drawn;
}

TDogYAxis::TDogYAxis(QWidget* parent) : TDogAxis(parent)
{
    resize(30, 60);
    border_ = 22;
}

void TDogYAxis::SetAssociate(QWidget* control)
{
    associate_ = control;
    Invalidate();
    if (!control)
        return;
    QPoint at = PlaceOf(this, control);
    setGeometry(at.x() - width(), at.y(), width(), control->height());
    min_ = AssociateMin(control, min_);
    max_ = AssociateMax(control, max_);
    Invalidate();
}

void TDogYAxis::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect client = ClientRect();
    FillSolidRect(canvas, &client, Color());
    labels_.clear();
    // An empty range draws no scale; the labels were cleared above, so none from an earlier paint
    // remain.
    if (min_ == max_)
        return;
    const int border = EffectiveBorder(associate_ ? associate_->width() : 0);
    YAxis axis(min_, max_, height() - 2 * border, 2);
    axis.Thousands = k_;
    axis.CentreLabels = 1;
    // The end labels, centred on the end ticks, reach into the borders.
    axis.ClipRect = client;
    axis.Draw(canvas, width(), border);
    labels_ = axis.Drawn;
}
