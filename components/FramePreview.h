// The preview play and stop buttons of the preview dialogs, bound to two actions (F4 and F8) whose execute events
// the dialog that holds the frame sets. Main thread only.
#pragma once

#include <QWidget>

class TAction;
class TBitton;

class TPreviewFrame : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewFrame(QWidget* owner = nullptr);

    TAction* PreviewAction;
    TAction* StopAction;
    TBitton* PreviewPlay;
    TBitton* PreviewStop;
};
