// The shape page of an effect that follows its curve over the time of the selection (pan, volume shape): the curve
// on a time axis, and on request the selection's sound measured behind it (TransWaveformer, on a thread of its own
// that reads through the effect, so it runs beside a preview). The curve goes to the effect when the page is
// applied. Main thread only.
#pragma once

#include "effects/EffectShape.h"
#include "pages/effects/FormEffectShape.h"
#include "pages/effects/TransWaveformer.h"
#include "platform/ui/Types.h"

#include <memory>

class QCheckBox;
class TCanvas;

class TFormSoundShape : public TFormEffectShape {
    Q_OBJECT
public:
    // The check box that shows the sound behind the curve, with its caption; usable only when the effect's source
    // can seek. The column computer starts at once.
    TFormSoundShape(EffectShape& effect, const char* waveformCaption, QWidget* owner = nullptr);
    // The column computer stops before the box it repaints and the effect it reads go.
    ~TFormSoundShape() override;

    QCheckBox* Waveform;

    // The box's curve becomes the effect's; before reading has started the stage moves to the current point.
    bool ValidateSettings() override;
    void Fill() override;

    Waveformer& Columns() { return *columns; }

protected:
    // Draws the box's background: the whole control's rectangle and the plot's, on the cached picture's canvas.
    virtual void ShapeBoxDrawBack(TCanvas* canvas, const TRect& all, const TRect& graph) = 0;
    // When the sound is to be shown: one column per pixel of the plot over the selection's frames, a job over all
    // of them when some are missing and none runs. Answers whether the sound is to be shown.
    bool PrepareColumns(const TRect& graph);

    EffectShape& effect;

private:
    std::unique_ptr<TransWaveformer> columns;
};
