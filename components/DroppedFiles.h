// The files a drop or a paste carries, and the commands of a dialog's file list. Main thread only.
#pragma once

#include <string>
#include <vector>

class QDragMoveEvent;
class QListWidget;
class QMimeData;
class QObject;
class TAction;

// The local files of the data that exist, in their order; none when it carries no file addresses.
std::vector<std::string> ExistingDroppedFiles(const QMimeData* data);

// For a list whose rows are reordered by dragging them within it: accepts a drag that started in the list itself
// and ignores any other (files from elsewhere, rows of another list). Returns whether it was accepted.
bool AcceptOwnDrag(QDragMoveEvent* event, const QObject* list);

// The remove command of a file list (Ctrl+X; the file before the removed one becomes the current one) and its
// remove-all command, owned by owner.
void MakeFileListRemoveActions(QObject* owner, QListWidget* list, TAction*& remove, TAction*& removeAll);
