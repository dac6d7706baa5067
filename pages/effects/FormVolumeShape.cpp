/*
 * Paints the plot's background in layers: bevel, gradient, then the sound's envelope from the
 * measured columns. A click on the check box only asks for a repaint; it is the painting that
 * starts the measuring, through PrepareColumns.
 */
#include "pages/effects/FormVolumeShape.h"

#include "components/ShapeBox.h"
#include "display/DrawHelpers.h"
#include "display/Gradient.h"

#include <QCheckBox>

#include <algorithm>

TVolumeShapeForm::TVolumeShapeForm(VolumeShapeEffect& effect, QWidget* owner)
    : TFormSoundShape(effect, "显示包络", owner)
{
    setWindowTitle(QStringLiteral("Volume Shape"));
    SetClientSize(430, 233);
    setMinimumWidth(430);
    connect(Waveform, &QCheckBox::clicked, this, [this] { WaveformClick(); });
    Fill();
}

void TVolumeShapeForm::WaveformClick()
{
    // A job cut short restarts with the next paint.
    if (Waveform->isChecked())
        Columns().CancelJob();
    ShapeBox->Refresh();
}

void TVolumeShapeForm::ShapeBoxDrawBack(TCanvas* canvas, const TRect& all, const TRect& graph)
{
    if (graph.Width() <= 0)
        return;
    DrawBevel(canvas, &all, -1, true);
    // Gain 1 sits at half the height (k = 0.5): the band just above and below it is brighter.
    constexpr double k = 0.5;
    GradientY gradient(0x000090, 0x006000);
    // Stops are counted in 1/32768 of the height. These two fall at 16547 and 16220, close to
    // either side of the middle, 16384.
    gradient.AddStop(0x008000, static_cast<int>((1 - k + 0.01 * k) * 32768));
    gradient.AddStop(0x009090, static_cast<int>((1 - k - 0.01 * k) * 32768));
    gradient.Draw(canvas, &graph);
    if (!PrepareColumns(graph))
        return;
    const ColumnCell* cells[2] = {nullptr, nullptr};
    const int columns = Columns().GetColumns(cells[0], cells[1]);
    // The colours and cell pointers are there for two channels, so further channels are not drawn.
    const int channels = std::clamp(Columns().Channels(), 1, 2);
    const TColor colours[2] = {clLime, clRed};
    canvas->Pen.Width = 2;
    for (int c = 0; c < channels; ++c) {
        canvas->Pen.Color = colours[c];
        // The worker may be writing these cells during the painting. Each peak stands alone, so a
        // relaxed atomic read is enough, and the next repaint picks up later values.
        auto peak = [&](int x) { return cells[c][x - graph.Left].Maximum.load(std::memory_order_relaxed); };
        // The pen is two pixels wide, so the line advances two columns at a time and takes the
        // larger peak of the pair; otherwise a peak one column wide could vanish.
        for (int x = graph.Left; x < graph.Right && x - graph.Left < columns; x += 2) {
            float v = peak(x);
            if (x + 1 < graph.Right && x + 1 - graph.Left < columns)
                v = std::max(v, peak(x + 1));
            // In a plot 200 pixels high a peak of 1 rises 100 pixels, to the height where the
            // curve shows gain 1.
            const int y = static_cast<int>((graph.Bottom - graph.Top) * k * v + 0.5);
            // The second channel is shifted by one pixel both ways, so that equal envelopes do not
            // hide each other.
            if (x == graph.Left)
                canvas->MoveTo(x + c, graph.Bottom + c - y);
            else
                canvas->LineTo(x + c, graph.Bottom + c - y);
        }
    }
    canvas->Pen.Width = 1;
}
