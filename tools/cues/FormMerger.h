// The file merger dialog: a list of sound files in the order they are joined (added from the open dialog, dropped
// from the desktop, pasted, or read from playlists; reordered by dragging), the preferred rate and whether a cue
// sheet is written. Merge asks for the output name and format and joins the files. Modal; main thread only.
#pragma once

#include "components/HDog.h"

#include <QListWidget>

#include <string>
#include <vector>

namespace Sap {
class Format;
}
class QMenu;
class QPushButton;
class TAction;
class TCheck;
class TNumBox;

// The merger's list of files. An item dragged within the list moves before the item it is dropped on, or after it
// when it came from above, so a drop anywhere on a row means that row; a drop below the last row moves it to the
// end. Drags from elsewhere are left to the dialog (files from the desktop).
class TMergerFileList : public QListWidget {
    Q_OBJECT
public:
    explicit TMergerFileList(QWidget* owner);
    // The drop step with the item under the drop point (none: the empty part of the list): the selected item moves
    // by the rule above and ends selected and focused; dropped on itself nothing changes.
    void DropOn(QListWidgetItem* target);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TFileMergerForm : public THDog {
    Q_OBJECT
public:
    explicit TFileMergerForm(QWidget* owner);
    // Called after the window has closed: its place goes back to the key (a store that refuses it is told).
    void KeepSettings();

    TMergerFileList* FileList;
    QPushButton* AddFiles;
    QPushButton* RemoveFile;
    QPushButton* RemoveAllFiles;
    QPushButton* ButtonMerge;
    TAction* RemoveFileAction;
    TAction* RemoveAllFileAction;
    TAction* MergeAction;
    TAction* ListPaste;
    TNumBox* Rate;
    TCheck* CueFile;

    // A playlist adds each file it names that exists (missing names are reported, each once); any other path is
    // one item.
    void AddFileOrPlaylist(const std::string& path);
    std::vector<std::string> Files() const;
    // The merge after the save dialog: true when the output was written (the dialog then closes with OK).
    bool MergeTo(const std::string& output, Sap::Format* format);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Merge();
    void PasteFiles();

    double rate_ = 44100;
    bool cueFile_ = false;
};
