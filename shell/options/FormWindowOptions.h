// The window options: how the main window and the sound windows open, the numbering of the axes, the zoom a sound
// opens with and the preset zoom time, and the display and confirmation switches.
#pragma once

#include "components/HDog.h"
#include "engine/Options.h"

#include <functional>

class QComboBox;
class TCheck;
class TRadio;
class TTimeBox;

class TWindowOptionsForm : public THDog {
    Q_OBJECT
public:
    explicit TWindowOptionsForm(QWidget* owner, const SXOptions& options);

    TRadio* MainWindow[3];
    TRadio* SoundWindow[3];
    TRadio* YAxis[5];
    TRadio* XAxis[3];
    QComboBox* Initial;
    TTimeBox* Preset;
    TCheck* ConfirmSave;
    TCheck* DrawOverview;
    TCheck* OldMouse;
    TCheck* UpdateDefaultPreset;
    TCheck* HideCursor;

    // The OK step: every control into options. Answers whether a setting the sound windows draw with changed
    // (the numbering of either axis, the overview or the play cursor).
    bool Apply(SXOptions& options) const;

private:
    SXOptions values_;
    int xIndex_ = 0;
};

// The window options command: on OK the options take the values and are written, and the sound windows are
// refreshed (refreshSoundWindows with kind 0) when a setting they draw with changed.
void OptionWindowExecute(QWidget* owner, const std::function<void(int kind)>& refreshSoundWindows);
