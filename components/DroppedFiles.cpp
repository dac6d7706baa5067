/*
 * Filters what is dropped on a dialog's list and builds the commands that take rows out of it. The
 * commands hold the plain list pointer, so the list must live as long as they can run.
 */
#include "components/DroppedFiles.h"

#include "engine/File.h"
#include "platform/ui/Idle.h"

#include <QDragMoveEvent>
#include <QKeySequence>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

bool AcceptOwnDrag(QDragMoveEvent* event, const QObject* list)
{
    if (event->source() != list) {
        event->ignore();
        return false;
    }
    event->acceptProposedAction();
    return true;
}

std::vector<std::string> ExistingDroppedFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        const std::string path = url.toLocalFile().toStdString();
        // toLocalFile is empty for an address that is not a local file, so web links drop out
        // here.
        if (!path.empty() && DoesFileExist(path.c_str()))
            files.push_back(path);
    }
    return files;
}

void MakeFileListRemoveActions(QObject* owner, QListWidget* list, TAction*& remove, TAction*& removeAll)
{
    remove = new TAction(owner);
    remove->setText(QStringLiteral("删除(&D)"));
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    remove->OnUpdate = [list](TAction* a) { a->setEnabled(list->currentRow() >= 0); };
    remove->OnExecute = [list](TAction*) {
        const int row = list->currentRow();
        // takeItem hands the item over to the caller, so it must be deleted here.
        delete list->takeItem(row);
        if (list->count() > 0)
            list->setCurrentRow(std::max(row - 1, 0));
    };
    removeAll = new TAction(owner);
    removeAll->OnUpdate = [list](TAction* a) { a->setEnabled(list->count() > 0); };
    removeAll->OnExecute = [list](TAction*) { list->clear(); };
}
