// The batch window's building: the file list's buttons, the four pages (process, convert, folder, information),
// the actions behind the buttons and the file list's menu, the window's kept place, and the rules that enable the
// controls as the choices change (a part of TBatchForm).
#include "tools/batch/FormBatch.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/DroppedFiles.h"
#include "components/FrameFolder.h"
#include "components/FrameFormatSelect.h"
#include "components/NumEdit.h"
#include "components/OpenFilter.h"
#include "components/PageGuard.h"
#include "engine/SXRegistry.h"
#include "formats/AudioManager.h"
#include "sdk/Sap.h"
#include "tools/batch/EditCommand.h"
#include "tools/batch/FormBatchParts.h"
#include "tools/dialogs/FormInformation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>

using namespace BatchFormParts;

namespace {

// The pages' captions, in page order.
constexpr const char* kPageCaptions[] = {"处理", "转换", "文件夹", "信息"};

} // namespace

// The constructor builds every control first and wires the actions last, because Bind and the
// action handlers use the pointers that the page builders fill in. Enabled states then follow two
// paths. Toggled check boxes and a changed format call UpdateControls directly, while the actions'
// OnUpdate handlers are run by idle passes, which row and page changes request through
// IdleRunner::RunOnce. Both paths read their answers from the controls and from anyRate, which
// FormatChange keeps. The window's place is read at the end of construction and written back by
// KeepSettings.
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
    // This comes before BuildActions installs the page guard and the currentChanged handler, so
    // choosing the first page neither validates fields nor starts an idle pass on a half-built
    // window.
    PageControl->setCurrentWidget(Convert);
    CaptionPages();
    PresetGroup->move(8, 410);
    Begin = ButtonAt(this, "开始", 296, 420, 60);
    RunProcess = ButtonAt(this, "应用", 360, 420, 60);
    RunProcess->setToolTip(QStringLiteral("应用到当前打开的声音"));
    ButtonCancel->move(296, 450);
    ButtonHelp->move(376, 450);
    BuildActions();

    // The rectangle starts as zeros, so when no stored value is read its size fails the test below
    // and the default geometry stays. A stored size under the minimum of 498 by 481 is ignored in
    // the same way.
    SXRect bounds{};
    KeptValues(SXRegistry(kKey)).Rect("Position", bounds);
    if (bounds.Width() >= minimumWidth() && bounds.Height() >= minimumHeight())
        setGeometry(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    UpdateControls();
}

TBatchForm::~TBatchForm()
{
    // Frees the rows, and the edit commands they own, while this object and its members are still
    // whole. Left to the QWidget destructor, the child list would go only after the members of
    // TBatchForm had been destroyed.
    EffectList->clear();
}

void TBatchForm::KeepSettings()
{
    // A maximized or minimized window has no ordinary place worth keeping, so the rectangle stored
    // earlier is left as it is.
    if (isMaximized() || isMinimized())
        return;
    const QRect r = geometry();
    // QRect::right() is the last column inside the window, while the stored edges lie one past it.
    // A window at left 100 with width 498 has right() 597 and stores 598, so that the constructor
    // gets the width 498 back.
    const SXRect bounds{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    SaveDialogValues(kKey, [&bounds](SXRegistry& key) { key.WriteRect("Position", bounds); });
}

void TBatchForm::BuildFilePart()
{
    FileList = new QListWidget(this);
    FileList->setGeometry(8, 8, 370, 150);
    FileList->setSelectionMode(QAbstractItemView::SingleSelection);
    FileList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows removed or changed by the list's own means: the keys of the listed entries are made again.
    const auto stale = [this] { listedKeysStale = true; };
    // Insertions are not watched: AppendEntry records the key of each row it adds, and listening
    // for its own rows would force a rebuild on every addition.
    connect(FileList->model(), &QAbstractItemModel::rowsRemoved, this, stale);
    connect(FileList->model(), &QAbstractItemModel::modelReset, this, stale);
    connect(FileList->model(), &QAbstractItemModel::dataChanged, this, stale);
    AddFiles = ButtonAt(this, "添加文件...", 386, 8);
    AddFolder = ButtonAt(this, "添加文件夹...", 386, 36);
    RemoveFile = ButtonAt(this, "删除", 386, 64);
    RemoveAllFiles = ButtonAt(this, "全部删除", 386, 92);
    // The types File > Open reads; its first entry, every readable type together, takes playlists as well.
    addFilesFilter = OpenFileFilter(CurrentAudioManager());
    // The text before the first bar is a description and the text after it the patterns, so
    // "Sounds|*.wav" becomes "Sounds|*.m3u;*.wav". A filter without a bar is left unchanged.
    if (const size_t bar = addFilesFilter.find('|'); bar != std::string::npos)
        addFilesFilter.insert(bar + 1, "*.m3u;");
    connect(AddFiles, &QPushButton::clicked, this, [this] { RunCommand([this] { AddFilesClick(); }); });
    connect(AddFolder, &QPushButton::clicked, this, [this] { RunCommand([this] { AddFolderClick(); }); });
}

void TBatchForm::BuildProcessPage()
{
    // The page builders must run in the order of kPageCaptions, since CaptionPages pairs captions
    // with tabs by index alone.
    Process = new QWidget;
    PageControl->addTab(Process, QString());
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
    PageControl->addTab(Convert, QString());
    ConvertAll = new TCheck(Convert, QStringLiteral("转换文件格式为(&C)："));
    ConvertAll->setGeometry(8, 8, 300, 19);
    FormatFrame = new TFormatSelectFrame(Convert);
    FormatFrame->move(24, 32);
    // The frame reports a changed format here so that anyRate, and with it the rate controls,
    // follow the choice.
    FormatFrame->OnChange = [this] { FormatChange(); };
    FormatFrame->setFocusPolicy(Qt::NoFocus);
    RateBox = new TCheck(Convert, QStringLiteral("速率(Hz)(&Z)："));
    RateBox->setGeometry(24, 130, 120, 19);
    Rate = new TNumBox(Convert);
    Rate->setEditable(true);
    Rate->setGeometry(150, 128, 100, 22);
    // These rates are only suggestions: the box is editable, and its limits of 1000 and 192000 are
    // set separately below.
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
    // The box and its arrows are linked in both directions, and UpdateControls enables or disables
    // them as a pair.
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
    PageControl->addTab(Folder, QString());
    OriginalFolders = new QRadioButton(QStringLiteral("将每个文件保存到其源文件夹"), Folder);
    OriginalFolders->setGeometry(8, 8, 400, 19);
    CommonFolder = new QRadioButton(QStringLiteral("将所有文件保存到此文件夹："), Folder);
    CommonFolder->setGeometry(8, 32, 400, 19);
    // The two radio buttons share a parent, so Qt keeps them exclusive. Checking this one now,
    // before the connection below, does not call UpdateControls.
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
    // One connection is enough: because the pair is exclusive, this button toggles whichever of
    // the two is chosen.
    connect(CommonFolder, &QRadioButton::toggled, this, [this] { UpdateControls(); });
}

void TBatchForm::BuildInformationPage()
{
    Information = new QWidget;
    PageControl->addTab(Information, QString());
    auto* group = new QButtonGroup(Information);
    const char* captions[3] = {"保留每个文件的信息", "替换全部信息", "只替换给出的字段"};
    // The index is the mode number used by InfoMode and SetInfoMode: 0 keeps each file's
    // information, 1 replaces all of it, and 2 replaces only the given fields. Reordering the
    // captions would change what a mode number means.
    for (int i = 0; i < 3; ++i) {
        InfoModes[i] = new QRadioButton(QString::fromUtf8(captions[i]), Information);
        InfoModes[i]->setGeometry(8, 8 + 24 * i, 400, 19);
        group->addButton(InfoModes[i], i);
        connect(InfoModes[i], &QRadioButton::toggled, this, [this] { UpdateControls(); });
    }
    // This emits toggled and so calls UpdateControls at once, which touches controls of the
    // convert and folder pages. Those pages therefore have to be built before this one.
    InfoModes[0]->setChecked(true);
    SetInfo = ButtonAt(Information, "设置信息...", 8, 84, 120);
    Minimize = new TCheck(Information, QStringLiteral("处理时最小化"));
    Minimize->setGeometry(8, 124, 400, 19);
}

void TBatchForm::CaptionPages()
{
    // Each tab needs an entry in kPageCaptions, because the tab count, not the array's length,
    // bounds the loop.
    for (int i = 0; i < PageControl->count(); ++i)
        PageControl->setTabText(i, QString::fromUtf8(kPageCaptions[i]));
}

void TBatchForm::BuildActions()
{
    BeginAction = new TAction(this);
    BeginAction->setText(QStringLiteral("开始"));
    BeginAction->OnUpdate = [this](TAction* a) { a->setEnabled(FileList->count() > 0); };
    BeginAction->OnExecute = [this](TAction*) { BeginExecute(false); };
    ApplyAction = new TAction(this);
    ApplyAction->setText(QStringLiteral("应用"));
    // Apply needs an empty file list and Begin a filled one, so the two conditions never hold
    // together. With a file listed, the process list can only be run over files.
    ApplyAction->OnUpdate = [this](TAction* a) {
        a->setEnabled(soundWindow && EffectList->topLevelItemCount() > 0 && FileList->count() == 0);
    };
    ApplyAction->OnExecute = [this](TAction*) { ApplyExecute(); };
    SetInfoAction = new TAction(this);
    SetInfoAction->setText(QStringLiteral("设置信息..."));
    // Mode 0 keeps the files' own information, so there is nothing to edit. The UpdateControls
    // call also brings the general enable rules into each idle pass that updates this action.
    SetInfoAction->OnUpdate = [this](TAction* a) {
        a->setEnabled(InfoMode() > 0);
        UpdateControls();
    };
    SetInfoAction->OnExecute = [this](TAction*) { EditInformation(this, info); };
    // Fills in both remove actions, so it has to come before BuildFileListMenu and the Bind calls
    // that use them.
    MakeFileListRemoveActions(this, FileList, RemoveFileAction, RemoveAllFileAction);
    RemoveEffectAction = new TAction(this);
    RemoveEffectAction->OnUpdate = [this](TAction* a) { a->setEnabled(EffectList->currentItem() != nullptr); };
    RemoveEffectAction->OnExecute = [this](TAction*) {
        const int row = EffectList->indexOfTopLevelItem(EffectList->currentItem());
        // Taking the item out of the tree passes its ownership here, so deleting it also frees its
        // edit command. The row above is then selected: removing row 3 selects row 2, and removing
        // row 0 selects the new row 0.
        delete EffectList->takeTopLevelItem(row);
        if (EffectList->topLevelItemCount() > 0)
            EffectList->setCurrentItem(EffectList->topLevelItem(std::max(row - 1, 0)));
    };
    RemoveAllEffectAction = new TAction(this);
    RemoveAllEffectAction->OnUpdate = [this](TAction* a) { a->setEnabled(EffectList->topLevelItemCount() > 0); };
    RemoveAllEffectAction->OnExecute = [this](TAction*) { EffectList->clear(); };
    BuildFileListMenu();
    Bind(Begin, BeginAction);
    Bind(RunProcess, ApplyAction);
    Bind(SetInfo, SetInfoAction);
    Bind(RemoveFile, RemoveFileAction);
    Bind(RemoveAllFiles, RemoveAllFileAction);
    Bind(RemoveEffect, RemoveEffectAction);
    Bind(RemoveAllEffects, RemoveAllEffectAction);
    connect(EffectList, &QTreeWidget::currentItemChanged, this, [] { IdleRunner::RunOnce(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { IdleRunner::RunOnce(); });
    GuardPageChanges(PageControl, [this](QWidget* leaving) { return PageControlChanging(leaving); });
}

// The file list's paste and delete keys, and its context menu with both.
void TBatchForm::BuildFileListMenu()
{
    ListPaste = new TAction(this);
    ListPaste->setText(QStringLiteral("粘贴(&P)"));
    ListPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    ListPaste->OnUpdate = [this](TAction* a) {
        // Only a list that shows takes the key or opens its menu (which updates its actions itself). Asking the
        // clipboard is a round trip to the X server, and loads every image format plug-in: a run from the command
        // line, whose dialog never shows, asked at every idle pass.
        if (!FileList->isVisible())
            return;
        const QMimeData* data = QApplication::clipboard()->mimeData();
        a->setEnabled(data && data->hasUrls());
    };
    ListPaste->OnExecute = [this](TAction*) { ListPasteClick(); };
    for (TAction* a : {RemoveFileAction, ListPaste}) {
        // The keys act only while the file list has the focus, so Ctrl+V in an edit field of the
        // window still pastes text there.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        FileList->addAction(a);
        // Keys and menu choices both arrive as Qt's triggered signal, so this one connection
        // serves the two of them.
        connect(a, &QAction::triggered, a, [a] { a->Execute(); });
    }
    connect(FileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        for (TAction* a : {ListPaste, RemoveFileAction}) {
            // The clipboard or the selection may have changed since the last idle pass, so the
            // states are refreshed just before the menu shows them.
            a->Update();
            menu.addAction(a);
        }
        // The position arrives in the viewport's coordinates, not the list's, since the list is a
        // scroll area.
        menu.exec(FileList->viewport()->mapToGlobal(at));
    });
    connect(FileList, &QListWidget::currentRowChanged, this, [] { IdleRunner::RunOnce(); });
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
    // A number outside 0 to 2, such as -1 or 3, selects mode 0, which leaves the files'
    // information alone.
    InfoModes[mode >= 0 && mode <= 2 ? mode : 0]->setChecked(true);
}

void TBatchForm::UpdateControls()
{
    const bool converting = ConvertAll->isChecked();
    FormatFrame->SetAllEnabled(converting);
    NoChannelConvert->setEnabled(converting);
    RateBox->setEnabled(converting && anyRate);
    // The rate can be edited only when conversion is on, the format takes any rate and the rate
    // box is checked. Disabling the box does not clear its check, so the choice returns with a
    // suitable format.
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
    // The folder is checked only when its own page is left with the common folder chosen, so an
    // unusable path that is not in use does not hold the user on the page.
    return leaving != Folder || !CommonFolder->isChecked() || FolderFrame->CheckFolder();
}

void TBatchForm::FormatChange()
{
    Sap::Format* format = FormatFrame->GetFormat();
    anyRate = format && (format->GetFlags() & Sap::FormatAnyRate);
    // A format with a fixed rate shows that rate in the disabled box. With a format that takes any
    // rate, or with none, the number already there stays.
    if (format && !anyRate)
        Rate->SetValue(format->GetRate());
    // Must follow the assignment of anyRate, which UpdateControls reads.
    UpdateControls();
}
