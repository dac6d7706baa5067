// The dialog that adds edit commands to the batch process list: a list of the thirteen commands, a page of
// parameters for the commands that have them, and an Add button that keeps the dialog open so that several
// commands can be added one after another.
//
// Main thread only.
#pragma once

#include "components/HDog.h"

#include <functional>
#include <memory>

class EditCommand;
class QComboBox;
class QStackedWidget;
class TNumBox;
class TNumEdit;
class TRadio;
class TTimeBox;
class TTimeEdit;
class TVolumeFrame;

class TAddEditForm : public THDog {
    Q_OBJECT
public:
    explicit TAddEditForm(QWidget* owner = nullptr);

    QComboBox* EditCommandList;
    QStackedWidget* PageControl;
    QWidget* Selection;
    QWidget* Silence;
    QWidget* Mix;
    QWidget* AutoTrim;
    QWidget* Other;
    QWidget* Channel;

    QComboBox* QuickSelect;
    TRadio* StartTime;
    TRadio* StartPercent;
    TTimeEdit* StartTimeEdit;
    TRadio* StartFromBeginning;
    TRadio* StartFromEnd;
    TRadio* StartFromFinish;
    TNumBox* StartPercentEdit;
    TRadio* FinishTime;
    TRadio* FinishPercent;
    TTimeEdit* FinishTimeEdit;
    TRadio* FinishFromBeginning;
    TRadio* FinishFromStart;
    TRadio* FinishFromEnd;
    TNumBox* FinishPercentEdit;
    TTimeBox* SilenceDuration;
    TVolumeFrame* MixVolume; // -60 to +10 dB, read as a gain
    TNumEdit* Length;
    TNumEdit* Volume; // threshold, dB
    QComboBox* TrimMode;
    QComboBox* ChannelSelection;

    // Called by Add with the dialog once every field is valid.
    std::function<void(TAddEditForm&)> OnAdd;

    // The command the dialog's controls describe; null without a chosen item.
    std::unique_ptr<EditCommand> MakeCommand();
    void EditCommandListChange();
    void PageChange();
    void QuickSelectChange();
    void ButtonAddClick();
    // Enables the time box with its references or the percent box of each group.
    void UpdateGroups();
};
