#include "tools/batch/FormBatch.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/DroppedFiles.h"
#include "components/FrameFolder.h"
#include "components/FrameFormatSelect.h"
#include "components/NumEdit.h"
#include "components/OpenFilter.h"
#include "components/PageGuard.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/File.h"
#include "engine/KeyName.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "pages/effects/FrameEffectSelect.h"
#include "pages/formats/FormCustomSave.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/PluginManager.h"
#include "sdk/Sap.h"
#include "tools/batch/BatchFiles.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/EditCommand.h"
#include "tools/batch/FormAddEdit.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/chains/FormChain.h"
#include "tools/batch/FormFilePattern.h"
#include "tools/dialogs/FormInformation.h"
#include "tools/common/MainWindowServices.h"
#include "tools/cues/MergeFiles.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>
#include <cstdio>
#include <filesystem>

namespace {

constexpr const char* kKey = "Batch";

QPushButton* ButtonAt(QWidget* parent, const char* text, int x, int y, int width = 100)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setGeometry(x, y, width, 24);
    return button;
}

void Bind(QPushButton* button, TAction* action)
{
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->Execute(); });
    QObject::connect(action, &QAction::changed, button, [action, button] { button->setEnabled(action->isEnabled()); });
}

QIcon RowIcon(const QWidget* window, int image)
{
    const QStyle::StandardPixmap icons[] = {QStyle::SP_MediaPlay, QStyle::SP_FileDialogListView,
                                            QStyle::SP_FileDialogDetailedView};
    return window->style()->standardIcon(icons[image < 0 || image > 2 ? 0 : image]);
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

} // namespace

std::string BatchPresetKey(const std::string& name)
{
    return std::string(kKey) + "\\Presets\\" + name;
}

// ---------------------------------------------------------------------------------------------- process rows

TProcessItem::TProcessItem(int image, const std::string& caption, const std::string& second) : image(image)
{
    setText(0, QString::fromStdString(caption));
    setText(1, QString::fromStdString(second));
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
}

void TProcessItem::SetCommand(std::unique_ptr<EditCommand> taken)
{
    command = std::move(taken);
}

TProcessItem* TProcessItem::Copy() const
{
    auto* copy = new TProcessItem(image, Str(text(0)), Str(text(1)));
    copy->setIcon(0, icon(0));
    if (command)
        copy->command = ParseEditCommand(command->Record());
    return copy;
}

TProcessList::TProcessList(QWidget* owner) : QTreeWidget(owner)
{
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
}

void TProcessList::DropOn(QTreeWidgetItem* target)
{
    QTreeWidgetItem* dragged = currentItem();
    if (!dragged || dragged == target)
        return;
    const int from = indexOfTopLevelItem(dragged);
    auto* copy = static_cast<TProcessItem*>(dragged)->Copy();
    if (target) {
        const int at = indexOfTopLevelItem(target);
        insertTopLevelItem(from < at ? at + 1 : at, copy);
    } else {
        addTopLevelItem(copy);
    }
    delete takeTopLevelItem(indexOfTopLevelItem(dragged));
    setCurrentItem(copy);
    setFocus();
}

void TProcessList::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TProcessList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TProcessList::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    DropOn(itemAt(event->position().toPoint()));
    event->setDropAction(Qt::IgnoreAction); // the move is done: the view must not remove the dragged row again
    event->accept();
}

// ---------------------------------------------------------------------------------------------- construction

TBatchForm::TBatchForm(QWidget* owner, EffectManager* effects, TWaveView* soundWindow)
    : TPresetForm(owner), effects(effects), soundWindow(soundWindow)
{
    setWindowTitle(QStringLiteral("批处理"));
    ButtonHelp->SetHelpKey("FileBatch.html");
    SetClientSize(498, 481);
    setMinimumSize(498, 481);
    setSizeGripEnabled(true);
    ButtonOk->hide();
    setAcceptDrops(true);

    BuildFilePart();
    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 164, 482, 238);
    BuildProcessPage();
    BuildConvertPage();
    BuildFolderPage();
    BuildInformationPage();
    PageControl->setCurrentWidget(Convert);
    PresetGroup->move(8, 410);
    Begin = ButtonAt(this, "开始", 296, 420, 60);
    RunProcess = ButtonAt(this, "应用", 360, 420, 60);
    RunProcess->setToolTip(QStringLiteral("应用到当前打开的声音"));
    ButtonCancel->move(296, 450);
    ButtonHelp->move(376, 450);
    BuildActions();

    SXRect bounds{};
    KeptValues(SXRegistry(kKey)).Rect("Position", bounds);
    if (bounds.Width() >= minimumWidth() && bounds.Height() >= minimumHeight())
        setGeometry(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    UpdateControls();
}

TBatchForm::~TBatchForm()
{
    EffectList->clear();
}

void TBatchForm::KeepSettings()
{
    if (isMaximized() || isMinimized())
        return;
    const QRect r = geometry();
    const SXRect bounds{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    SaveDialogValues(kKey, [&bounds](SXRegistry& key) { key.WriteRect("Position", bounds); });
}

void TBatchForm::BuildFilePart()
{
    FileList = new QListWidget(this);
    FileList->setGeometry(8, 8, 370, 150);
    FileList->setSelectionMode(QAbstractItemView::SingleSelection);
    FileList->setContextMenuPolicy(Qt::CustomContextMenu);
    AddFiles = ButtonAt(this, "添加文件...", 386, 8);
    AddFolder = ButtonAt(this, "添加文件夹...", 386, 36);
    RemoveFile = ButtonAt(this, "删除", 386, 64);
    RemoveAllFiles = ButtonAt(this, "全部删除", 386, 92);
    // The types File > Open reads; its first entry, every readable type together, takes playlists as well.
    addFilesFilter = OpenFileFilter(CurrentAudioManager());
    if (const size_t bar = addFilesFilter.find('|'); bar != std::string::npos)
        addFilesFilter.insert(bar + 1, "*.m3u;");
    connect(AddFiles, &QPushButton::clicked, this, [this] { RunCommand([this] { AddFilesClick(); }); });
    connect(AddFolder, &QPushButton::clicked, this, [this] { RunCommand([this] { AddFolderClick(); }); });
}

void TBatchForm::BuildProcessPage()
{
    Process = new QWidget;
    PageControl->addTab(Process, QStringLiteral("处理"));
    EffectList = new TProcessList(Process);
    EffectList->setGeometry(6, 6, 354, 196);
    EffectList->setHeaderLabels({QStringLiteral("效果，效果组合，或编辑"), QStringLiteral("设置")});
    EffectList->header()->resizeSection(0, 200);
    AddEffect = ButtonAt(Process, "添加效果...", 366, 6);
    AddChain = ButtonAt(Process, "添加效果组合...", 366, 34);
    AddEdit = ButtonAt(Process, "添加编辑...", 366, 62);
    RemoveEffect = ButtonAt(Process, "删除", 366, 90);
    RemoveAllEffects = ButtonAt(Process, "全部删除", 366, 118);
    connect(AddEffect, &QPushButton::clicked, this, [this] { RunCommand([this] { AddEffectClick(); }); });
    connect(AddChain, &QPushButton::clicked, this, [this] { RunCommand([this] { AddChainClick(); }); });
    connect(AddEdit, &QPushButton::clicked, this, [this] { RunCommand([this] { AddEditClick(); }); });
}

void TBatchForm::BuildConvertPage()
{
    Convert = new QWidget;
    PageControl->addTab(Convert, QStringLiteral("转换"));
    ConvertAll = new TCheck(Convert, QStringLiteral("转换文件格式为(&C)："));
    ConvertAll->setGeometry(8, 8, 300, 19);
    FormatFrame = new TFormatSelectFrame(Convert);
    FormatFrame->move(24, 32);
    FormatFrame->OnChange = [this] { FormatChange(); };
    FormatFrame->setFocusPolicy(Qt::NoFocus);
    RateBox = new TCheck(Convert, QStringLiteral("速率(Hz)(&Z)："));
    RateBox->setGeometry(24, 130, 120, 19);
    Rate = new TNumBox(Convert);
    Rate->setEditable(true);
    Rate->setGeometry(150, 128, 100, 22);
    for (const char* item : {"5500", "6000", "7333", "8000", "11025", "16000", "22050", "32000", "44100", "48000",
                             "88200", "96000", "192000"})
        Rate->addItem(QString::fromLatin1(item));
    Rate->SetMin(1000);
    Rate->SetMax(192000);
    Rate->LineChange = 100;
    Rate->SetLabel("速率");
    Rate->SetValue(44100);
    RateBuddy = new TBuddyUpDown(Convert);
    RateBuddy->setGeometry(250, 128, 17, 22);
    RateBuddy->SetAssociate(Rate);
    Rate->SetBuddy(RateBuddy);
    NoChannelConvert = new TCheck(Convert, QStringLiteral("尽可能保留源文件的单声道/立体声属性"));
    NoChannelConvert->setGeometry(24, 158, 400, 19);
    connect(ConvertAll, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(RateBox, &QCheckBox::toggled, this, [this] { UpdateControls(); });
}

void TBatchForm::BuildFolderPage()
{
    Folder = new QWidget;
    PageControl->addTab(Folder, QStringLiteral("文件夹"));
    OriginalFolders = new QRadioButton(QStringLiteral("将每个文件保存到其源文件夹"), Folder);
    OriginalFolders->setGeometry(8, 8, 400, 19);
    CommonFolder = new QRadioButton(QStringLiteral("将所有文件保存到此文件夹："), Folder);
    CommonFolder->setGeometry(8, 32, 400, 19);
    OriginalFolders->setChecked(true);
    FolderFrame = new TFolderFrame(Folder);
    FolderFrame->move(24, 56);
    FolderFrame->setFocusPolicy(Qt::NoFocus);
    FolderFrame->SetFolder(QString());
    PreserveSubfolders = new TCheck(Folder, QStringLiteral("保留子文件夹结构"));
    PreserveSubfolders->setGeometry(24, 90, 400, 19);
    Overwrite = new TCheck(Folder, QStringLiteral("覆盖已经存在的文件(&O)"));
    Overwrite->setGeometry(8, 124, 400, 19);
    DeleteOriginal = new TCheck(Folder, QStringLiteral("删除原文件"));
    DeleteOriginal->setGeometry(8, 148, 400, 19);
    connect(CommonFolder, &QRadioButton::toggled, this, [this] { UpdateControls(); });
}

void TBatchForm::BuildInformationPage()
{
    Information = new QWidget;
    PageControl->addTab(Information, QStringLiteral("信息"));
    auto* group = new QButtonGroup(Information);
    const char* captions[3] = {"保留每个文件的信息", "替换全部信息", "只替换给出的字段"};
    for (int i = 0; i < 3; ++i) {
        InfoModes[i] = new QRadioButton(QString::fromUtf8(captions[i]), Information);
        InfoModes[i]->setGeometry(8, 8 + 24 * i, 400, 19);
        group->addButton(InfoModes[i], i);
        connect(InfoModes[i], &QRadioButton::toggled, this, [this] { UpdateControls(); });
    }
    InfoModes[0]->setChecked(true);
    SetInfo = ButtonAt(Information, "设置信息...", 8, 84, 120);
    Minimize = new TCheck(Information, QStringLiteral("处理时最小化"));
    Minimize->setGeometry(8, 124, 400, 19);
}

void TBatchForm::BuildActions()
{
    BeginAction = new TAction(this);
    BeginAction->setText(QStringLiteral("开始"));
    BeginAction->OnUpdate = [this](TAction* a) { a->setEnabled(FileList->count() > 0); };
    BeginAction->OnExecute = [this](TAction*) { BeginExecute(false); };
    ApplyAction = new TAction(this);
    ApplyAction->setText(QStringLiteral("应用"));
    ApplyAction->OnUpdate = [this](TAction* a) {
        a->setEnabled(soundWindow && EffectList->topLevelItemCount() > 0 && FileList->count() == 0);
    };
    ApplyAction->OnExecute = [this](TAction*) { ApplyExecute(); };
    SetInfoAction = new TAction(this);
    SetInfoAction->setText(QStringLiteral("设置信息..."));
    SetInfoAction->OnUpdate = [this](TAction* a) {
        a->setEnabled(InfoMode() > 0);
        UpdateControls();
    };
    SetInfoAction->OnExecute = [this](TAction*) { EditInformation(this, info); };
    MakeFileListRemoveActions(this, FileList, RemoveFileAction, RemoveAllFileAction);
    RemoveEffectAction = new TAction(this);
    RemoveEffectAction->OnUpdate = [this](TAction* a) { a->setEnabled(EffectList->currentItem() != nullptr); };
    RemoveEffectAction->OnExecute = [this](TAction*) {
        const int row = EffectList->indexOfTopLevelItem(EffectList->currentItem());
        delete EffectList->takeTopLevelItem(row);
        if (EffectList->topLevelItemCount() > 0)
            EffectList->setCurrentItem(EffectList->topLevelItem(std::max(row - 1, 0)));
    };
    RemoveAllEffectAction = new TAction(this);
    RemoveAllEffectAction->OnUpdate = [this](TAction* a) { a->setEnabled(EffectList->topLevelItemCount() > 0); };
    RemoveAllEffectAction->OnExecute = [this](TAction*) { EffectList->clear(); };
    ListPaste = new TAction(this);
    ListPaste->setText(QStringLiteral("粘贴(&P)"));
    ListPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    ListPaste->OnUpdate = [](TAction* a) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        a->setEnabled(data && data->hasUrls());
    };
    ListPaste->OnExecute = [this](TAction*) { ListPasteClick(); };
    for (TAction* a : {RemoveFileAction, ListPaste}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        FileList->addAction(a);
        connect(a, &QAction::triggered, a, [a] { a->Execute(); });
    }
    Bind(Begin, BeginAction);
    Bind(RunProcess, ApplyAction);
    Bind(SetInfo, SetInfoAction);
    Bind(RemoveFile, RemoveFileAction);
    Bind(RemoveAllFiles, RemoveAllFileAction);
    Bind(RemoveEffect, RemoveEffectAction);
    Bind(RemoveAllEffects, RemoveAllEffectAction);
    connect(FileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        for (TAction* a : {ListPaste, RemoveFileAction}) {
            a->Update();
            menu.addAction(a);
        }
        menu.exec(FileList->viewport()->mapToGlobal(at));
    });
    connect(FileList, &QListWidget::currentRowChanged, this, [] { IdleRunner::RunOnce(); });
    connect(EffectList, &QTreeWidget::currentItemChanged, this, [] { IdleRunner::RunOnce(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { IdleRunner::RunOnce(); });
    GuardPageChanges(PageControl, [this](QWidget* leaving) { return PageControlChanging(leaving); });
}

void TBatchForm::DoShow()
{
    LoadPreset(InterfaceText(Text::DefaultPreset));
    TPresetForm::DoShow();
    IdleRunner::RunOnce();
}

// ---------------------------------------------------------------------------------------------- enable rules

int TBatchForm::InfoMode() const
{
    for (int i = 0; i < 3; ++i)
        if (InfoModes[i]->isChecked())
            return i;
    return 0;
}

void TBatchForm::SetInfoMode(int mode)
{
    InfoModes[mode >= 0 && mode <= 2 ? mode : 0]->setChecked(true);
}

void TBatchForm::UpdateControls()
{
    const bool converting = ConvertAll->isChecked();
    FormatFrame->SetAllEnabled(converting);
    NoChannelConvert->setEnabled(converting);
    RateBox->setEnabled(converting && anyRate);
    const bool rate = converting && anyRate && RateBox->isChecked();
    Rate->setEnabled(rate);
    RateBuddy->setEnabled(rate);
    const bool common = CommonFolder->isChecked();
    FolderFrame->setEnabled(common);
    PreserveSubfolders->setEnabled(common);
}

bool TBatchForm::PageControlChanging(QWidget* leaving)
{
    if (!Validate(true))
        return false;
    return leaving != Folder || !CommonFolder->isChecked() || FolderFrame->CheckFolder();
}

void TBatchForm::FormatChange()
{
    Sap::Format* format = FormatFrame->GetFormat();
    anyRate = format && (format->GetFlags() & Sap::FormatAnyRate);
    if (format && !anyRate)
        Rate->SetValue(format->GetRate());
    UpdateControls();
}

// ---------------------------------------------------------------------------------------------- presets

void TBatchForm::ListPresets()
{
    std::vector<std::string> names;
    SXRegistry(std::string(kKey) + "\\Presets").GetKeyNames(names);
    for (const std::string& name : names)
        PresetBox->addItem(QString::fromStdString(name));
}

bool TBatchForm::LoadPreset(const std::string& name)
{
    // Names come typed, from the command line and from the store: one that is no key name would open the key of
    // every preset, or one below another.
    if (!IsKeyName(name))
        return false;
    const bool exists = SXRegistry().KeyExists(BatchPresetKey(name));
    if (!exists && name != InterfaceText(Text::DefaultPreset))
        return false;
    try {
        SXRegistry key(BatchPresetKey(name));
        FormatFrame->LoadSettings(key);
        FormatChange();
        RateBox->setChecked(key.ReadBool("RateBox", false));
        Rate->SetValue(key.ReadInteger("Rate", 44100));
        NoChannelConvert->setChecked(key.ReadBool("NoChannelConvert", false));
        ConvertAll->setChecked(key.ReadBool("ConvertAll", false));
        Minimize->setChecked(key.ReadBool("Minimize", false));
        const bool common = key.ReadBool("CommonFolder", false);
        CommonFolder->setChecked(common);
        OriginalFolders->setChecked(!common);
        FolderFrame->SetFolder(QString::fromStdString(key.ReadString("Folder", "")));
        PreserveSubfolders->setChecked(key.ReadBool("PreserveSubfolders", false));
        Overwrite->setChecked(key.ReadBool("Overwrite", false));
        DeleteOriginal->setChecked(key.ReadBool("DeleteOriginal", false));
        SetInfoMode(key.ReadInteger("InfoMode", 0));
    } catch (const Registry::Error&) {
        // A value stored with another type keeps the control as it was.
    }
    LoadProcessList(name);
    info = SXInfoList();
    if (InfoMode() >= 1) {
        SXRegistry infoKey(BatchPresetKey(name) + "\\Info");
        ReadInfoValues(infoKey, info);
    }
    UpdateControls();
    IdleRunner::RunOnce();
    return exists;
}

bool TBatchForm::SavePreset(const std::string& name)
{
    if (!IsKeyName(name))
        return false;
    SXRegistry key(BatchPresetKey(name));
    key.WriteBool("ConvertAll", ConvertAll->isChecked());
    FormatFrame->SaveSettings(key);
    key.WriteBool("RateBox", RateBox->isChecked());
    key.WriteInteger("Rate", static_cast<int>(Rate->Value()));
    key.WriteBool("NoChannelConvert", NoChannelConvert->isChecked());
    key.WriteBool("Minimize", Minimize->isChecked());
    key.WriteBool("CommonFolder", CommonFolder->isChecked());
    key.WriteString("Folder", Str(FolderFrame->Folder->text()));
    key.WriteBool("PreserveSubfolders", PreserveSubfolders->isChecked());
    key.WriteBool("Overwrite", Overwrite->isChecked());
    key.WriteBool("DeleteOriginal", DeleteOriginal->isChecked());
    key.WriteInteger("InfoMode", InfoMode());
    SaveProcessList(name);
    if (InfoMode() > 0) {
        SXRegistry infoKey(BatchPresetKey(name) + "\\Info");
        WriteInfoValues(infoKey, info);
    }
    return true;
}

void TBatchForm::DeletePreset(const std::string& name)
{
    if (!IsKeyName(name))
        return;
    SXRegistry(BatchPresetKey(name)).DeleteKey();
}

void TBatchForm::SaveProcessList(const std::string& name)
{
    SXRegistry key(BatchPresetKey(name) + "\\Process");
    key.ClearKey();
    for (int n = 0; n < EffectList->topLevelItemCount(); ++n) {
        auto* row = static_cast<TProcessItem*>(EffectList->topLevelItem(n));
        const std::string number = std::to_string(n);
        key.WriteString(number, Str(row->text(0)));
        if (row->Image() == 0)
            key.WriteString(number + "P", Str(row->text(1)));
        else if (row->Image() == 2 && row->Command())
            row->Command()->Save(number + "C", key);
    }
}

void TBatchForm::LoadProcessList(const std::string& name)
{
    EffectList->clear();
    SXRegistry key(BatchPresetKey(name) + "\\Process");
    for (int n = 0;; ++n) {
        const std::string number = std::to_string(n);
        std::string caption, preset;
        try {
            caption = key.ReadString(number, "");
            preset = key.ReadString(number + "P", "");
        } catch (const Registry::Error&) {
        }
        if (caption.empty())
            break;
        TProcessItem* row;
        if (!preset.empty()) {
            row = new TProcessItem(0, caption, preset);
        } else if (key.ValueExists(number + "C")) {
            std::unique_ptr<EditCommand> command = LoadEditCommand(number + "C", key);
            row = new TProcessItem(2, caption, command ? command->Describe() : std::string());
            row->SetCommand(std::move(command));
        } else {
            row = new TProcessItem(1, caption, "");
        }
        row->setIcon(0, RowIcon(this, row->Image()));
        EffectList->addTopLevelItem(row);
    }
}

// ---------------------------------------------------------------------------------------------- the file list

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

// ---------------------------------------------------------------------------------------------- the process list

void TBatchForm::AppendRow(TProcessItem* item)
{
    item->setIcon(0, RowIcon(this, item->Image()));
    EffectList->addTopLevelItem(item);
    EffectList->setCurrentItem(item);
    EffectList->scrollToItem(item);
    IdleRunner::RunOnce();
}

void TBatchForm::AddEffectItem(const std::string& module, const std::string& effect, const std::string& preset)
{
    AppendRow(new TProcessItem(0, MakePluginLocation(module, effect), preset));
}

void TBatchForm::AddChainItem(const std::string& chain)
{
    AppendRow(new TProcessItem(1, chain, ""));
}

void TBatchForm::AddEditItem(std::unique_ptr<EditCommand> command)
{
    if (!command)
        return;
    auto* row = new TProcessItem(2, command->GetName(), command->Describe());
    row->SetCommand(std::move(command));
    AppendRow(row);
}

void TBatchForm::AddEffectClick()
{
    if (!effects)
        return;
    TAddEffectForm picker(this, *effects);
    picker.OnAdd = [this](TAddEffectForm& form) {
        AddEffectItem(form.EffectSelectFrame->GetModuleName(), form.EffectSelectFrame->GetEffectName(),
                      form.EffectSelectFrame->GetPresetName());
    };
    picker.ShowModal();
}

void TBatchForm::AddChainClick()
{
    TAddChainForm picker(this);
    if (picker.ShowModal() != mrOk)
        return;
    const std::string chain = picker.ChosenChain();
    if (!chain.empty())
        AddChainItem(chain);
}

void TBatchForm::AddEditClick()
{
    TAddEditForm adder(this);
    adder.OnAdd = [this](TAddEditForm& form) { AddEditItem(form.MakeCommand()); };
    adder.ShowModal();
}

// ---------------------------------------------------------------------------------------------- running

void TBatchForm::SetRegion(int unit, double start, double end)
{
    regionUnit = unit;
    regionStart = start;
    regionEnd = end;
}

ExpandedFiles TBatchForm::ExpandFileList() const
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::string> entries;
    entries.reserve(FileList->count());
    for (int i = 0; i < FileList->count(); ++i)
        entries.push_back(Str(FileList->item(i)->text()));
    ExpandedFiles expanded = ExpandEntries(entries);
    QApplication::restoreOverrideCursor();
    return expanded;
}

void TBatchForm::FillSettings(BatchSettings& settings)
{
    settings.steps.clear();
    for (int n = 0; n < EffectList->topLevelItemCount(); ++n) {
        auto* row = static_cast<TProcessItem*>(EffectList->topLevelItem(n));
        settings.steps.push_back({row->Image(), Str(row->text(0)), Str(row->text(1)), row->Command()});
    }
    settings.convertAll = ConvertAll->isChecked();
    settings.format = settings.convertAll ? FormatFrame->GetFormat() : nullptr;
    settings.rateBox = RateBox->isChecked();
    settings.rate = static_cast<int>(Rate->Value());
    settings.noChannelConvert = NoChannelConvert->isChecked();
    settings.naming.commonFolder = CommonFolder->isChecked();
    settings.naming.folder = Str(FolderFrame->Folder->text());
    settings.naming.preserveSubfolders = PreserveSubfolders->isChecked();
    settings.naming.extension = settings.convertAll ? FormatFrame->GetTypeText() : std::string();
    settings.overwrite = Overwrite->isChecked();
    settings.deleteOriginal = DeleteOriginal->isChecked();
    settings.infoMode = InfoMode();
    settings.info = &info;
    settings.regionUnit = regionUnit;
    settings.regionStart = regionStart;
    settings.regionEnd = regionEnd;
    settings.clipboardFile = clipboardFile;
}

void TBatchForm::Report(const std::string& text, bool unattended)
{
    if (!unattended) {
        MessageDlg(text, mtWarning, mbOK);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!logFile.empty()) {
        BatchMessages log;
        if (log.OpenLog(logFile))
            log.Compose(text, BatchError);
    }
}

bool TBatchForm::BeginExecute(bool unattended)
{
    if (!Validate(!unattended))
        return false;
    if (!unattended && CommonFolder->isChecked() && !FolderFrame->CheckFolder())
        return false;
    SavePreset(InterfaceText(Text::DefaultPreset));
    if (EffectList->topLevelItemCount() == 0 && !ConvertAll->isChecked() && InfoMode() == 0) {
        Report(InterfaceText(Text::FilesUnchanged), unattended);
        return false;
    }
    if (!unattended && DeleteOriginal->isChecked() &&
        MessageDlg(InterfaceText(Text::DeleteOriginalsQuestion), mtWarning, mbYesNo) != mrYes) {
        PageControl->setCurrentWidget(Folder);
        return false;
    }
    const bool minimize = !unattended && Minimize->isChecked();
    bool controlWindowShown = false;
    if (minimize) {
        hide();
        controlWindowShown = MainWindowHost().HideWindows();
    }
    const ExpandedFiles expanded = ExpandFileList();
    const std::vector<std::string>& files = expanded.files;
    // An entry that names no file counts as a file that failed, with an error line of its own.
    const int total = static_cast<int>(files.size() + expanded.unmatched.size());
    BatchSettings settings;
    FillSettings(settings);
    int successes = 0;
    bool clean = false;
    {
        BatchProgress progress(this, windowTitle(), total);
        TBatchProgressForm* form = progress.Form();
        form->EchoToStandardError = unattended;
        if (!logFile.empty() && !form->OpenLog(logFile))
            Report(StatusText(Serr::StatusCannotCreate) + std::string(": ") + logFile, unattended);
        for (const std::string& entry : expanded.unmatched) {
            form->SetFile(entry, true);
            form->AddMessage(StatusText(Serr::StatusCannotOpen), BatchError);
        }
        BatchRun run(settings, *form, effects);
        successes = run.ProcessFiles(files, unattended);
        clean = successes == total;
        if (minimize) {
            MainWindowHost().ShowWindows(controlWindowShown);
            show();
        }
        // A run without a user never waits for OK: its summary is in the log and on the standard error stream.
        form->Finish(successes, !unattended);
    }
    return clean;
}

void TBatchForm::ApplyExecute()
{
    if (!soundWindow)
        return;
    AudioEditor& sound = soundWindow->Sound();
    BatchSettings settings;
    FillSettings(settings);
    {
        BatchProgress progress(this, windowTitle(), 1);
        TBatchProgressForm* form = progress.Form();
        // The batch becomes one undo step over the sound as it was; the history before it is kept.
        sound.PushUndo(Str(windowTitle()));
        form->SetFile(sound.GetFileName(), true);
        Sfx::Progress* owner = sound.GetProgressOwner();
        sound.SetProgressOwner(form->Progress());
        try {
            BatchRun(settings, *form, effects).ProcessFile("", sound);
        } catch (const Serr::Exception& e) {
            if (e.code != Serr::StatusCancelled)
                form->AddMessage(StatusText(e.code), BatchError);
        } catch (...) {
            form->AddMessage(InterfaceText(Text::SystemException), BatchError);
        }
        sound.SetProgressOwner(owner);
        form->Finish(1, true);
    }
    soundWindow->Refresh(rfAfterEdit);
}

// ---------------------------------------------------------------------------------------------- the effect picker

TAddEffectForm::TAddEffectForm(QWidget* owner, EffectManager& effects) : THDog(owner)
{
    setWindowTitle(QStringLiteral("添加效果"));
    ButtonHelp->SetHelpKey("BatchAddEffect.html");
    SetClientSize(340, 400);
    ButtonOk->hide();
    ButtonCancel->setText(QStringLiteral("关闭"));
    auto* hint = new QLabel(QStringLiteral("选择一个预置效果，然后按“添加”。"), this);
    hint->setGeometry(8, 6, 324, 16);
    EffectSelectFrame = new TEffectSelectFrame(this);
    EffectSelectFrame->move(8, 26);
    EffectSelectFrame->Fill(effects, true, 0);
    AddButton = ButtonAt(this, "添加", 8, 368, 75);
    AddAction = new TAction(this);
    AddAction->setText(QStringLiteral("添加"));
    AddAction->OnUpdate = [this](TAction* a) { a->setEnabled(EffectSelectFrame->HasSelection()); };
    AddAction->OnExecute = [this](TAction*) {
        if (EffectSelectFrame->HasSelection() && OnAdd)
            OnAdd(*this);
    };
    Bind(AddButton, AddAction);
    connect(EffectSelectFrame->EffectList, &QTreeWidget::itemSelectionChanged, this, [] { IdleRunner::RunOnce(); });
    IdleRunner::RunOnce();
}
