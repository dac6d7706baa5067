/*
 * Collects sound files in a list the user can reorder and merges them, in row order, into one
 * output file. Paths come from the file dialog, the clipboard or a drop, and playlists are
 * expanded into their files on the way in. The buttons run actions whose update handlers decide
 * when they are enabled. Merge checks the fields and asks for the output name, then MergeTo builds
 * the request from the rows and the bound values and closes the dialog on success.
 */
#include "tools/cues/FormMerger.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/DroppedFiles.h"
#include "components/NumEdit.h"
#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "tools/cues/MergeFiles.h"
#include "tools/common/SaveName.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace {

constexpr const char* kMergerKey = "File Merger";

} // namespace

TMergerFileList::TMergerFileList(QWidget* owner) : QListWidget(owner)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    // Where inside a row the drop lands does not matter, so no line between rows is drawn.
    setDropIndicatorShown(false);
}

void TMergerFileList::DropOn(QListWidgetItem* target)
{
    QListWidgetItem* dragged = currentItem();
    // A row dropped on itself stays where it is.
    if (!dragged || !dragged->isSelected() || dragged == target)
        return;
    const int from = row(dragged);
    // Taking the item out moves a target below it up one place: inserting at the target's old place puts the item
    // after it then, and before it when the item came from below.
    const int to = target ? row(target) : count() - 1;
    takeItem(from);
    insertItem(to, dragged);
    setCurrentItem(dragged);
    dragged->setSelected(true);
    setFocus();
}

void TMergerFileList::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptOwnDrag(event, this);
}

void TMergerFileList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!AcceptOwnDrag(event, this))
        return;
    // Near the top or bottom edge the list scrolls, so a long list can be crossed in one drag.
    const int y = event->position().toPoint().y();
    if (y < autoScrollMargin() || y > viewport()->height() - autoScrollMargin())
        startAutoScroll();
}

void TMergerFileList::dropEvent(QDropEvent* event)
{
    // Only a row dragged within this list is moved here; DropOn works on the current row and knows
    // nothing of other sources.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    DropOn(itemAt(event->position().toPoint()));
    event->setDropAction(Qt::IgnoreAction); // the move is done: the view must not remove the dragged row again
    event->accept();
}

TFileMergerForm::TFileMergerForm(QWidget* owner) : THDog(owner)
{
    setWindowTitle(QStringLiteral("文件合并器"));
    SetClientSize(465, 300);
    setMinimumSize(465, 200);
    setSizeGripEnabled(true);
    ButtonHelp->SetHelpKey("ToolFileMerger.html");
    // Merging takes the place of OK: MergeTo closes the dialog itself with mrOk.
    ButtonOk->hide();
    setAcceptDrops(true);

    FileList = new TMergerFileList(this);
    FileList->setGeometry(8, 8, 340, 220);
    FileList->setContextMenuPolicy(Qt::CustomContextMenu);

    AddFiles = new QPushButton(QStringLiteral("添加文件..."), this);
    RemoveFile = new QPushButton(QStringLiteral("删除"), this);
    RemoveAllFiles = new QPushButton(QStringLiteral("全部删除"), this);
    ButtonMerge = new QPushButton(QStringLiteral("合并..."), this);
    int y = 8;
    for (QPushButton* b : {AddFiles, RemoveFile, RemoveAllFiles, ButtonMerge}) {
        b->setGeometry(356, y, 100, 24);
        y += 28;
    }
    ButtonMerge->setDefault(true);

    auto* rateLabel = new QLabel(QStringLiteral("首选采样速率："), this);
    rateLabel->setGeometry(8, 236, 100, 21);
    Rate = new TNumBox(this);
    Rate->setGeometry(110, 236, 90, 21);
    for (const char* item : {"5500", "6000", "7333", "8000", "11025", "16000", "22050", "32000", "44100", "48000",
                             "88200", "96000", "192000"})
        Rate->addItem(QString::fromLatin1(item));
    Rate->SetMin(1000);
    Rate->SetMax(192000);
    Rate->LineChange = 100;
    Rate->SetLabel("首选采样速率");
    Rate->Connect(rate_);
    CueFile = new TCheck(this, QStringLiteral("导出提示文件"));
    CueFile->setGeometry(210, 236, 140, 21);
    CueFile->Connect(cueFile_);

    MakeFileListRemoveActions(this, FileList, RemoveFileAction, RemoveAllFileAction);
    MergeAction = new TAction(this);
    // One file alone gives nothing to merge.
    MergeAction->OnUpdate = [this](TAction* a) { a->setEnabled(FileList->count() >= 2); };
    MergeAction->OnExecute = [this](TAction*) { Merge(); };
    ListPaste = new TAction(this);
    ListPaste->setText(QStringLiteral("粘贴(&P)"));
    ListPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // Paste depends on the clipboard naming files that exist, not merely on its holding something.
    ListPaste->OnUpdate = [](TAction* a) {
        a->setEnabled(!ExistingDroppedFiles(QApplication::clipboard()->mimeData()).empty());
    };
    ListPaste->OnExecute = [this](TAction*) { PasteFiles(); };
    // Their keys trigger them, and a triggered action runs its command itself: once.
    for (TAction* a : {RemoveFileAction, ListPaste}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    const std::pair<QPushButton*, TAction*> bound[] = {
        {RemoveFile, RemoveFileAction}, {RemoveAllFiles, RemoveAllFileAction}, {ButtonMerge, MergeAction}};
    for (const auto& [button, action] : bound) {
        TAction* a = action;
        QPushButton* b = button;
        connect(b, &QPushButton::clicked, a, [a] { a->Execute(); });
        // The button has no state of its own and follows what the action's update decides.
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    }
    connect(AddFiles, &QPushButton::clicked, this, [this] {
        RunCommand([this] {
            const QStringList chosen =
                AskOpenFileNames(this, QString::fromUtf8(InterfaceText(Text::AddFiles)), QString(), QString());
            for (const QString& path : chosen)
                AddFileOrPlaylist(path.toStdString());
        });
    });
    connect(FileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        for (TAction* a : {ListPaste, RemoveFileAction}) {
            a->Update();
            menu.addAction(a);
        }
        menu.exec(FileList->viewport()->mapToGlobal(at));
    });
    // The remove commands depend on the rows, so a new current row updates them at once.
    connect(FileList, &QListWidget::currentRowChanged, this, [] { IdleRunner::RunOnce(); });

    const SXRegistry key(kMergerKey);
    SXRect bounds;
    KeptValues(key).Rect("Position", bounds);
    // Without a usable stored rectangle the size set above stays.
    if (bounds.Width() > 0 && bounds.Height() > 0)
        setGeometry(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    IdleRunner::RunOnce();
}

void TFileMergerForm::KeepSettings()
{
    // The rectangle of a maximized or minimized window is not worth restoring; the one saved
    // before stays in the key.
    if (isMaximized() || isMinimized())
        return;
    const QRect r = geometry();
    // Qt's right() and bottom() name the last pixel inside, while SXRect holds the edge behind it.
    // A window at 100 with width 465 has right() 564; storing 565 gives 465 again on reading.
    const SXRect bounds{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    SaveDialogValues(kMergerKey, [&bounds](SXRegistry& key) { key.WriteRect("Position", bounds); });
}

void TFileMergerForm::AddFileOrPlaylist(const std::string& path)
{
    // Anything that is not a playlist is added as it is, and a path already in the list is added
    // again.
    if (!IsPlaylist(path)) {
        FileList->addItem(QString::fromStdString(path));
        return;
    }
    std::vector<std::string> missing;
    for (const std::string& file : ReadPlaylist(path, &missing))
        FileList->addItem(QString::fromStdString(file));
    // Reported after the files that were found are in the list, one message for each missing name.
    for (const std::string& name : missing)
        Messages().ShowError((name + "\n\n" + StatusText(2)).c_str(), "");
}

std::vector<std::string> TFileMergerForm::Files() const
{
    std::vector<std::string> files;
    for (int i = 0; i < FileList->count(); ++i)
        files.push_back(FileList->item(i)->text().toStdString());
    return files;
}

void TFileMergerForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the kind of data is tested while dragging; which of the paths exist is settled at the
    // drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFileMergerForm::dropEvent(QDropEvent* event)
{
    for (const std::string& path : ExistingDroppedFiles(event->mimeData()))
        AddFileOrPlaylist(path);
    event->acceptProposedAction();
}

void TFileMergerForm::PasteFiles()
{
    for (const std::string& path : ExistingDroppedFiles(QApplication::clipboard()->mimeData()))
        AddFileOrPlaylist(path);
}

void TFileMergerForm::Merge()
{
    // An invalid field stops here, before a name is asked for. Only then are the controls' values
    // moved into rate_ and cueFile_.
    if (!Validate(true))
        return;
    TransferControls(this);
    SaveNameRequest request;
    std::string folder;
    SaveNameAnswer answer;
    // Cancelling the name leaves the dialog open with its list.
    if (!AskSaveName(this, request, folder, answer))
        return;
    // The format is only lent: answer owns it and lives until the call has returned.
    MergeTo(answer.name, answer.format.get());
}

bool TFileMergerForm::MergeTo(const std::string& output, Sap::Format* format)
{
    // Repeated here so that the request is right even when the call does not come through Merge.
    TransferControls(this);
    MergeRequest request;
    request.files = Files();
    request.output = output;
    request.format = format;
    request.rate = static_cast<int>(rate_);
    request.cueSheet = cueFile_;
    SXCueList cues;
    // Keeps the user from changing the list or starting a second merge while this one runs. It is
    // lifted before the result is looked at, so a failed merge leaves a usable dialog with its
    // files still listed.
    setEnabled(false);
    const bool merged = MergeFiles(request, cues);
    setEnabled(true);
    if (!merged)
        return false;
    done(mrOk);
    return true;
}
