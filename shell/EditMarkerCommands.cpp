// The marker and cue-point commands of the main window's edit menu: markers typed in a dialog, the previous
// selection, markers dropped at the play or record position, the saved range; cues dropped, jumped to and used to
// split the file. They act on the active sound window.
#include "components/Action.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "shell/options/FormKeyboard.h"
#include "shell/MainForm.h"
#include "tools/dialogs/FormSetMarker.h"
#include "tools/cues/FormSplitFile.h"

#include <QMenu>
#include <string_view>

// Builds the marker and cue submenus and carries out the marker commands that need more than one
// call on the window. The handlers look up the idle window each time they run and do nothing
// without one. Marker changes made here work on local copies of start and finish and reach the
// window in a single SetSelection call, so it never sees a half-changed pair. The cue commands
// come from tables whose values are copied into the handlers, and the window does the work.
void TMainForm::AddMarkerCommands(QMenu* menu)
{
    TMainAction* set =
        AddAction(menu, "EditMarkerSet", QStringLiteral("设置标记(&S)..."), QKeySequence(Qt::SHIFT | Qt::Key_E));
    set->OnExecute = [this](TAction*) { EditMarkerSetExecute(); };
    set->OnUpdate = [this](TAction* a) { a->setEnabled(IdleWindow() && IdleWindow()->Sound().TotalLength() > 0); };
    TMainAction* previous = AddAction(menu, "EditMarkerPrevious", QStringLiteral("上一个选区(&P)"),
                                      QKeySequence(Qt::SHIFT | Qt::Key_Backslash));
    previous->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow())
            w->PreviousSelection();
    };
    previous->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        // Enabled only while the sound holds earlier selections to go back to.
        a->setEnabled(w && w->Sound().HasMarkerHistory());
    };
    menu->addSeparator();
    TMainAction* dropStart = AddAction(menu, "EditMarkerDropStart", QStringLiteral("开始标记移到播放位置(&B)"),
                                       QKeySequence(Qt::Key_BracketLeft));
    dropStart->OnExecute = [this](TAction*) { EditMarkerDropExecute(false); };
    TMainAction* dropFinish = AddAction(menu, "EditMarkerDropFinish", QStringLiteral("结束标记移到播放位置(&E)"),
                                        QKeySequence(Qt::Key_BracketRight));
    dropFinish->OnExecute = [this](TAction*) { EditMarkerDropExecute(true); };
    // Both drops share one rule, so one handler is assigned to the two actions.
    for (TMainAction* drop : {dropStart, dropFinish})
        drop->OnUpdate = [this](TAction* a) {
            TWaveView* w = IdleWindow();
            // A negative position means there is none, so the items are enabled only while playing
            // or recording gives a place to drop at; position 0 counts.
            a->setEnabled(w && (w->GetPlayPosition() >= 0 || w->GetRecordPosition() >= 0));
        };
    menu->addSeparator();
    // The two range items have keys of their own, apart from the keyboard list.
    TMainAction* save = AddAction(menu, "EditMarkerSaveRange", QStringLiteral("保存范围(&V)"));
    SetMenuItemKey(save, QKeySequence(Qt::SHIFT | Qt::Key_M));
    save->OnExecute = OnIdleWindow(&TWaveForm::SaveRange);
    save->OnUpdate = [this](TAction* a) { a->setEnabled(IdleWindow() && IdleWindow()->Sound().TotalLength() > 0); };
    TMainAction* recall = AddAction(menu, "EditMarkerRecallRange", QStringLiteral("恢复范围(&R)"));
    SetMenuItemKey(recall, QKeySequence(Qt::SHIFT | Qt::Key_R));
    recall->OnExecute = OnIdleWindow(&TWaveForm::RecallRange);
    recall->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && w->HasSavedRange());
    };
}

// The dialog gets pointers to local copies, so cancelling it leaves the window's selection as it
// was.
void TMainForm::EditMarkerSetExecute()
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    AudioEditor& sound = w->Sound();
    int64_t start = w->GetStart(), finish = w->GetFinish();
    // Finish is passed before start. Both are int64_t pointers, so the compiler would not notice
    // if they were swapped.
    TSetMarkerForm form(this, sound.GetRate(), sound.TotalLength(), &finish, &start);
    if (form.ShowModal() == mrOk)
        w->SetSelection(start, finish, true);
}

// Moves one marker to the current position and keeps start at or before finish by moving the other
// marker to its end of the sound when they would cross.
void TMainForm::EditMarkerDropExecute(bool finishMarker)
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    // While the sound records, the record position counts; otherwise the play position does.
    const int64_t position = w->Sound().IsRecording() ? w->GetRecordPosition() : w->GetPlayPosition();
    int64_t start = w->GetStart(), finish = w->GetFinish();
    if (finishMarker) {
        finish = position;
        // In a selection of 2000 to 6000, a finish dropped at 1000 gives 0 to 1000, while one
        // dropped at 3000 gives 2000 to 3000. Dropping exactly on the start gives an empty
        // selection.
        if (position < start)
            start = 0;
    } else {
        start = position;
        // In a sound of 10000 frames with 2000 to 6000 selected, a start dropped at 8000 gives
        // 8000 to 10000.
        if (finish < position)
            finish = w->Sound().TotalLength();
    }
    w->SetSelection(start, finish, true);
}

void TMainForm::AddCueCommands(QMenu* menu)
{
    // The placement each drop passes to the window: 0 the play or record position, 1 the start marker, 2 the
    // finish marker, 3 the play position with the cue's editor opened.
    struct DropItem {
        const char* name;
        const char* caption;
        QKeySequence key;
        int where;
    };
    const DropItem drops[] = {
        {"EditCueDrop", "放置提示点(&D)", QKeySequence(Qt::CTRL | Qt::Key_Q), 0},
        {"EditCueDropStart", "在开始标记处放置(&S)", QKeySequence(Qt::Key_Q), 1},
        {"EditCueDropFinish", "在结束标记处放置(&F)", QKeySequence(Qt::SHIFT | Qt::Key_Q), 2},
        {"EditCueDropEdit", "放置并编辑提示点(&E)...", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Q), 3},
        {"KeyCue", "放置提示点", QKeySequence(Qt::Key_F12), 0},
    };
    for (const DropItem& d : drops) {
        // EditCueDrop and KeyCue share placement 0, so the name tells them apart. The string_view
        // compares the characters; comparing the pointers would not be reliable. Another entry
        // with placement 0 would stay out of the menu unless this test is changed.
        const bool inMenu = d.where != 0 || std::string_view(d.name) == "EditCueDrop";
        // A null menu makes the action one that is reached by its key alone.
        TMainAction* a = AddAction(inMenu ? menu : nullptr, d.name, QString::fromUtf8(d.caption), d.key);
        a->OnExecute = [this, where = d.where](TAction*) {
            if (TWaveView* w = IdleWindow())
                w->DropCue(where);
        };
        // KeyCue gets no update handler, having no item to grey out; the window check in its
        // OnExecute is what covers the case of no idle window.
        if (inMenu)
            a->OnUpdate = [this](TAction* action) { action->setEnabled(IdleWindow() != nullptr); };
    }
    menu->addSeparator();
    struct JumpItem {
        const char* name;
        const char* caption;
        QKeySequence key;
        bool next;
        bool start;
    };
    const JumpItem jumps[] = {
        {"EditCueJumpNext", "开始标记移到下一个提示点(&N)", QKeySequence(Qt::CTRL | Qt::Key_J), true, true},
        {"EditCueJumpPrevious", "开始标记移到上一个提示点(&P)", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_J), false,
         true},
        {"EditCueJumpNextFinish", "结束标记移到下一个提示点(&X)", QKeySequence(Qt::ALT | Qt::Key_J), true, false},
        {"EditCueJumpPreviousFinish", "结束标记移到上一个提示点(&R)", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_J),
         false, false},
    };
    for (const JumpItem& j : jumps) {
        TMainAction* a = AddAction(menu, j.name, QString::fromUtf8(j.caption), j.key);
        // The two flags are independent: next picks the direction and start picks which marker
        // moves, which gives the four items. They are copied because the table is local.
        a->OnExecute = [this, next = j.next, start = j.start](TAction*) {
            TWaveView* w = IdleWindow();
            if (w && next)
                w->JumpToNextCue(start);
            else if (w)
                w->JumpToPreviousCue(start);
        };
        a->OnUpdate = [this](TAction* action) {
            // Only a sound that is not empty is required here; whether a cue lies in that
            // direction is left to the window's jump methods.
            action->setEnabled(IdleWindow() && IdleWindow()->Sound().TotalLength() > 0);
        };
    }
    menu->addSeparator();
    TMainAction* split = AddAction(menu, "EditCueSplitFile", QStringLiteral("按提示点拆分文件(&L)..."));
    split->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow())
            SplitFile(this, w->Sound());
    };
    split->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        // Splitting needs at least one cue as well as a sound that is not empty, as the cues are
        // the places to split at.
        a->setEnabled(w && w->Sound().TotalLength() > 0 && w->Sound().Cues().count > 0);
    };
}
