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

void TBatchForm::AddFileOrPlaylist(const std::string& path)
{
    if (!IsPlaylist(path)) {
        AddListEntry(path);
        return;
    }
    for (const std::string& file : ReadPlaylist(path))
        AddListEntry(file);
}

void TBatchForm::AddListEntry(const std::string& path)
{
    // Exact comparison: on this system A.WAV and a.wav are two files.
    const QString entry = QString::fromStdString(path);
    for (int i = 0; i < FileList->count(); ++i)
        if (FileList->item(i)->text() == entry)
            return;
    FileList->addItem(entry);
    IdleRunner::RunOnce();
}

void TBatchForm::AddSubfolders(const std::string& root, const std::string& pattern)
{
    for (const std::string& entry : SubfolderEntries(root, pattern))
        AddFileOrPlaylist(entry);
}

void TBatchForm::DropFiles(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (DoesFileExist(name.c_str()))
            AddFileOrPlaylist(name);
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
        AddFileOrPlaylist(path.toStdString());
}

void TBatchForm::AddFolderClick()
{
    TFilePatternForm form(this);
    form.Folder->AllowCreate = false;
    std::string stored;
    try {
        stored = SXRegistry(kKey).ReadString("AddFolder", "");
    } catch (const Registry::Error&) {
    }
    form.Folder->SetFolder(QString::fromStdString(stored));
    if (form.ShowModal() != mrOk)
        return;
    FilePattern chosen = form.Chosen();
    SaveDialogValues(kKey, [&chosen](SXRegistry& key) { key.WriteString("AddFolder", chosen.Folder); });
    if (chosen.Filter.empty())
        chosen.Filter = "*.*";
    std::string folder = chosen.Folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    AddFileOrPlaylist(folder + chosen.Filter);
    if (chosen.SubFolders) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        AddSubfolders(folder, chosen.Filter);
        QApplication::restoreOverrideCursor();
    }
}
