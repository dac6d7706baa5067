/*
 * Runs the dialog in which a formula is typed, previewed and applied to a sound's selection, along
 * with its preset prompt and button pad. OK and preview share EvaluateExpressionDialog, which
 * stops any old preview, collects the boxes into a request, has it compiled, and then either
 * replaces the selection or plays a chain that the form holds. That chain must go through
 * ReleasePreview, because the player may still be using it. Presets are stored under group and
 * preset keys, and the tree is rebuilt from them after every addition or removal. The pad edits
 * the same formula box as the keyboard.
 */
#include "tools/expression/FormExpression.h"

#include "components/Bitton.h"
#include "components/FramePreview.h"
#include "components/NumEdit.h"
#include "display/WaveForm.h"
#include "display/WaveView.h"
#include "engine/DocumentTrain.h"
#include "engine/KeyName.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "tools/expression/ExpressionRun.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTextBlock>
#include <QTreeWidget>
#include <filesystem>

namespace {

// Groups are the keys directly below this one, presets the keys below a group, and a preset's
// values lie in its own key.
constexpr const char* kPresetKey = "Evaluator";

// Group "A" with preset "B" gives A\B; without a preset the path is the group's own.
std::string PresetPath(const std::string& group, const std::string& preset)
{
    return preset.empty() ? group : group + "\\" + preset;
}

std::string ItemText(const QTreeWidgetItem* item)
{
    return item->text(0).toStdString();
}

// Only a Yes counts as consent; every other way of closing the box answers false.
bool Confirm(const char* question, const std::string& name)
{
    return MessageDlg(std::string(question) + "\n\n" + name, mtConfirmation, mbYesNo) == mrYes;
}

// The text is taken as UTF-8, and the owner deletes the label as its child.
QLabel* Prompt(QWidget* owner, const char* text, int x, int y, int width = 40)
{
    auto* label = new QLabel(QString::fromUtf8(text), owner);
    label->setGeometry(x, y, width, 17);
    return label;
}

TNumEdit* NumberBox(QWidget* owner, const char* name, double low, double high, int decimals, int y)
{
    // The caption sits three pixels below the box's top, to bring its text level with the box's.
    Prompt(owner, (std::string(name) + "：").c_str(), 222, y + 3, 24);
    auto* box = new TNumEdit(owner);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(246, y, 100, 21);
    box->SetLabel(name);
    box->SetMin(low);
    box->SetMax(high);
    box->SetDecimal(decimals);
    box->setMaxLength(20);
    box->PageChange = 10;
    box->LineChange = 1;
    return box;
}

// Keeps a button's enabled state with its action's.
void Bind(TButton* button, TAction* action)
{
    button->OnClick = [action] { action->Execute(); };
    // Only a change is passed on, so the constructors update their actions after binding to bring
    // the buttons into step. With the button as context, the connection ends when the button goes.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

} // namespace

// ---------------------------------------------------------------------------------------------- TEquationEdit

TEquationEdit::TEquationEdit(QWidget* owner) : QPlainTextEdit(owner)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of entering a tab character into the formula.
    setTabChangesFocus(true);
}

// The result is UTF-8, so positions in it are bytes and do not match Caret once the text goes
// beyond ASCII.
std::string TEquationEdit::Text() const
{
    return toPlainText().toStdString();
}

void TEquationEdit::SetText(const std::string& text)
{
    setPlainText(QString::fromStdString(text));
}

// Counts UTF-16 units, as Qt's text positions do.
int TEquationEdit::Caret() const
{
    return textCursor().position();
}

void TEquationEdit::SetCaret(int position)
{
    QTextCursor cursor = textCursor();
    // A position outside the text would be refused by the cursor and leave the caret where it was;
    // clamping moves it to the nearest end instead.
    cursor.setPosition(std::clamp(position, 0, static_cast<int>(toPlainText().size())));
    setTextCursor(cursor);
}

// Together with insertFromMimeData this keeps line breaks out of what is typed or pasted.
void TEquationEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore(); // the dialog's default button takes it
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Handles dropped text as well as pasted text, and takes only the plain form of it.
void TEquationEdit::insertFromMimeData(const QMimeData* source)
{
    // Pasted text stays on one line.
    QString text = source->text();
    // Each character is replaced by one space, so a CR LF pair becomes two.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    insertPlainText(text);
}

// ---------------------------------------------------------------------------------------------- TEvaluatorForm

TEvaluatorForm::TEvaluatorForm(QWidget* owner, std::vector<TWaveView*> soundWindows, TWaveView* active)
    : THDog(owner), windows(std::move(soundWindows))
{
    setWindowTitle(QStringLiteral("表达式计算器"));
    ButtonHelp->SetHelpKey("ToolExpressionEvaluator.html");
    SetClientSize(464, 332);

    Prompt(this, "目标：", 8, 11);
    Destination = new QComboBox(this);
    Destination->setGeometry(48, 8, 176, 21);
    Prompt(this, "插入源：", 236, 11, 56);
    Source = new QComboBox(this);
    Source->setGeometry(292, 8, 164, 21);
    // Entries are added in window order, so a combo index is also an index into windows. The
    // number shown is one higher and is the one used in wave1, wave2 and so on.
    for (size_t i = 0; i < windows.size(); ++i) {
        // A title that is a full path is cut down to its file name.
        const std::string name = std::filesystem::path(windows[i]->windowTitle().toStdString()).filename().string();
        const QString item = QString::number(i + 1) + QStringLiteral(" - ") + QString::fromStdString(name);
        Destination->addItem(item);
        Source->addItem(item);
        if (windows[i] == active)
            Destination->setCurrentIndex(static_cast<int>(i));
    }
    // Nothing is preselected, since choosing a source inserts text into the formula.
    Source->setCurrentIndex(-1);

    Prompt(this, "表达式：", 8, 38, 80);
    Equation = new TEquationEdit(this);
    Equation->setGeometry(8, 56, 448, 62);

    Prompt(this, "预置：", 8, 128, 80);
    Presets = new QTreeWidget(this);
    Presets->setGeometry(8, 146, 204, 142);
    Presets->setHeaderHidden(true);
    Presets->setSortingEnabled(true);
    Presets->sortByColumn(0, Qt::AscendingOrder);
    // The node texts serve as key names, so they must not be edited in place.
    Presets->setEditTriggers(QAbstractItemView::NoEditTriggers);

    AddPresetAction = new TAction(this);
    AddPresetAction->OnExecute = [this](TAction*) { AddPresetExecute(); };
    // A preset without a formula cannot be added, and the preview below follows the same
    // condition.
    AddPresetAction->OnUpdate = [this](TAction* a) { a->setEnabled(!Equation->toPlainText().isEmpty()); };
    RemovePresetAction = new TAction(this);
    RemovePresetAction->OnExecute = [this](TAction*) { RemovePresetExecute(); };
    // Any current node will do, because a whole group can be removed too.
    RemovePresetAction->OnUpdate = [this](TAction* a) { a->setEnabled(Presets->currentItem() != nullptr); };
    AddPreset = new TButton(this, QStringLiteral("添加..."));
    AddPreset->setGeometry(8, 296, 100, 25);
    Bind(AddPreset, AddPresetAction);
    RemovePreset = new TButton(this, QStringLiteral("删除"));
    RemovePreset->setGeometry(112, 296, 100, 25);
    Bind(RemovePreset, RemovePresetAction);

    // The limits set here bound the values a run or a preset receives; n has no decimals because
    // it counts frames.
    n = NumberBox(this, "n", 0, 1e12, 0, 146);
    t = NumberBox(this, "t", -1e13, 1e13, 6, 174);
    x = NumberBox(this, "x", -1e21, 1e21, 6, 202);
    y = NumberBox(this, "y", -1e21, 1e21, 6, 230);
    f = NumberBox(this, "f", -1e21, 1e21, 6, 258);

    Preview = new TPreviewFrame(this);
    Preview->move(392, 152);
    Preview->PreviewAction->OnExecute = [this](TAction*) { PreviewPlayClick(); };
    Preview->PreviewAction->OnUpdate = [this](TAction* a) { a->setEnabled(!Equation->toPlainText().isEmpty()); };
    Preview->StopAction->OnExecute = [this](TAction*) { PreviewStopClick(); };

    ShowButtonsAction = new TAction(this);
    ShowButtonsAction->OnExecute = [this](TAction*) { ShowButtonsActionExecute(); };
    ShowButtons = new TButton(this, QStringLiteral("按钮(&B)..."));
    ShowButtons->setGeometry(378, 196, 78, 25);
    Bind(ShowButtons, ShowButtonsAction);

    // OK closes the dialog only when the run succeeds.
    ButtonOk->SetModalResult(mrNone);
    ButtonOk->OnClick = [this] { ButtonOkClick(); };

    // These three survive from the last evaluation in this run of the program, while n and t are
    // set from the destination.
    const ExpressionConstants& kept = KeptExpressionConstants();
    x->SetValue(kept.x);
    y->SetValue(kept.y);
    f->SetValue(kept.f);
    // Needs the destination list filled and its current entry chosen, as it reads that window's
    // sound.
    ResetEvaluatorStartValues();
    // Loaded before the tree's signals are connected, so filling it cannot overwrite the boxes.
    LoadEvaluatorPresetTree({}, {});

    connect(Destination, &QComboBox::activated, this, [this] { DestinationChange(); });
    // The activated signal comes only from the user, not from setCurrentIndex, and comes again
    // when the same entry is picked. The same source can therefore be inserted twice in a row.
    connect(Source, &QComboBox::activated, this, [this] { SourceChange(); });
    connect(Presets, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { PresetsChange(node); });
    connect(Presets, &QTreeWidget::itemDoubleClicked, this, [this] { PresetsDblClick(); });
    for (TAction* a : {AddPresetAction, RemovePresetAction, Preview->PreviewAction})
        a->Update();
    // The formula is what the user came to type.
    Equation->setFocus();
}

TEvaluatorForm::~TEvaluatorForm()
{
    // A preview may still be playing when the dialog closes, and the form's chain has to be
    // stopped or handed over first.
    StopPreview();
}

// Sets n to 0 and t to the selection's start in seconds: frame 88200 at a rate of 44100 gives 2.
// Without a valid destination the boxes keep their values.
void TEvaluatorForm::ResetEvaluatorStartValues()
{
    const int index = Destination->currentIndex();
    if (index < 0 || index >= static_cast<int>(windows.size()))
        return;
    const AudioEditor& sound = windows[index]->Sound();
    n->SetValue(0);
    t->SetValue(static_cast<double>(sound.GetStart()) / sound.GetRate());
}

// A new destination replaces n and t, even if they were typed by hand, but leaves x, y and f.
void TEvaluatorForm::DestinationChange()
{
    ResetEvaluatorStartValues();
}

void TEvaluatorForm::SourceChange()
{
    const int index = Source->currentIndex();
    if (index < 0)
        return;
    // The third window inserts wave3(n).
    Equation->insertPlainText(QStringLiteral("wave%1(n)").arg(index + 1)); // replaces a selection
    Equation->setFocus();
}

// Rebuilds the tree from the stored keys and makes the given preset current. If no preset matches
// both names, nothing is current.
void TEvaluatorForm::LoadEvaluatorPresetTree(const std::string& group, const std::string& preset)
{
    // Deletes the nodes, so node pointers kept from before this call are invalid after it.
    Presets->clear();
    QTreeWidgetItem* chosen = nullptr;
    try {
        // If reading the keys fails, the nodes added up to then stay and the tree is shown with
        // them.
        SXRegistry root(kPresetKey, "");
        std::vector<std::string> groups;
        root.GetKeyNames(groups);
        for (const std::string& g : groups) {
            auto* groupNode = new QTreeWidgetItem(Presets, {QString::fromStdString(g)});
            SXRegistry groupKey(kPresetKey, g);
            std::vector<std::string> names;
            groupKey.GetKeyNames(names);
            for (const std::string& p : names) {
                auto* node = new QTreeWidgetItem(groupNode, {QString::fromStdString(p)});
                if (g == group && p == preset)
                    chosen = node;
            }
        }
    } catch (const Registry::Error&) {
    }
    // Sorting moves the items without copying them, so chosen still points to its node.
    Presets->sortItems(0, Qt::AscendingOrder);
    if (chosen) {
        // Once the signals are connected, this also runs PresetsChange, which loads the stored
        // values back into the boxes.
        Presets->setCurrentItem(chosen);
        Presets->scrollToItem(chosen);
    } else {
        Presets->setCurrentItem(nullptr);
    }
}

void TEvaluatorForm::PresetsChange(QTreeWidgetItem* node)
{
    // A group node has no parent and no values of its own, so selecting one leaves the boxes
    // alone.
    if (!node || !node->parent())
        return;
    try {
        const SXRegistry key(kPresetKey, PresetPath(ItemText(node->parent()), ItemText(node)));
        // A value absent from the key becomes empty text or 0. If reading fails midway, the boxes
        // already set keep their new values.
        Equation->SetText(key.ReadString("Equation", ""));
        n->SetValue(key.ReadFloat("n", 0));
        t->SetValue(key.ReadFloat("t", 0));
        x->SetValue(key.ReadFloat("x", 0));
        y->SetValue(key.ReadFloat("y", 0));
        f->SetValue(key.ReadFloat("f", 0));
    } catch (const Registry::Error&) {
    }
}

// Clicking the node that is already current sends no change signal, so the double click is the way
// to reload a preset after editing the boxes.
void TEvaluatorForm::PresetsDblClick()
{
    PresetsChange(Presets->currentItem());
}

void TEvaluatorForm::AddPresetExecute()
{
    TAddEvalPreset ask(this);
    // The prompt starts with the names of the current node, which makes saving over the selected
    // preset a matter of confirming.
    if (const QTreeWidgetItem* node = Presets->currentItem()) {
        if (node->parent()) {
            ask.Group->setEditText(node->parent()->text(0));
            ask.Preset->setText(node->text(0));
        } else {
            ask.Group->setEditText(node->text(0));
        }
    }
    std::string group, preset;
    // Refusing a question leads back to the prompt, which still holds the typed names because it
    // lives outside the loop. Only cancelling the prompt leaves without saving.
    for (;;) {
        if (ask.ShowModal() != mrOk)
            return;
        group = ask.GroupText();
        preset = ask.PresetText();
        const SXRegistry root(kPresetKey, "");
        // At most one of the two questions appears, as a group that does not exist yet cannot
        // contain the preset.
        if (!root.KeyExists(group) && !Confirm("创建新组吗？", group))
            continue;
        if (root.KeyExists(PresetPath(group, preset)) && !Confirm("覆盖这个预置吗？", preset))
            continue;
        break;
    }
    try {
        SXRegistry key(kPresetKey, PresetPath(group, preset));
        // The value names must stay the same as those PresetsChange reads.
        key.WriteString("Equation", Equation->Text());
        key.WriteFloat("n", n->GetLimitedValue());
        key.WriteFloat("t", t->GetLimitedValue());
        key.WriteFloat("x", x->GetLimitedValue());
        key.WriteFloat("y", y->GetLimitedValue());
        key.WriteFloat("f", f->GetLimitedValue());
    } catch (const Registry::Error&) {
    }
    // Shows the tree as it is now stored, with the new preset current, whether or not the writing
    // succeeded.
    LoadEvaluatorPresetTree(group, preset);
}

void TEvaluatorForm::RemovePresetExecute()
{
    const QTreeWidgetItem* node = Presets->currentItem();
    if (!node)
        return;
    // The parent decides both the question asked and the key deleted: a preset's key lies below
    // its group, a group's directly below the root.
    const bool isPreset = node->parent() != nullptr;
    // Copied as text, because the node is deleted when the tree is reloaded.
    const std::string name = ItemText(node);
    if (!Confirm(isPreset ? "删除这个预置吗？" : "删除整个组吗？", name))
        return;
    try {
        SXRegistry key(kPresetKey, isPreset ? PresetPath(ItemText(node->parent()), name) : name);
        key.DeleteKey();
    } catch (const Registry::Error&) {
    }
    LoadEvaluatorPresetTree({}, {});
}

void TEvaluatorForm::ShowButtonsActionExecute()
{
    // The pad is created on first use and then only hidden and shown, so it keeps the place the
    // user moved it to.
    if (!buttons) {
        buttons = new TEvaluatorButtonsForm(this, Equation);
        const QRect frame = frameGeometry();
        // Centred below the dialog: with a dialog 480 wide and a pad 520 wide, the pad starts 20
        // pixels further left.
        buttons->move(frame.left() + (frame.width() - buttons->frameGeometry().width()) / 2, frame.bottom() + 1);
        buttons->show();
        return;
    }
    buttons->setVisible(!buttons->isVisible());
}

void TEvaluatorForm::ButtonOkClick()
{
    GuardedEvaluate(false);
}

void TEvaluatorForm::PreviewPlayClick()
{
    GuardedEvaluate(true);
}

// Stops the transport in any case, unlike StopPreview, which does so only while the preview chain
// is in use.
void TEvaluatorForm::PreviewStopClick()
{
    Transport().ControlStopPlay();
    ReleasePreview();
}

// Without a preview in use the transport is left alone, so other playback goes on.
void TEvaluatorForm::StopPreview()
{
    if (previewTrain && previewTrain->InUse())
        Transport().ControlStopPlay();
    ReleasePreview();
}

// Afterwards the form holds no chain. One that is not in use is deleted at once; one still in use
// is left to delete itself.
void TEvaluatorForm::ReleasePreview()
{
    if (!previewTrain)
        return;
    if (previewTrain->InUse()) {
        // A stopped player hands its chain back only later (its Release, on this thread), so the chain may not be
        // deleted under it: from now on that Release deletes it.
        previewTrain->deleteOnRelease = 1;
        (void)previewTrain.release();
        return;
    }
    previewTrain.reset();
}

// A negative offset only moves the focus, for failures that have no place in the text.
void TEvaluatorForm::FocusEquation(int byteOffset)
{
    Equation->setFocus();
    if (byteOffset < 0)
        return;
    // The offset counts bytes of the UTF-8 text; the box counts characters.
    const std::string text = Equation->Text();
    const size_t bytes = std::min(static_cast<size_t>(byteOffset), text.size());
    // Decoding the bytes before the error and counting the result converts the offset: in "é+" the
    // end is byte 3 but character 2.
    Equation->SetCaret(static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)).size()));
}

void TEvaluatorForm::GuardedEvaluate(bool preview)
{
    RunCommand([&] { GuardedCall([&] { EvaluateExpressionDialog(preview); }); });
}

void TEvaluatorForm::EvaluateExpressionDialog(bool preview)
{
    // Comes before anything else, because a playing preview is read on another thread and must not
    // overlap a new run.
    StopPreview();
    if (!Validate(true))
        return;
    EvaluationRequest request;
    request.text = Equation->Text();
    // With no formula there is nothing to apply, so the dialog closes as after a success and the
    // sound stays as it is.
    if (request.text.empty()) {
        SetModalResult(mrOk);
        return;
    }
    request.destination = Destination->currentIndex();
    if (request.destination < 0 || request.destination >= static_cast<int>(windows.size()))
        return;
    // One entry per window in the same order, since both the destination index and the wave
    // numbers count on it.
    for (TWaveView* window : windows)
        request.sounds.push_back(&window->Sound());
    request.n = n->GetLimitedValue();
    request.t = t->GetLimitedValue();
    request.x = x->GetLimitedValue();
    request.y = y->GetLimitedValue();
    request.f = f->GetLimitedValue();
    // Kept before compiling, so the constants are remembered even when the formula turns out to be
    // wrong.
    KeptExpressionConstants() = {request.x, request.y, request.f};

    int result = 0, offset = 0;
    std::unique_ptr<EvalTransform> transform = PrepareEvaluation(request, result, offset);
    // The formula did not compile: after the message the caret goes to the place of the error.
    if (!transform) {
        MessageDlg(ExpressionResultText(result), mtError, mbOK);
        FocusEquation(offset);
        return;
    }
    if (preview) {
        // The form must hold the chain while it plays, because the player's release does not
        // delete it.
        previewTrain = MakeEvaluationPreview(std::move(transform), result);
        if (!previewTrain) {
            // A cancel needs no message: the user asked for it, or the error text has been shown
            // already.
            if (result != ExprCancelled)
                MessageDlg(ExpressionResultText(result), mtError, mbOK);
            FocusEquation(-1);
            return;
        }
        Transport().ControlPlayTrain(previewTrain.get());
        return;
    }
    TWaveView* target = windows[request.destination];
    result = ApplyEvaluation(std::move(transform), target->Sound());
    // The dialog stays open after a failure, so the formula can be corrected and run again.
    if (result != ExprDone) {
        if (result != ExprCancelled)
            MessageDlg(ExpressionResultText(result), mtError, mbOK);
        FocusEquation(-1);
        return;
    }
    // The window is redrawn only after a success, the one case in which the sound has changed.
    target->Refresh(rfAfterOverwrite);
    SetModalResult(mrOk);
}

void ShowExpressionEvaluator(QWidget* owner, std::vector<TWaveView*> windows, TWaveView* active)
{
    // The formula of the last opening, offered again within this run of the program.
    static std::string kept;
    TEvaluatorForm dialog(owner, std::move(windows), active);
    dialog.Equation->SetText(kept);
    dialog.ShowModal();
    // Kept however the dialog was closed, so a cancelled formula is offered again too.
    kept = dialog.Equation->Text();
}

// ---------------------------------------------------------------------------------------------- TAddEvalPreset

TAddEvalPreset::TAddEvalPreset(QWidget* owner) : TDog(owner)
{
    setWindowTitle(QStringLiteral("添加预置"));
    SetClientSize(286, 112);
    Prompt(this, "组：", 8, 11, 48);
    Group = new QComboBox(this);
    // An existing group can be picked from the list or a new one typed.
    Group->setEditable(true);
    Group->lineEdit()->setMaxLength(100);
    Group->setGeometry(60, 8, 218, 21);
    Prompt(this, "预置：", 8, 43, 48);
    Preset = new QLineEdit(this);
    Preset->setMaxLength(100);
    Preset->setGeometry(60, 40, 218, 21);
    ButtonOk->move(122, 78);
    ButtonCancel->move(203, 78);
    // If the keys cannot be read, the list lacks groups but names can still be typed.
    try {
        const SXRegistry root("Evaluator", "");
        std::vector<std::string> groups;
        root.GetKeyNames(groups);
        for (const std::string& g : groups)
            Group->addItem(QString::fromStdString(g));
    } catch (const Registry::Error&) {
    }
    // Adding the first item makes it current, so the choice is cleared again; AddPresetExecute
    // then fills in the names it suggests.
    Group->setCurrentIndex(-1);
    Group->setEditText({});

    OkAction = new TAction(this);
    OkAction->OnExecute = [this](TAction*) { SetModalResult(mrOk); };
    OkAction->OnUpdate = [this](TAction*) { OkActionUpdate(); };
    // The button itself must not close the prompt; that is left to OkAction, which is enabled only
    // while both names are valid.
    ButtonOk->SetModalResult(mrNone);
    Bind(ButtonOk, OkAction);
    connect(Group, &QComboBox::editTextChanged, this, [this] { OkActionUpdate(); });
    connect(Preset, &QLineEdit::textChanged, this, [this] { OkActionUpdate(); });
    // Sets the first state, since the connections above report only later edits.
    OkActionUpdate();
}

std::string TAddEvalPreset::GroupText() const
{
    return Group->currentText().toStdString();
}

std::string TAddEvalPreset::PresetText() const
{
    return Preset->text().toStdString();
}

void TAddEvalPreset::OkActionUpdate()
{
    // The names become settings keys.
    OkAction->setEnabled(IsKeyName(GroupText()) && IsKeyName(PresetText()));
}

// ---------------------------------------------------------------------------------------------- buttons window

namespace {

struct PadButton {
    // Becomes the button's object name and is what Button looks up and ButtonClick compares.
    const char* name;
    const char* caption;
    const char* insert; // null: the caption followed by "(" (the functions); empty: Backspace
};

// Rows of the pad, as they are laid out.
const std::vector<std::vector<PadButton>> kPad = {
    {{"B7", "7", "7"},
     {"B8", "8", "8"},
     {"B9", "9", "9"},
     {"Divide", "/", "/"},
     {"Open", "(", "("},
     {"Close", ")", ")"},
     {"Fsqrt", "sqrt", nullptr},
     {"Fsin", "sin", nullptr},
     {"Fasin", "asin", nullptr},
     {"Fsinh", "sinh", nullptr}},
    {{"B4", "4", "4"},
     {"B5", "5", "5"},
     {"B6", "6", "6"},
     {"Times", "*", "*"},
     {"Modulus", "%", "%"},
     {"Power", "^", "^"},
     {"Fabs", "abs", nullptr},
     {"Fcos", "cos", nullptr},
     {"Facos", "acos", nullptr},
     {"Fcosh", "cosh", nullptr}},
    {{"B1", "1", "1"},
     {"B2", "2", "2"},
     {"B3", "3", "3"},
     {"Minus", "-", "-"},
     {"Less", "<", "<"},
     {"Greater", ">", ">"},
     {"Fsgn", "sgn", nullptr},
     {"Ftan", "tan", nullptr},
     {"Fatan", "atan", nullptr},
     {"Ftanh", "tanh", nullptr}},
    {{"B0", "0", "0"},
     {"Decimal", ".", "."},
     {"Pi", "pi", "pi"},
     {"Plus", "+", "+"},
     {"Sample", "n", "n"},
     {"N", "N", "N"},
     {"Fln", "ln", nullptr},
     {"Flog", "log", nullptr},
     {"Fexp", "exp", nullptr},
     {"Fstep", "step", nullptr}},
    {{"Time", "t", "t"},
     {"T", "T", "T"},
     {"Varf", "f", "f"},
     {"Varx", "x", "x"},
     {"Vary", "y", "y"},
     {"Fint", "int", nullptr},
     {"Frand", "rand", nullptr},
     {"Flimit", "limit", nullptr},
     {"Fwave", "wave", nullptr},
     {"Backspace", "Backspace", ""}},
};

} // namespace

TEvaluatorButtonsForm::TEvaluatorButtonsForm(QWidget* owner, TEquationEdit* equationBox)
    : TForm(owner), equation(equationBox)
{
    setWindowTitle(QStringLiteral("求值程序按钮"));
    setWindowFlag(Qt::Tool);
    constexpr int width = 44, height = 24, gap = 3;
    int top = gap;
    for (const auto& row : kPad) {
        int left = gap;
        for (const PadButton& pad : row) {
            // The double width overlaps nothing, as this button is the last in its row.
            const bool wide = std::string(pad.name) == "Backspace";
            auto* button = new TButton(this, QString::fromUtf8(pad.caption));
            button->setObjectName(QString::fromUtf8(pad.name));
            button->setGeometry(left, top, wide ? 2 * width : width, height);
            button->setFocusPolicy(Qt::NoFocus); // the caret stays in the formula box
            // A null insert must be tested before it becomes a string: "sin" without one inserts
            // "sin(", ready for the argument.
            const std::string insert = pad.insert ? pad.insert : std::string(pad.caption) + "(";
            const std::string name = pad.name;
            // Captures copies, because the handler outlives the loop's strings.
            button->OnClick = [this, name, insert] { ButtonClick(name, insert); };
            named.emplace_back(name, button);
            left += width + gap;
        }
        top += height + gap;
    }
    // The tenth column starts at 3 + 9 * 47 = 426 and the wide button ends at 514, so the width of
    // 517 leaves the usual gap. Five rows make the height 3 + 5 * 27 = 138.
    SetClientSize(10 * (width + gap) + width + gap, top);
}

// Answers null for a name that is not on the pad.
TButton* TEvaluatorButtonsForm::Button(const std::string& name) const
{
    for (const auto& [buttonName, button] : named)
        if (buttonName == name)
            return button;
    return nullptr;
}

// Edits a copy of the text at the caret and puts the whole back: "2*n" with the caret at 2 and the
// sin button becomes "2*sin(n" with the caret at 6. A selection is not replaced, unlike when
// typing.
void TEvaluatorButtonsForm::ButtonClick(const std::string& name, const std::string& insert)
{
    QString text = equation->toPlainText();
    int caret = equation->Caret();
    if (name == "Backspace") {
        // At the start of the text there is nothing before the caret to delete, so the text stays
        // as it is.
        if (!text.isEmpty() && caret > 0) {
            text.remove(caret - 1, 1);
            --caret;
        }
    } else {
        const QString typed = QString::fromStdString(insert);
        text.insert(caret, typed);
        caret += static_cast<int>(typed.size());
    }
    equation->setPlainText(text);
    // Setting the text moves the caret to the start, so it is put back afterwards.
    equation->SetCaret(caret);
}
