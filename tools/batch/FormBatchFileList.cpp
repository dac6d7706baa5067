// The batch window's file list: files, playlists and folder patterns added through the dialogs, dropped on the
// window or pasted (a part of TBatchForm).
#include "tools/batch/FormBatch.h"

#include "components/DialogSettings.h"
#include "components/DroppedFiles.h"
#include "components/FrameFolder.h"
#include "engine/File.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "pages/formats/FormCustomSave.h"
#include "platform/ui/Dialogs.h"
#include "tools/batch/BatchFiles.h"
#include "tools/batch/FormBatchParts.h"
#include "tools/batch/FormFilePattern.h"
#include "tools/cues/MergeFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>

using namespace BatchFormParts;

// Every way of adding ends in AppendEntry, which turns away duplicates by looking them up in
// listedKeys. Dropped, pasted and chosen files first pass through AppendFileOrPlaylist, which
// replaces a playlist by its files, while folder patterns go in directly with the pattern flag
// set. The public methods run the idle pass once after their last entry, not once per row.
void TBatchForm::AddFileOrPlaylist(const std::string& path)
{
    AppendFileOrPlaylist(path);
    IdleRunner::RunOnce();
}

void TBatchForm::AddPattern(const std::string& path)
{
    AppendEntry(path, true);
    IdleRunner::RunOnce();
}

void TBatchForm::AddListEntry(const std::string& path, bool pattern)
{
    AppendEntry(path, pattern);
    IdleRunner::RunOnce();
}

void TBatchForm::AddFolderPattern(const std::string& folder, const std::string& pattern, bool subfolders)
{
    std::string root = folder;
    if (root.empty() || root.back() != '/')
        root += '/';
    AppendEntry(root + pattern, true);
    if (subfolders) {
        // Override cursors stack in Qt, so this call needs exactly one matching restore after the
        // loop.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        for (const std::string& entry : SubfolderEntries(root, pattern))
            AppendEntry(entry, true);
        QApplication::restoreOverrideCursor();
    }
    IdleRunner::RunOnce();
}

void TBatchForm::AddSubfolders(const std::string& root, const std::string& pattern)
{
    for (const std::string& entry : SubfolderEntries(root, pattern))
        AppendEntry(entry, true);
    IdleRunner::RunOnce();
}

void TBatchForm::DropFiles(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (DoesFileExist(name.c_str()))
            AppendFileOrPlaylist(name);
    IdleRunner::RunOnce();
}

std::string TBatchForm::EntryKey(const std::string& path, bool pattern)
{
    return (pattern ? "*" : "=") + path;
}

void TBatchForm::AppendFileOrPlaylist(const std::string& path)
{
    if (!IsPlaylist(path)) {
        AppendEntry(path, false);
        return;
    }
    // A playlist named inside a playlist is added as a plain file and not opened in turn.
    for (const std::string& file : ReadPlaylist(path))
        AppendEntry(file, false);
}

void TBatchForm::AppendEntry(const std::string& path, bool pattern)
{
    // Exact comparison: on this system A.WAV and a.wav are two files.
    if (listedKeysStale || listedKeys.size() != static_cast<size_t>(FileList->count())) {
        // The size test also catches rows added by other means, while the flag catches changes
        // that leave the count equal, such as an edited text.
        listedKeys.clear();
        for (int i = 0; i < FileList->count(); ++i) {
            const QListWidgetItem* row = FileList->item(i);
            listedKeys.insert(EntryKey(Str(row->text()), row->data(kPatternRole).toBool()));
        }
        listedKeysStale = false;
    }
    // One call both tests and records the key; a key already present means the row exists, and
    // nothing is added.
    if (!listedKeys.insert(EntryKey(path, pattern)).second)
        return;
    auto* row = new QListWidgetItem(QString::fromStdString(path));
    // Set before the row joins the list, so no dataChanged signal marks the keys as stale.
    row->setData(kPatternRole, pattern);
    FileList->addItem(row);
}

void TBatchForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TBatchForm::dropEvent(QDropEvent* event)
{
    DropFiles(ExistingDroppedFiles(event->mimeData()));
    event->acceptProposedAction();
}

void TBatchForm::ListPasteClick()
{
    DropFiles(ExistingDroppedFiles(QApplication::clipboard()->mimeData()));
}

void TBatchForm::AddFilesClick()
{
    QFileDialog dialog(this, QStringLiteral("添加文件"), QString::fromStdString(Options.SoundFolder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    SetDialogFilter(&dialog, addFilesFilter, true);
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    for (const QString& path : dialog.selectedFiles())
        AppendFileOrPlaylist(path.toStdString());
    IdleRunner::RunOnce();
}

void TBatchForm::AddFolderClick()
{
    TFilePatternForm form(this);
    form.Folder->AllowCreate = false;
    std::string stored;
    // A failed read leaves the folder empty, and the dialog still opens.
    try {
        stored = SXRegistry(kKey).ReadString("AddFolder", "");
    } catch (const Registry::Error&) {
    }
    form.Folder->SetFolder(QString::fromStdString(stored));
    if (form.ShowModal() != mrOk)
        return;
    FilePattern chosen = form.Chosen();
    SaveDialogValues(kKey, [&chosen](SXRegistry& key) { key.WriteString("AddFolder", chosen.Folder); });
    // An empty filter stands for "*.*", since the folder path alone would name no pattern.
    if (chosen.Filter.empty())
        chosen.Filter = "*.*";
    AddFolderPattern(chosen.Folder, chosen.Filter, chosen.SubFolders);
}
