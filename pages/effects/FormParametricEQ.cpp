/*
 * Edits a list of equalizer bands both as shapes on a graph and as numbers in rows. The graph
 * holds the list and the selected index; the form reads and changes both through it, so the rows
 * show the selected band and edits go back into the list. ValidateSettings then sends the whole
 * list to the effect, after row edits and selections as well as on Apply. A drag on the graph
 * changes the band on release and calls ShowBand to bring the rows up to date. The list must never
 * be empty, since the form indexes it with the selection unchecked.
 */
#include "pages/effects/FormParametricEQ.h"

#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"
#include "display/Axis.h"
#include "display/DrawHelpers.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"

#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLowest = 20.0;
constexpr double kHighest = 20000.0;
constexpr double kTopGain = 30.0;
constexpr double kGainSpan = 130.0; // +30 .. -100 dB
constexpr int kSpectrumExponent = 11;
constexpr TColor kOtherBand = 0x808080;

// The buttons' pictures: a band's outline with a plus or a minus beside it, black on white (the colour the button
// leaves out).
QImage BandGlyph(bool plus)
{
    QImage image(16, 11, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    const QPoint band[6] = {{3, 2}, {7, 2}, {9, 5}, {7, 8}, {3, 8}, {1, 5}};
    painter.drawPolygon(band, 6);
    // This bar alone is the minus. The plus adds an upright through its middle column: the bar
    // covers columns 10 to 14 and the upright stands in 12.
    painter.fillRect(10, 4, 5, 2, Qt::black);
    if (plus)
        painter.fillRect(12, 2, 1, 6, Qt::black);
    return image;
}

} // namespace

// ---- TParametricBox ----

TParametricBox::TParametricBox(ParametricEQEffect& eqEffect, TParametricEQForm& owner, QWidget* parent)
    : TCustomControl(parent), effect(eqEffect), form(owner)
{
    // There is a band from the start, so a selection has something to point at before Fill brings
    // the effect's list.
    Bands.push_back(ParametricEQEffect::NewBand);
}

TParametricBox::~TParametricBox() = default;

// The area inside the 2 pixel bevel and the margins for the axis labels. At the initial size of
// 392 by 176 it starts at (32, 11) and is 392 - 32 - 15 = 345 wide and 176 - 11 - 20 = 145 high.
TRect TParametricBox::Plot() const
{
    TRect r = ClientRect();
    r.Left += 2 + 30;
    r.Top += 2 + 9;
    r.Right -= 2 + 13;
    r.Bottom -= 2 + 18;
    return r;
}

// Places a frequency on the logarithmic axis, rounded to a pixel. With the plot at 32 and 345
// wide, 200 Hz is one of three decades in: 32 + 115 = 147. The lower edge of a wide band can be
// zero or negative, where a logarithm doesn't exist; it counts as 1 Hz, which still lies left of
// the plot.
int TParametricBox::XOf(double frequency) const
{
    const TRect r = Plot();
    const double logPart = frequency <= 0.01 ? 0.0 : std::log10(frequency);
    const double span = std::log10(kHighest) - std::log10(kLowest);
    return r.Left + static_cast<int>(std::trunc(r.Width() * (logPart - std::log10(kLowest)) / span + 0.5));
}

// Reverses XOf and adds half a hertz, so pixel 147 of that plot gives 200.5 Hz. The width is taken
// as at least 1 to avoid a division by zero in a squeezed box.
double TParametricBox::FrequencyOf(int x) const
{
    const TRect r = Plot();
    const double span = std::log10(kHighest) - std::log10(kLowest);
    return std::pow(10.0, std::log10(kLowest) + (x - r.Left) * span / std::max(r.Width(), 1)) + 0.5;
}

// Doubling, adding one and halving rounds the integer division to the nearest pixel. For 0 dB in a
// plot 145 high: scaled = 4350, 8700 / 130 = 66, (66 + 1) / 2 = 33 pixels below the top.
int TParametricBox::YOf(double gain) const
{
    const TRect r = Plot();
    const int scaled = static_cast<int>(std::trunc(r.Height() * (kTopGain - gain)));
    return r.Top + ((2 * scaled) / static_cast<int>(kGainSpan) + 1) / 2;
}

// Reverses YOf only to within a pixel, about 0.9 dB at a height of 145: the 33 pixels of 0 dB come
// back as about 0.41 dB.
double TParametricBox::GainOf(int y) const
{
    const TRect r = Plot();
    return kGainSpan - (y - r.Top) * kGainSpan / std::max(r.Height(), 1) - 100.0;
}

// The width is split evenly in hertz, so 1000 Hz with a width of 200 spans 900 to 1100 Hz, and the
// two halves differ in pixels. The ends aren't limited to the plot.
void TParametricBox::BandSpan(const ParametricBand& band, int& x1, int& x2, int& y) const
{
    x1 = XOf(band.centre - band.width / 2);
    x2 = XOf(band.centre + band.width / 2);
    y = YOf(band.gain);
}

// Finds the band under a point, or -1. The selected band is tried first because it is drawn over
// the others. The margin of 9 pixels matches the height and the pointed ends of the drawn outline.
int TParametricBox::HitTest(int x, int y) const
{
    auto hit = [&](int index) {
        int x1, x2, row;
        BandSpan(Bands[static_cast<size_t>(index)], x1, x2, row);
        return x1 - 9 < x && x < x2 + 9 && row - 9 < y && y < row + 9;
    };
    const int count = static_cast<int>(Bands.size());
    if (Selected >= 0 && Selected < count && hit(Selected))
        return Selected;
    for (int i = 0; i < count; ++i)
        if (i != Selected && hit(i))
            return i;
    return -1;
}

// For changes that need the sound read again. Invalidate alone repaints the bands over the sound
// already held.
void TParametricBox::Rebuild()
{
    rebuild = true;
    Invalidate();
}

void TParametricBox::resizeEvent(QResizeEvent* event)
{
    // The bitmap has the old size; the next Paint makes a new one.
    bitmap.reset();
    TCustomControl::resizeEvent(event);
}

void TParametricBox::Paint()
{
    if (!bitmap || rebuild) {
        bitmap = std::make_unique<TBitmap>(width(), height(), Ratio());
        bitmap->Canvas()->Font.Name = QStringLiteral("Arial");
        bitmap->Canvas()->Font.Height = -11;
        rebuild = false;
        // The sound is read only along with a new bitmap, so selecting or editing a band repaints
        // without fetching it. An effect that can't seek gets an empty sound.
        sound = effect.CanSeek() ? SoundOf(effect, SpectrumTime, kSpectrumExponent) : SpectrumSound{};
    }
    TCanvas* canvas = bitmap->Canvas();
    const TRect client = ClientRect();
    const TRect plot = Plot();
    DrawBevel(canvas, &client, -1, true);
    DrawAxes(canvas, plot);
    DrawSpectrum(canvas, fourier, sound, kLowest, kHighest, [this](double f, double dB) {
        return TPoint{XOf(f), YOf(dB)};
    });
    DrawBands(canvas, plot);
    Canvas()->Draw(0, 0, bitmap->Image());
}

void TParametricBox::DrawAxes(TCanvas* canvas, const TRect& plot)
{
    TRect clip = ClientRect();
    InflateRectBy(clip, -2, -2);
    canvas->Font.Color = Color();
    ::YAxis axis(-100.0, kTopGain, plot.Height(), 2);
    axis.CentreLabels = 1;
    axis.NoBackground = 1;
    axis.ClipRect = clip;
    axis.Draw(canvas, plot.Left, plot.Top);
    axis.DrawGrid(canvas, &plot, clBlack, nullptr);
    labels = axis.Drawn;
    DrawVLine(canvas, plot.Top, plot.Bottom, plot.Left, clBlack);
    canvas->Font.Color = clBlack;
    const std::vector<DrawnText> grid =
        DrawLogGrid(canvas, plot, clip, kLowest, kHighest, [this](double f) { return XOf(f); });
    labels.insert(labels.end(), grid.begin(), grid.end());
}

void TParametricBox::DrawBands(TCanvas* canvas, const TRect& plot)
{
    canvas->Pen.Color = clWhite;
    canvas->Pen.Width = 1;
    canvas->Font.Color = clWhite;
    // The selected band is left for last so that it covers its neighbours.
    for (int i = 0; i < static_cast<int>(Bands.size()); ++i)
        if (i != Selected)
            DrawBand(canvas, plot, i, kOtherBand);
    if (Selected >= 0 && Selected < static_cast<int>(Bands.size()))
        DrawBand(canvas, plot, Selected, clBlue);
}

void TParametricBox::DrawBand(TCanvas* canvas, const TRect& plot, int index, TColor fill)
{
    const ParametricBand& band = Bands[static_cast<size_t>(index)];
    int x1, x2, y;
    BandSpan(band, x1, x2, y);
    // A band reaching past the plot is cut at its edges; the pointed ends may still stand out by 9
    // pixels.
    x1 = std::max(x1, plot.Left);
    x2 = std::min(x2, plot.Right);
    canvas->Brush.Style = bsSolid;
    canvas->Brush.Color = fill;
    canvas->Polygon({{x1, y - 9}, {x2, y - 9}, {x2 + 9, y}, {x2, y + 9}, {x1, y + 9}, {x1 - 9, y}});
    const std::string number = std::to_string(index + 1);
    canvas->Brush.Style = bsClear;
    canvas->TextOut(XOf(band.centre) - canvas->TextWidth(number.c_str()) / 2 + 1,
                    y - canvas->TextHeight(number.c_str()) / 2, number);
}

void TParametricBox::MouseDown(TMouseButton button, TShiftState, int x, int y)
{
    if (button != mbLeft || dragging)
        return;
    const int hit = HitTest(x, y);
    if (hit < 0)
        return;
    pressed = hit;
    // Selected is set before the number field, so a BandChange set off by the field finds the
    // index unchanged and returns. The rows are therefore filled by the explicit ShowBand.
    if (hit != Selected) {
        Selected = hit;
        form.Band->SetValue(hit + 1);
        form.ShowBand();
        Invalidate();
    }
    dragging = true;
    moved = false;
    pressedAt = {x, y};
}

void TParametricBox::MouseMove(TShiftState, int x, int y)
{
    // The first real movement only marks the drag and changes the cursor. The band stays in place
    // until the button is released.
    if (!dragging || moved || (x == pressedAt.x && y == pressedAt.y))
        return;
    moved = true;
    setCursor(Qt::SizeAllCursor);
}

void TParametricBox::MouseUp(TMouseButton button, TShiftState, int x, int y)
{
    if (button != mbLeft || !dragging)
        return;
    dragging = false;
    // A release with both coordinates negative counts as one at the point of the press.
    if (x < 0 && y < 0)
        x = pressedAt.x, y = pressedAt.y;
    // A press without movement has only selected the band and must not shift it to the pointer.
    if (!moved || pressed < 0 || pressed >= static_cast<int>(Bands.size()))
        return;
    const TRect plot = Plot();
    // Two limits apply: the pointer is held to the plot, then the resulting values to the effect's
    // own range. Only centre and gain change; the width stays.
    x = std::clamp(x, plot.Left, plot.Right);
    y = std::clamp(y, plot.Top, plot.Bottom);
    ParametricBand& band = Bands[static_cast<size_t>(pressed)];
    band.centre = std::clamp(FrequencyOf(x), ParametricEQEffect::MinCentre, ParametricEQEffect::MaxCentre);
    band.gain = std::clamp(GainOf(y), ParametricEQEffect::MinGain, ParametricEQEffect::MaxGain);
    form.ShowBand();
    Invalidate();
    unsetCursor();
}

// ---- TParametricEQForm ----

TParametricEQForm::TParametricEQForm(ParametricEQEffect& eqEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(eqEffect)
{
    setWindowTitle(QString::fromUtf8("参数均衡器"));
    SetClientSize(406, 380);
    setMinimumSize(400, 333);
    auto change = [this] { Change(); };

    Gain = new TVolumeFrame(this);
    Gain->move(7, 186);
    Gain->setFocusPolicy(Qt::NoFocus);
    SetVolumeRange(Gain, ParametricEQEffect::MinGain, ParametricEQEffect::MaxGain,
                   {"12.0", "6.0", "0.0", "-6.0", "-12.0", "-24.0"}, "增益(dB)：", "增益");
    Gain->VolumeLabel->setGeometry(0, 1, 65, 17);
    Gain->SetValue(0);
    Gain->OnChange = change;
    Center = NumberRow(this, "中心(Hz)：", 7, 226, 392, ParametricEQEffect::MinCentre, ParametricEQEffect::MaxCentre, 1,
                       1000.0, change);
    Width = NumberRow(this, "宽度(Hz)：", 7, 262, 392, ParametricEQEffect::MinWidth, ParametricEQEffect::MaxWidth, 1,
                      20.0, change);

    auto* bandLabel = new QLabel(QString::fromUtf8("波段："), this);
    bandLabel->setGeometry(7, 302, 60, 17);
    bandLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Band = new TNumEdit(this);
    Band->setGeometry(70, 300, 40, 21);
    // The range is a single band for now; PickLastBand widens it once the list is loaded.
    Band->SetMin(1);
    Band->SetMax(1);
    Band->SetLabel("波段");
    Band->SetValue(1);
    Band->OnChange = [this] { BandChange(); };
    bandLabel->setBuddy(Band);
    BandUpDown = new TBuddyUpDown(this);
    BandUpDown->setGeometry(110, 300, 16, 21);
    BandUpDown->SetAssociate(Band);
    AddBand = new TBitton(this);
    AddBand->setGeometry(132, 300, 20, 20);
    AddBand->SetImage(BandGlyph(true));
    AddBand->SetCaption(QStringLiteral("Add Band"));
    AddBand->setToolTip(QString::fromUtf8("添加一个新的参数波段"));
    AddBand->OnClick = [this] { AddBandClick(); };
    RemoveBand = new TBitton(this);
    RemoveBand->setGeometry(154, 300, 20, 20);
    RemoveBand->SetImage(BandGlyph(false));
    RemoveBand->SetCaption(QStringLiteral("Remove Band"));
    RemoveBand->setToolTip(QString::fromUtf8("删除当前参数波段"));
    RemoveBand->OnClick = [this] { RemoveBandClick(); };

    const bool canSeek = effect.CanSeek();
    const double start = static_cast<double>(effect.StartTime());
    Time = MakeTimeRow(this, "时间：", "时间", 7, 334, 392, start, static_cast<double>(effect.EndTime()), 3);
    Time.field->SetFormat(tttFull);
    Time.field->SetValue(start);
    // Set after the first SetValue because TimeChange uses ParametricBox, which is created further
    // down.
    Time.field->OnChange = [this] { TimeChange(); };
    Time.field->setEnabled(canSeek);
    Time.fader->SetEnabled(canSeek);

    // The graph across the page, down to 5 pixels above the controls.
    ParametricBox = new TParametricBox(effect, *this, this);
    ParametricBox->setGeometry(7, 5, 392, 176);
    ParametricBox->SpectrumTime = start;
    laidOut = size();
    Fill();
}

void TParametricEQForm::resizeEvent(QResizeEvent* event)
{
    TFormEffectPage::resizeEvent(event);
    // Works from the change since the last layout. Growing from 406 by 380 to 506 by 430 moves the
    // controls down by 50 and enlarges the graph by 100 by 50.
    const QSize delta = size() - laidOut;
    laidOut = size();
    if (delta.isNull() || !ParametricBox)
        return;
    // The graph takes the new room; the controls keep their distance to the bottom edge.
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (control != ParametricBox)
            control->move(control->x(), control->y() + delta.height());
    ParametricBox->resize(ParametricBox->width() + delta.width(), ParametricBox->height() + delta.height());
}

void TParametricEQForm::Fill()
{
    std::vector<ParametricBand> bands = effect.Bands();
    // An effect without bands is shown with one new band, as the selection needs an entry.
    if (bands.empty())
        bands.push_back(ParametricEQEffect::NewBand);
    ParametricBox->Bands = bands;
    PickLastBand();
}

// Used after loading and adding. The selection is set first so that BandChange has nothing to do,
// and the maximum before the value so that the last number is already in range.
void TParametricEQForm::PickLastBand()
{
    const auto count = ParametricBox->Bands.size();
    ParametricBox->Selected = static_cast<int>(count) - 1;
    Band->SetMax(static_cast<double>(count));
    Band->SetValue(static_cast<double>(count));
    UpdateButtons();
    ShowBand();
    ParametricBox->Invalidate();
}

void TParametricEQForm::UpdateButtons()
{
    const int count = static_cast<int>(ParametricBox->Bands.size());
    // The last remaining band can't be removed, and no band can be added at the limit.
    RemoveBand->SetEnabled(count > 1);
    AddBand->SetEnabled(count < ParametricEQEffect::MaxBands);
    Band->SetMax(count);
    BandChange();
}

// Field numbers start at 1 and indices at 0, so 3 selects index 2. An index that is already
// selected ends here, which keeps calls made after the selection was set from repeating the work.
void TParametricEQForm::BandChange()
{
    const int index = static_cast<int>(std::trunc(Band->GetLimitedValue())) - 1;
    if (index == ParametricBox->Selected || index < 0 || index >= static_cast<int>(ParametricBox->Bands.size()))
        return;
    ParametricBox->Selected = index;
    ParametricBox->Invalidate();
    ShowBand();
}

void TParametricEQForm::ShowBand()
{
    const ParametricBand& band = ParametricBox->Bands[static_cast<size_t>(ParametricBox->Selected)];
    // Each SetValue may call Change, which would write all three rows into the band while some
    // still hold the previous band's numbers. The flag makes Change return until the rows agree.
    showing = true;
    Gain->SetValue(band.gain);
    Center->SetValue(band.centre);
    Width->SetValue(band.width);
    showing = false;
    // Change was held back, so the list is passed to the effect here.
    ValidateSettings();
}

void TParametricEQForm::Change()
{
    if (showing)
        return;
    ParametricBand& band = ParametricBox->Bands[static_cast<size_t>(ParametricBox->Selected)];
    // The order is gain, centre, width; all three rows are read whichever one was edited.
    band = {Gain->Value(), Center->Value(), Width->Value()};
    ParametricBox->Invalidate();
    ValidateSettings();
}

void TParametricEQForm::TimeChange()
{
    if (!effect.CanSeek())
        return;
    ParametricBox->SpectrumTime = Time.field->Value();
    // The sound at the new time has to be read, so a plain Invalidate wouldn't do.
    ParametricBox->Rebuild();
}

void TParametricEQForm::AddBandClick()
{
    auto& bands = ParametricBox->Bands;
    if (static_cast<int>(bands.size()) >= ParametricEQEffect::MaxBands)
        return;
    bands.push_back(ParametricEQEffect::NewBand);
    PickLastBand();
}

void TParametricEQForm::RemoveBandClick()
{
    auto& bands = ParametricBox->Bands;
    if (bands.size() < 2)
        return;
    bands.erase(bands.begin() + ParametricBox->Selected);
    // The selection keeps its index and so moves to the band that followed. Removing the last of
    // three leaves min(2, 1) = 1, shown as band 2. It is corrected before the field changes, as
    // the field's handler compares against it.
    ParametricBox->Selected = std::min(ParametricBox->Selected, static_cast<int>(bands.size()) - 1);
    Band->SetMax(static_cast<double>(bands.size()));
    Band->SetValue(ParametricBox->Selected + 1);
    UpdateButtons();
    ShowBand();
    ParametricBox->Invalidate();
}

// Passes on the complete list and the page's time and never refuses. ShowBand and Change call it
// too, so the effect follows each edit without waiting for Apply.
bool TParametricEQForm::ValidateSettings()
{
    effect.SetBands(ParametricBox->Bands);
    effect.SeekUnread(Time.field->Value());
    return true;
}
