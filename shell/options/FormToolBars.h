// The tool bar options: which commands and effects stand on the main and effect bars and in what order, and the
// visibility and looks of each bar. OK writes what changed under "Tool Bar", all or nothing, and then builds the bars
// that changed. The bars are built from the store, so a store that refuses the write leaves them as they were: the
// user is told and the dialog stays open with the choices made.
//
// Main thread only.
#pragma once

#include "components/HDog.h"

#include <string>
#include <vector>

class QTabWidget;
class TAction;
class TArrangerFrame;
class TCheck;
class TEffectAction;
class TMainForm;

class TToolBarForm : public THDog {
    Q_OBJECT
public:
    explicit TToolBarForm(TMainForm& form);

    QTabWidget* Pages;
    TArrangerFrame* MainArranger;
    TArrangerFrame* EffectArranger;
    TCheck* MainVisible;
    TCheck* MainGray;
    TCheck* MainText;
    TCheck* MainMenuImages;
    TCheck* EffectVisible;
    TCheck* EffectGray;
    TCheck* ControlVisible;
    TCheck* ControlGray;
    TCheck* ControlStatus;
    TCheck* ControlLevel;

    // The layout texts the current lists give.
    std::string MainLayoutText() const;
    std::string EffectLayoutText() const;

private:
    void FillMainPage();
    void FillEffectPage();
    // The bars whose stored choices OK has changed.
    struct Changes {
        bool main = false;
        bool effect = false;
        bool transport = false;
    };
    void ButtonOkClick();
    // Writes the choices that differ from the store; Registry::Error when the store refuses.
    Changes WriteChoices();
    bool WriteMainBar();
    bool WriteEffectBar();
    void WritePaneBars();
    bool WriteTransportBar();
    // Builds the changed bars from the store and shows the choices that need no building.
    void ApplyChoices(const Changes& changes);

    TMainForm& form_;
    std::vector<TAction*> actions_;
    std::string mainList_;   // as stored
    std::string effectList_; // as stored, old names migrated
};

// The Options menu's tool bar command.
void OptionToolBarExecute(TMainForm* form);
