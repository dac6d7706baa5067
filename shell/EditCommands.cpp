// The main window's edit menu: undo and redo with the popup of undo steps, the clipboard commands, removing and
// silencing, the selection and the channel choice; the markers and cue points (EditMarkerCommands.cpp) and the
// commands with dialogs (EditDialogCommands.cpp) have units of their own. The operations belong to the sound window;
// the commands run them on the active one, and wait while a long job of it runs.
#include "components/Action.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "shell/MainForm.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// The most undo steps the popup lists.
constexpr int kUndoPopupItems = 20;

} // namespace

// Fills the edit menu, where the order of the calls is the order of the items, and gives the items
// two handlers: OnExecute runs the operation and OnUpdate sets the enabled state, and for some the
// caption or check mark. Most handlers ask IdleWindow for the target at the moment they run and
// hold no window between calls, so a null answer disables the item or makes the command do
// nothing. SelectionAction, ClipboardEnable and WholeSoundDisables hold the enabling rules that
// several items share. The popup of undo steps works apart from the menu and replays single undos.
void TMainForm::BuildEditMenu()
{
    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    AddUndoCommands(edit);
    edit->addSeparator();
    AddClipboardCommands(edit);
    AddPasteCommands(edit);
    edit->addSeparator();
    AddRemoveCommands(edit);
    AddSilenceCommands(edit);
    edit->addSeparator();
    AddSelectionCommands(edit);
    AddChannelCommands(edit->addMenu(QStringLiteral("声道(&H)")));
    edit->addSeparator();
    AddMarkerCommands(edit->addMenu(QStringLiteral("标记(&K)")));
    AddCueCommands(edit->addMenu(QStringLiteral("提示点(&Q)")));
    AddCueLinesCommand(edit);
}

// Both captions are rebuilt at each update from the interface text and the name of the step that
// would run next, so the menu shows what is about to be undone or redone.
void TMainForm::AddUndoCommands(QMenu* menu)
{
    TMainAction* undo =
        AddAction(menu, "EditUndo", QString::fromUtf8(InterfaceText(Text::Undo)), QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->OnExecute = OnIdleWindow(&TWaveForm::Undo);
    undo->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        const bool can = w && w->Sound().CanUndo();
        // Index 0 is the step that the next undo takes back. The name is asked for only when there
        // is a step, and a null name leaves the plain caption.
        const char* name = can ? w->Sound().GetUndoName(0) : nullptr;
        a->setEnabled(can);
        // The two texts are joined with nothing between them, so a space before the step's name
        // has to come from one of the texts. The cast holds because this handler is set on an
        // action that AddAction returned as a TMainAction.
        static_cast<TMainAction*>(a)->SetCaption(QString::fromUtf8(InterfaceText(Text::Undo)) +
                                                 QString::fromUtf8(name ? name : ""));
    };
    TMainAction* redo =
        AddAction(menu, "EditRedo", QString::fromUtf8(InterfaceText(Text::Redo)), QKeySequence(Qt::CTRL | Qt::Key_Y));
    redo->OnExecute = OnIdleWindow(&TWaveForm::Redo);
    redo->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        const bool can = w && w->Sound().CanRedo();
        const char* name = can ? w->Sound().GetRedoName() : nullptr;
        a->setEnabled(can);
        static_cast<TMainAction*>(a)->SetCaption(QString::fromUtf8(InterfaceText(Text::Redo)) +
                                                 QString::fromUtf8(name ? name : ""));
    };
}

// Returns false only when there is no control. Without an idle window it still returns true,
// though no popup is shown.
bool TMainForm::EditUndoContextPopup(QWidget* control, const QPoint& screenPoint)
{
    if (!control)
        return false;
    // The previous popup goes first, even when no new one follows, so its entries cannot outlast
    // the undo list they were built from.
    undoPopup_.reset();
    TWaveView* w = IdleWindow();
    if (!w)
        return true;
    // The menu is a member because popup() returns at once; a local one would be destroyed before
    // the user could choose.
    undoPopup_ = std::make_unique<QMenu>(this);
    undoPopup_->setObjectName(QStringLiteral("UndoPopup"));
    for (int index = 0; index < kUndoPopupItems; ++index) {
        const char* name = w->Sound().GetUndoName(index);
        // A null name marks the end of the steps. With three steps the indexes 0 to 2 give items
        // and index 3 ends the loop.
        if (!name)
            break;
        QAction* item = undoPopup_->addAction(QString::fromUtf8(name));
        // The index is captured by value since the loop variable is gone when the item is clicked.
        connect(item, &QAction::triggered, this,
                [this, index] { RunCommand([this, index] { EditUndoContextClick(index); }); });
    }
    undoPopup_->popup(screenPoint);
    return true;
}

// Choosing a step also undoes the newer ones above it, so index 0 undoes one step and index 2
// undoes three.
void TMainForm::EditUndoContextClick(int index)
{
    // The window is looked up again because the popup does not block, and the window that was idle
    // when it opened may no longer be.
    TWaveView* w = IdleWindow();
    // CanUndo is asked before each step, so a list that has become shorter ends the loop early
    // instead of undoing past its end.
    for (int i = 0; w && i <= index && w->Sound().CanUndo(); ++i)
        w->Undo();
}

void TMainForm::AddClipboardCommands(QMenu* menu)
{
    SelectionAction(menu, "EditCut", QStringLiteral("剪切(&T)"), QKeySequence(Qt::CTRL | Qt::Key_X), &TWaveForm::Cut);
    SelectionAction(menu, "EditCopy", QStringLiteral("复制(&C)"), QKeySequence(Qt::CTRL | Qt::Key_C), &TWaveForm::Copy);
    // Copying to a file is a method of the main form, not a TWaveForm operation, so
    // SelectionAction cannot build this item; its OnUpdate repeats the same rule by hand.
    TMainAction* copyTo = AddAction(menu, "EditCopyTo", QStringLiteral("复制到(&O)..."));
    copyTo->OnExecute = [this](TAction*) { FileSaveSelectionExecute(); };
    copyTo->OnUpdate = [this](TAction* a) { a->setEnabled(IdleSelection() > 0); };
}

// The four plain pastes differ only in the position they compute, so they come from one table and
// share a handler.
void TMainForm::AddPasteCommands(QMenu* menu)
{
    // Where each paste puts the clipboard sound in the window's sound.
    struct PasteItem {
        const char* name;
        const char* caption;
        QKeySequence key;
        // A plain function pointer, so the lambdas in the table can capture nothing and must
        // return exactly int64_t, which is why the beginning is written as int64_t{0}.
        int64_t (*position)(TWaveView&);
    };
    const PasteItem pastes[] = {
        {"EditPaste", "粘贴(&P)", QKeySequence(Qt::CTRL | Qt::Key_V), [](TWaveView& w) { return w.GetStart(); }},
        {"EditPasteAtBeginning", "粘贴到开头(&B)", QKeySequence(Qt::CTRL | Qt::Key_B),
         [](TWaveView&) { return int64_t{0}; }},
        {"EditPasteAtFinish", "粘贴到结束标记(&F)", QKeySequence(Qt::CTRL | Qt::Key_F),
         [](TWaveView& w) { return w.GetFinish(); }},
        {"EditPasteAtEnd", "粘贴到末尾(&E)", QKeySequence(Qt::CTRL | Qt::Key_E),
         [](TWaveView& w) { return w.Sound().TotalLength(); }},
    };
    for (const PasteItem& p : pastes) {
        TMainAction* a = AddAction(menu, p.name, QString::fromUtf8(p.caption), p.key);
        // The position function is copied into the handler, as the table is local and gone once
        // this method returns. It is called at execution, so it sees the markers and length of
        // that moment.
        a->OnExecute = [this, position = p.position](TAction*) {
            if (TWaveView* w = IdleWindow())
                w->Paste(position(*w));
        };
        a->OnUpdate = ClipboardEnable();
    }
    TMainAction* pasteNew =
        AddAction(menu, "EditPasteNew", QStringLiteral("粘贴为新声音(&N)"), QKeySequence(Qt::CTRL | Qt::Key_P));
    pasteNew->OnExecute = [this](TAction*) { EditPasteNewExecute(); };
    // Pasting as a new sound makes its own window, so unlike the other pastes it asks only for a
    // clipboard sound and works with no window open.
    pasteNew->OnUpdate = [](TAction* a) { a->setEnabled(ClipboardSound().TotalLength() > 0); };
    TMainAction* mix = AddAction(menu, "EditMix", QStringLiteral("混音(&M)..."), QKeySequence(Qt::CTRL | Qt::Key_M));
    mix->OnExecute = [this](TAction*) { EditMixExecute(); };
    mix->OnUpdate = ClipboardEnable();
    TMainAction* crossfade =
        AddAction(menu, "EditCrossfade", QStringLiteral("交叉渐弱(&X)..."), QKeySequence(Qt::CTRL | Qt::Key_D));
    crossfade->OnExecute = [this](TAction*) { EditCrossfadeExecute(); };
    crossfade->OnUpdate = ClipboardEnable();
    TMainAction* overwrite =
        AddAction(menu, "EditOverwrite", QStringLiteral("覆盖(&W)"), QKeySequence(Qt::CTRL | Qt::Key_K));
    overwrite->OnExecute = OnIdleWindow(&TWaveForm::Overwrite);
    overwrite->OnUpdate = ClipboardEnable();
    TMainAction* replace =
        AddAction(menu, "EditReplace", QStringLiteral("替换(&R)"), QKeySequence(Qt::CTRL | Qt::Key_R));
    replace->OnExecute = OnIdleWindow(&TWaveForm::Replace);
    replace->OnUpdate = ClipboardEnable();
}

void TMainForm::AddRemoveCommands(QMenu* menu)
{
    SelectionAction(menu, "EditDelete", QStringLiteral("删除(&D)"), QKeySequence(Qt::Key_Delete), &TWaveForm::Delete);
    TMainAction* trim = AddAction(menu, "EditTrim", QStringLiteral("剪裁(&I)"), QKeySequence(Qt::CTRL | Qt::Key_T));
    trim->OnExecute = OnIdleWindow(&TWaveForm::Trim);
    // Trim follows the rule for the whole sound rather than the one for a selection, so it is
    // disabled when the selection already spans everything.
    trim->OnUpdate = WholeSoundDisables();
    SelectionAction(menu, "EditMute", QStringLiteral("静音(&S)"), QKeySequence(), &TWaveForm::Mute);
}

void TMainForm::AddSelectionCommands(QMenu* menu)
{
    TMainAction* view =
        AddAction(menu, "EditSelectView", QStringLiteral("选择可见范围(&V)"), QKeySequence(Qt::CTRL | Qt::Key_W));
    view->OnExecute = OnIdleWindow(&TWaveForm::SelectView);
    view->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        // One differing edge is enough: with 1000 to 5000 in view, a selection of 1000 to 4000
        // leaves the item enabled and 1000 to 5000 disables it.
        a->setEnabled(w && (w->GetStart() != w->ViewStart() || w->GetFinish() != w->ViewEnd()));
    };
    TMainAction* all = AddAction(menu, "EditSelectAll", QStringLiteral("全选(&A)"), QKeySequence(Qt::CTRL | Qt::Key_A));
    all->OnExecute = OnIdleWindow(&TWaveForm::SelectAll);
    all->OnUpdate = WholeSoundDisables();
}

// Builds an item that runs a window operation and is enabled only while IdleSelection is above
// zero, so an empty selection disables it.
TMainAction* TMainForm::SelectionAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                                        void (TWaveForm::*operation)())
{
    TMainAction* a = AddAction(menu, name, caption, key);
    a->OnExecute = OnIdleWindow(operation);
    a->OnUpdate = [this](TAction* action) { action->setEnabled(IdleSelection() > 0); };
    return a;
}

std::function<void(TAction*)> TMainForm::ClipboardEnable()
{
    // The clipboard is read at each update, not when the menu is built, so the items follow later
    // cuts and copies.
    return [this](TAction* a) { a->setEnabled(IdleWindow() && ClipboardSound().TotalLength() != 0); };
}

std::function<void(TAction*)> TMainForm::WholeSoundDisables()
{
    // Nothing to trim or to select when the whole sound is selected already.
    return [this](TAction* a) {
        TWaveView* w = IdleWindow();
        // Only lengths are compared. In a sound of 48000 frames, 0 to 48000 disables the item and
        // 100 to 48000, a length of 47900, enables it; an empty sound gives 0 against 0 and
        // disables it too.
        a->setEnabled(w && w->GetFinish() - w->GetStart() != w->Sound().TotalLength());
    };
}

void TMainForm::AddChannelCommands(QMenu* menu)
{
    TMainAction* channel = AddAction(menu, "EditChannel", QStringLiteral("切换声道(&N)"));
    channel->OnExecute = OnIdleWindow(&TWaveForm::CycleChannel);
    channel->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && w->Sound().GetChannels() != 0);
    };
    menu->addSeparator();
    struct ChannelItem {
        const char* name;
        const char* caption;
        int mask;
        QKeySequence key;
    };
    for (const ChannelItem& c :
         {ChannelItem{"EditChannelBoth", "两者(&B)", -1, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_B)},
          ChannelItem{"EditChannelLeft", "左声道(&L)", 1, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_L)},
          ChannelItem{"EditChannelRight", "右声道(&R)", 2, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R)}}) {
        TMainAction* a = AddAction(menu, c.name, QString::fromUtf8(c.caption), c.key);
        a->setCheckable(true);
        // The handlers run long after the list behind c is gone, so they capture this copy.
        const int mask = c.mask;
        a->OnExecute = [this, mask](TAction*) {
            if (TWaveView* w = IdleWindow())
                w->SetChannel(mask);
        };
        // A checkable action flips its own mark when clicked. Setting the mark from the sound's
        // selection here makes the three items show one choice without an action group.
        a->OnUpdate = [this, mask](TAction* action) {
            TWaveView* w = IdleWindow();
            if (!w) {
                action->setEnabled(false);
                return;
            }
            // Choosing a channel needs at least two of them and a sound that is not empty; the
            // mark below is set even when the item is disabled.
            action->setEnabled(w->Sound().TotalLength() != 0 && w->Sound().GetChannels() >= 2);
            action->setChecked(w->Sound().GetChannelSelection() == mask);
        };
    }
}

// Uses ActiveWaveView instead of IdleWindow, since showing lines changes only the display and need
// not wait for a running job.
void TMainForm::AddCueLinesCommand(QMenu* menu)
{
    TMainAction* cueLines = AddAction(menu, "EditCueShowLines", QStringLiteral("提示点线"));
    cueLines->setCheckable(true);
    cueLines->OnExecute = [this](TAction*) {
        if (TWaveView* w = ActiveWaveView()) {
            w->ShowCueLines(!w->CueLinesShown());
            // The option is read back from the window, so it takes on the state of the window last
            // toggled, even if the two differed before.
            Options.CueLines = w->CueLinesShown();
        } else {
            // With no window the option alone is flipped, and the check mark then shows the
            // option.
            Options.CueLines = !Options.CueLines;
        }
    };
    cueLines->OnUpdate = [this](TAction* a) {
        TWaveView* w = ActiveWaveView();
        a->setChecked(w ? w->CueLinesShown() : Options.CueLines);
    };
}
