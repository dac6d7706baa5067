// The tool bar options: which commands and effects stand on the main and effect bars and in what order, and the
// visibility and looks of each bar. OK writes what changed under "Tool Bar" and builds the bars that changed.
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
    void ButtonOkClick();
    void ApplyMainBar();
    void ApplyEffectBar();
    void ApplyPaneBars();
    void ApplyTransportBar();

    TMainForm& form_;
    std::vector<TAction*> actions_;
    std::string mainList_;   // as stored
    std::string effectList_; // as stored, old names migrated
};

// The Options menu's tool bar command.
void OptionToolBarExecute(TMainForm* form);
