// The expression evaluator dialog: the user writes a formula, chooses the destination sound, inserts references to
// the other open sounds, sets the start values and constants, previews and applies it (the run is ExpressionRun);
// formulas are kept as presets in the settings under "Evaluator\<group>\<preset>", and a tool window of buttons
// types into the formula.
//
// Main thread only.
#pragma once

#include "components/HDog.h"

#include <QPlainTextEdit>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TAction;
class TNumEdit;
class TPreviewFrame;
class TWaveView;
class TrainEffect;
class TEvaluatorButtonsForm;

// The formula box: one line of text that wraps; Enter does not break it but reaches the dialog's default button.
class TEquationEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TEquationEdit(QWidget* owner);

    std::string Text() const;
    void SetText(const std::string& text);
    // The caret as a count of characters before it.
    int Caret() const;
    void SetCaret(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};

class TEvaluatorForm : public THDog {
    Q_OBJECT
public:
    // One item per sound window in window order; the destination starts at the active one.
    TEvaluatorForm(QWidget* owner, std::vector<TWaveView*> windows, TWaveView* active);
    // Stops a preview that is playing and lets its chain go.
    ~TEvaluatorForm() override;

    QComboBox* Destination;
    QComboBox* Source;
    TEquationEdit* Equation;
    QTreeWidget* Presets;
    TAction* AddPresetAction;
    TAction* RemovePresetAction;
    TButton* AddPreset;
    TButton* RemovePreset;
    TNumEdit* n;
    TNumEdit* t;
    TNumEdit* x;
    TNumEdit* y;
    TNumEdit* f;
    TPreviewFrame* Preview;
    TAction* ShowButtonsAction;
    TButton* ShowButtons;

    void ButtonOkClick();
    void PreviewPlayClick();
    void PreviewStopClick();
    void DestinationChange();
    void SourceChange();
    void PresetsChange(QTreeWidgetItem* node);
    void PresetsDblClick();
    void AddPresetExecute();
    void RemovePresetExecute();
    void ShowButtonsActionExecute();

    TrainEffect* PreviewTrain() const { return previewTrain.get(); }
    TEvaluatorButtonsForm* ButtonsWindow() const { return buttons; }
    // Reloads the tree from the settings and selects the preset of that group and name (none when empty).
    void LoadEvaluatorPresetTree(const std::string& group, const std::string& preset);

private:
    void ResetEvaluatorStartValues();
    // The run behind OK (preview clear) and Preview, inside the fault guard.
    void GuardedEvaluate(bool preview);
    void EvaluateExpressionDialog(bool preview);
    void StopPreview();
    // Lets go of the preview chain: deleted now, or by the player's release when the player still holds it.
    void ReleasePreview();
    void FocusEquation(int byteOffset);

    std::vector<TWaveView*> windows;
    std::unique_ptr<TrainEffect> previewTrain;
    TEvaluatorButtonsForm* buttons = nullptr;
};

// The evaluator as the Tools menu opens it: the dialog over the sound windows with the formula of its last opening
// in this run of the program, which it keeps again whatever the dialog's result.
void ShowExpressionEvaluator(QWidget* owner, std::vector<TWaveView*> windows, TWaveView* active);

// The question that names a new preset: its group (an existing one or a new one) and its name.
class TAddEvalPreset : public TDog {
    Q_OBJECT
public:
    explicit TAddEvalPreset(QWidget* owner);

    QComboBox* Group;
    QLineEdit* Preset;
    TAction* OkAction;

    void OkActionUpdate();
    std::string GroupText() const;
    std::string PresetText() const;
};

// The tool window of buttons that type into the formula at its caret.
class TEvaluatorButtonsForm : public TForm {
    Q_OBJECT
public:
    TEvaluatorButtonsForm(QWidget* owner, TEquationEdit* equation);

    // The button of that name (B0 .. B9, Plus, Fwave, Backspace ...), or null.
    TButton* Button(const std::string& name) const;
    void ButtonClick(const std::string& name, const std::string& insert);

private:
    TEquationEdit* equation;
    std::vector<std::pair<std::string, TButton*>> named;
};
