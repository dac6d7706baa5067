/*
 * Sets a time-axis curve editor over a background that a derived page paints, and owns the worker
 * that measures the sound for it. Painting calls PrepareColumns, which starts the measuring; each
 * finished stretch queues a repaint, which calls PrepareColumns again.
 */
#include "pages/effects/FormSoundShape.h"

#include "components/ShapeBox.h"
#include "effects/EffectMath.h"

#include <QCheckBox>
#include <QMetaObject>

TFormSoundShape::TFormSoundShape(EffectShape& shapeEffect, const char* waveformCaption, QWidget* owner)
    : TFormEffectShape(owner), effect(shapeEffect)
{
    ShapeBox->SetXAxis(ShapeCurve::Time);
    ShapeBox->SetLine(clAqua);
    ShapeBox->OnDrawBack = [this](TCanvas* canvas, const TRect& all, const TRect& graph) {
        ShapeBoxDrawBack(canvas, all, graph);
    };
    Waveform = new QCheckBox(QString::fromUtf8(waveformCaption), this);
    Waveform->setGeometry(6, 209, 88, 18);
    Waveform->setEnabled(effect.SourceSeekable());
    AnchorControl(Waveform, AnchorLeftBottom);

    // The cached background holds the sound: a finished stretch of columns draws it again.
    TShapeBox* box = ShapeBox;
    // The callback queues the refresh to the box's own thread, because the columns are computed on
    // another one and widgets may be touched only on the main thread.
    columns = std::make_unique<TransWaveformer>(effect, [box](int, int) {
        QMetaObject::invokeMethod(
            box, [box] { box->Refresh(); }, Qt::QueuedConnection);
    });
    columns->Resume();
}

TFormSoundShape::~TFormSoundShape()
{
    columns.reset();
}

bool TFormSoundShape::ValidateSettings()
{
    effect.SetShape(ShapeBox->GetShape(), ShapeBox->Point() - 1);
    return true;
}

void TFormSoundShape::Fill()
{
    ShowShape(effect.Curve());
}

bool TFormSoundShape::PrepareColumns(const TRect& graph)
{
    if (!Waveform->isChecked())
        return false;
    if (columns->ColumnCount() != graph.Width()) {
        const int rate = effect.Rate();
        // The 0.1 frame added before truncation absorbs rounding errors in seconds times rate:
        // 4409.9999 becomes frame 4410, not 4409.
        const int64_t first = TruncToInt64(effect.StartTime() * rate + 0.1L);
        const int64_t last = TruncToInt64(effect.EndTime() * rate + 0.1L);
        // The running job still works for the old width, so it is ended before the range changes.
        columns->CancelJob();
        columns->SetRange(first, last, graph.Width());
    }
    if (columns->ValidCount() != columns->ColumnCount() && columns->IsIdle(false))
        columns->Recompute(0, columns->ColumnCount());
    return true;
}
