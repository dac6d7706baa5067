// The cue points dialog of a sound window: the list of the sound's cues with the commands that add, edit, delete,
// move, play, view, copy, place automatically, export and import them. Everything done in one opening is one undo
// step, handed to the sound when the dialog closes and only when something changed. Modal; main thread only.
#pragma once

#include "components/HDog.h"

#include <memory>
#include <string>

#include "engine/AudioEditor.h"

class QTreeWidget;
class QTreeWidgetItem;
class SXCueList;
class TAction;
class TWaveView;

class TCueForm : public THDog {
    Q_OBJECT
public:
    TCueForm(QWidget* owner, TWaveView& window);

    QTreeWidget* List;
    TAction *New, *Edit, *Delete, *DeleteAll, *MoveToStart, *MoveToFinish, *SetStart, *SetFinish, *Play, *Stop, *View,
        *Copy, *Split, *Auto, *Export, *Import;

    // One row per cue in list order, the first selected.
    void FillList();
    // The text "Copy all" puts on the clipboard.
    std::string CopyText() const;
    // The steps after the export and import file dialogs.
    bool ExportTo(const std::string& path);
    bool ImportFrom(const std::string& path);
    // The sort column; a click on a header sets it and sorts again.
    void SortBy(int column);
    int SortColumn() const { return sortColumn_; }
    // Called after the dialog has closed: a changed sort column goes back to the key (a store that refuses it is
    // told).
    void KeepSettings();
    bool CuesChanged() const { return changed_; }
    // The cue index the selected row stands for, or -1.
    int SelectedCue() const;

private:
    void MakeActions();
    void ShowCue(QTreeWidgetItem* row, int index);
    void CuesWereChanged();
    // The first folder and name of the export and import dialogs.
    std::string SheetDialogPath() const;
    // The export (save) or import (open) dialog of cue sheets; the chosen path, or empty when cancelled.
    std::string AskSheetPath(bool save);
    int64_t SamplePosition(int index) const;
    // The close step: the pending record becomes the sound's undo step when the cues changed.
    void FormClose();

    TWaveView& window_;
    AudioEditor& sound_;
    SXCueList& cues_;
    std::unique_ptr<AudioEditor::UndoData> record_;
    bool changed_ = false;
    int sortColumn_ = 0;
    int storedSort_ = 0;
};
