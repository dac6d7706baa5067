// A dialog with preview buttons: the derived dialog builds a chain from its settings (CreatePreview) and the
// control window plays it; the dialog owns the chain until the next preview, a stop or its closing. Main thread.
#pragma once

#include "components/HDog.h"

#include <memory>

class AudioEditor;
class TPreviewFrame;
class TrainEffect;

class TPreviewForm : public THDog {
    Q_OBJECT
public:
    TPreviewForm(QWidget* owner, AudioEditor* document);
    ~TPreviewForm() override;

    TPreviewFrame* PreviewFrame = nullptr;

    // The chain to play for the current settings; none in the base.
    virtual TrainEffect* CreatePreview() { return nullptr; }

    // Validates and takes the fields (without closing), stops what plays and plays a new chain.
    void PreviewPlayClick();
    void PreviewStopClick();
    void FormClose();

    TrainEffect* Preview() const { return train.get(); }

    // The preview buttons keep their distance to the right and bottom edges.
    void SetClientSize(int width, int height) override;

protected:
    AudioEditor* document;

private:
    void FreeTrain();

    std::unique_ptr<TrainEffect> train;
};
