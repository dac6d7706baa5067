// The main window's edit menu: undo and redo, the clipboard, selecting all, the channel choice and the cue lines.
// The operations themselves belong to the sound window; the commands run them on the active one.
#include "components/Action.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "shell/MainForm.h"

#include <QMenu>
#include <QMenuBar>

void TMainForm::BuildEditMenu()
{
    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    AddUndoCommands(edit);
    edit->addSeparator();
    AddClipboardCommands(edit);
    AddSilenceCommands(edit);
    edit->addSeparator();
    TMainAction* all = AddAction(edit, "EditSelectAll", QStringLiteral("全选(&A)"), QKeySequence(Qt::CTRL | Qt::Key_A));
    all->OnExecute = OnIdleWindow(&TWaveForm::SelectAll);
    all->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && IdleSelection() != w->Sound().TotalLength());
    };
    AddChannelCommands(edit->addMenu(QStringLiteral("声道(&H)")));
    AddCueLinesCommand(edit);
}

void TMainForm::AddUndoCommands(QMenu* menu)
{
    TMainAction* undo =
        AddAction(menu, "EditUndo", QString::fromUtf8(InterfaceText(Text::Undo)), QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->OnExecute = OnIdleWindow(&TWaveForm::Undo);
    undo->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        const bool can = w && w->Sound().CanUndo();
        const char* name = can ? w->Sound().GetUndoName(0) : nullptr;
        a->setEnabled(can);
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

void TMainForm::AddClipboardCommands(QMenu* menu)
{
    auto selectionAction = [&](const char* name, const QString& caption, const QKeySequence& key,
                               void (TWaveForm::*operation)()) {
        TMainAction* a = AddAction(menu, name, caption, key);
        a->OnExecute = OnIdleWindow(operation);
        a->OnUpdate = [this](TAction* action) { action->setEnabled(IdleSelection() > 0); };
        return a;
    };
    selectionAction("EditCut", QStringLiteral("剪切(&T)"), QKeySequence(Qt::CTRL | Qt::Key_X), &TWaveForm::Cut);
    selectionAction("EditCopy", QStringLiteral("复制(&C)"), QKeySequence(Qt::CTRL | Qt::Key_C), &TWaveForm::Copy);
    TMainAction* copyTo = AddAction(menu, "EditCopyTo", QStringLiteral("复制到(&O)..."));
    copyTo->OnExecute = [this](TAction*) { FileSaveSelectionExecute(); };
    copyTo->OnUpdate = [this](TAction* a) { a->setEnabled(IdleSelection() > 0); };
    TMainAction* paste = AddAction(menu, "EditPaste", QStringLiteral("粘贴(&P)"), QKeySequence(Qt::CTRL | Qt::Key_V));
    paste->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow())
            w->Paste(w->GetStart());
    };
    paste->OnUpdate = [this](TAction* a) { a->setEnabled(IdleWindow() && ClipboardSound().TotalLength() != 0); };
    selectionAction("EditDelete", QStringLiteral("删除(&D)"), QKeySequence(Qt::Key_Delete), &TWaveForm::Delete);
}

void TMainForm::AddChannelCommands(QMenu* menu)
{
    TMainAction* channel = AddAction(nullptr, "EditChannel", QStringLiteral("切换声道"));
    channel->OnExecute = OnIdleWindow(&TWaveForm::CycleChannel);
    channel->OnUpdate = [this](TAction* a) { a->setEnabled(IdleWindow() != nullptr); };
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
        const int mask = c.mask;
        a->OnExecute = [this, mask](TAction*) {
            if (TWaveView* w = IdleWindow())
                w->SetChannel(mask);
        };
        a->OnUpdate = [this, mask](TAction* action) {
            TWaveView* w = IdleWindow();
            const bool stereo = w && w->Sound().TotalLength() != 0 && w->Sound().GetChannels() >= 2;
            action->setEnabled(stereo);
            action->setChecked(stereo && w->Sound().GetChannelSelection() == mask);
        };
    }
}

void TMainForm::AddCueLinesCommand(QMenu* menu)
{
    TMainAction* cueLines = AddAction(menu, "EditCueShowLines", QStringLiteral("提示点线"));
    cueLines->setCheckable(true);
    cueLines->OnExecute = [this](TAction*) {
        if (TWaveView* w = ActiveWaveView()) {
            w->ShowCueLines(!w->CueLinesShown());
            Options.CueLines = w->CueLinesShown();
        } else {
            Options.CueLines = !Options.CueLines;
        }
    };
    cueLines->OnUpdate = [this](TAction* a) {
        TWaveView* w = ActiveWaveView();
        a->setChecked(w ? w->CueLinesShown() : Options.CueLines);
    };
}
