/*
 * Adds to the shared curve page the pan range, a choice between mixing and volume only, and a
 * picture of the selection's balance. The check box and the effect's mix setting are opposites,
 * converted in VolumeOnlyClick and Fill. The picture is drawn from per-column peaks: WaveformClick
 * cancels their job or asks for a repaint, and ShapeBoxDrawBack draws what is ready.
 */
#include "pages/effects/FormPan.h"

#include "components/ShapeBox.h"
#include "display/DrawHelpers.h"

#include <QCheckBox>

TPanForm::TPanForm(PanEffect& effect, QWidget* owner) : TFormSoundShape(effect, "显示平衡", owner), pan(effect)
{
    setWindowTitle(QStringLiteral("Pan"));
    ShapeBox->SetYMin(PanEffect::MinPan);
    ShapeBox->SetYMax(PanEffect::MaxPan);
    // One more row for the mixing choice, between the curve and the point's row; wide enough for the point's row to
    // stand clear of the balance box.
    SetClientSize(430, 256);
    // The curve gives up 23 pixels of height to the check box's row, which is 18 high.
    ShapeBox->resize(ShapeBox->width(), ShapeBox->height() - 23);
    VolumeOnly = new QCheckBox(QString::fromUtf8("仅仅改变音量(无声道混音)"), this);
    VolumeOnly->setGeometry(6, 208, 240, 18);
    AnchorControl(VolumeOnly, AnchorLeftBottom);
    connect(VolumeOnly, &QCheckBox::clicked, this, [this] { VolumeOnlyClick(); });
    connect(Waveform, &QCheckBox::clicked, this, [this] { WaveformClick(); });
    TPanForm::Fill();
}

void TPanForm::VolumeOnlyClick()
{
    pan.SetMix(!VolumeOnly->isChecked());
}

void TPanForm::WaveformClick()
{
    // Hiding the balance also cancels the job that computes its columns. The refresh follows in
    // both cases, to remove the line or to begin drawing it.
    if (!Waveform->isChecked())
        Columns().CancelJob();
    ShapeBox->Refresh();
}

void TPanForm::Fill()
{
    TFormSoundShape::Fill();
    VolumeOnly->setChecked(!pan.Mix());
}

void TPanForm::ShapeBoxDrawBack(TCanvas* canvas, const TRect& all, const TRect& graph)
{
    DrawBevel(canvas, &all, -1, true);
    const int half = graph.Height() / 2;
    const TRect upper{graph.Left, graph.Top, graph.Right, graph.Top + half};
    const TRect lower{graph.Left, graph.Top + half, graph.Right, graph.Bottom};
    FillSolidRect(canvas, &upper, clGreen);
    FillSolidRect(canvas, &lower, clMaroon);
    // Without columns the plot keeps just its two colours.
    if (!PrepareColumns(graph))
        return;
    const ColumnCell* left = nullptr;
    const ColumnCell* right = nullptr;
    const int columns = Columns().GetColumns(left, right);
    canvas->Pen.Color = clYellow;
    canvas->Pen.Width = 2;
    // Stops at the columns available, which may be fewer than the plot is wide.
    for (int x = graph.Left; x < graph.Right && x - graph.Left < columns; ++x) {
        const int i = x - graph.Left;
        const double d = static_cast<double>(left[i].Maximum.load(std::memory_order_relaxed)) -
                         right[i].Maximum.load(std::memory_order_relaxed);
        // Equal peaks fall on the line just above the middle and a louder left side rises. In a
        // plot from 0 to 200 half is 100: a difference of 0 gives 200 - 0 - 100 - 1 = 99, and 0.5
        // gives 200 - 50 - 100 - 1 = 49.
        const int y = graph.Bottom - static_cast<int>(d * half + 0.5) - half - 1;
        if (x == graph.Left)
            canvas->MoveTo(x, y);
        else
            canvas->LineTo(x, y);
    }
    canvas->Pen.Width = 1;
}
