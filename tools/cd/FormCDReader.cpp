// The CD reader window's building: the drive row, the controls of its three tabs, the actions behind the buttons,
// and the layout that follows the window's size (a part of TCDReaderForm).
#include "tools/cd/FormCDReader.h"

#include "components/Bitton.h"
#include "components/FramePreview.h"
#include "components/NumEdit.h"
#include "platform/ui/Idle.h"
#include "tools/cd/CDDriveWatch.h"
#include "tools/cd/FormCDReaderParts.h"
#include "tools/cd/ScsiFile.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

using namespace CDReaderParts;

namespace {

// With the two 70 pixel time columns this makes 382 of the list's 412 pixels, which leaves 30 for
// the frame and a scroll bar.
constexpr int kTitleColumnWidth = 242;

// A time field of the range tab, with its spin buttons.
TTimeBox* MakeTimeBox(QWidget* tab, int y, const char* caption, const char* label)
{
    // Captions are UTF-8 literals, hence fromUtf8. The caption sits 3 pixels below the field's top
    // so that its 17 pixel height is roughly centred on the 22 pixel field.
    auto* text = new QLabel(QString::fromUtf8(caption), tab);
    text->setGeometry(12, y + 3, 60, 17);
    auto* box = new TTimeBox(tab);
    box->setGeometry(76, y, 240, 22);
    box->setEditable(true);
    box->SetFormat(tttMinutes);
    box->SetDecimal(-3);
    box->SpaceTerminator = true;
    // The range is held in seconds, so a line step moves by one second and a page step by one
    // minute.
    box->PageChange = 60;
    box->LineChange = 1;
    box->SetLabel(label);
    text->setBuddy(box);
    auto* spin = new TBuddyUpDown(tab);
    // The spin buttons start 2 pixels right of the field (76 + 240 + 2 = 318). Field and spin
    // buttons are then linked in both directions, so both calls are needed.
    spin->setGeometry(318, y, 17, 22);
    spin->SetAssociate(box);
    box->SetBuddy(spin);
    return box;
}

// A whole-number field of the options tab, with its spin buttons.
TNumEdit* MakeNumber(QWidget* tab, int y, const char* caption, const char* label, double min, double max, double step)
{
    // Same pattern as MakeTimeBox, with a wider caption and a narrower field; min and max are the
    // starting limits, and a caller may move them later, as the overlap field's maximum is moved.
    auto* text = new QLabel(QString::fromUtf8(caption), tab);
    text->setGeometry(12, y + 3, 130, 17);
    auto* field = new TNumEdit(tab);
    field->setGeometry(146, y, 70, 21);
    field->SetMin(min);
    field->SetMax(max);
    field->LineChange = step;
    field->SetLabel(label);
    text->setBuddy(field);
    auto* spin = new TBuddyUpDown(tab);
    spin->setGeometry(218, y, 17, 21);
    spin->SetAssociate(field);
    field->SetBuddy(spin);
    return field;
}

// Joins a button to its action in both directions: a click executes the action, and a change of
// the action's enabled state is copied to the button. Both start enabled, so they agree before the
// first change arrives. Each connection has its receiver as context and ends with it.
void BindButton(QPushButton* button, TAction* action)
{
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->Execute(); });
    QObject::connect(action, &QAction::changed, button, [action, button] { button->setEnabled(action->isEnabled()); });
}

} // namespace

// Builds everything but touches no drive: InitInterfaces does that and must follow before the
// window is shown; initialising_ stays true until then. The order here matters. The tabs come
// before BuildActions, which uses their buttons, and before ReadOptions, which needs the option
// controls. AnchorControls runs after all of them, because it records where each control stands.
TCDReaderForm::TCDReaderForm(QWidget* owner) : THDog(owner), reader_(std::make_unique<Scsi::ScsiFile>())
{
    setWindowTitle(QStringLiteral("CD 读取器"));
    SetClientSize(448, 420);
    setMinimumSize(448, 420);
    setSizeGripEnabled(true);
    ButtonHelp->SetHelpKey("ToolCDReader.html");
    // There is nothing to confirm here, so one closing button is enough; changed options are
    // stored by KeepSettings after the window has closed.
    ButtonOk->hide();
    ButtonCancel->setText(QStringLiteral("关闭"));

    auto* driveLabel = new QLabel(QStringLiteral("驱动器："), this);
    driveLabel->setGeometry(8, 12, 56, 17);
    Device = new QComboBox(this);
    Device->setGeometry(66, 8, 374, 22);
    driveLabel->setBuddy(Device);
    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 38, 432, 340);
    // The pages are created without a parent because addTab hands them to the tab widget, which
    // then owns them.
    TracksTab = new QWidget;
    RangeTab = new QWidget;
    OptionsTab = new QWidget;
    PageControl->addTab(TracksTab, QStringLiteral("读取曲目"));
    PageControl->addTab(RangeTab, QStringLiteral("读取时间范围"));
    PageControl->addTab(OptionsTab, QStringLiteral("选项"));
    BuildTracksTab();
    BuildRangeTab();
    BuildOptionsTab();
    BuildActions();

    LoadTimer = new QTimer(this);
    // DiscArrived restarts this timer, so several arrivals within 200 ms lead to a single reading
    // of the disc, 200 ms after the last of them.
    LoadTimer->setSingleShot(true);
    LoadTimer->setInterval(200);
    connect(LoadTimer, &QTimer::timeout, this, [this] { RunCommand([this] { LoadTimerTimer(); }); });
    // The activated signal comes only from the user's choice. ScanDrives fills the list and sets
    // its index in code, then calls DeviceChange itself; with currentIndexChanged the disc would
    // be read during filling and again afterwards.
    connect(Device, &QComboBox::activated, this, [this] { DeviceChange(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        // A tab is left only with valid numbers, as the dialog's own validation would insist on closing.
        if (index == tabIndex_)
            return;
        QWidget* left = PageControl->widget(tabIndex_);
        if (left && !ValidateControls(left, true)) {
            // Going back raises currentChanged again. tabIndex_ still holds the old tab, so the
            // nested call returns at once: leaving tab 2 for tab 0 with a bad number sets index 2,
            // finds 2 == 2 and stops.
            PageControl->setCurrentIndex(tabIndex_);
            return;
        }
        tabIndex_ = index;
    });

    ReadOptions();
    PageControl->setCurrentIndex(0);
    AnchorControls();
    EnableDiscControls();
}

// The preview is stopped in the body, while the reader, the controls and the other members still
// exist. preview_ is a plain pointer, so no member's destructor would end it.
TCDReaderForm::~TCDReaderForm()
{
    // The watch goes first: nothing may post news to a window being taken apart.
    watch_.reset();
    StopPreview();
}

void TCDReaderForm::BuildTracksTab()
{
    QWidget* tab = TracksTab;
    TrackList = new QTreeWidget(tab);
    TrackList->setGeometry(6, 6, 412, 198);
    TrackList->setRootIsDecorated(false);
    TrackList->setUniformRowHeights(true);
    TrackList->setColumnCount(3);
    TrackList->setHeaderLabels({QStringLiteral("标题"), QStringLiteral("开始"), QStringLiteral("长度")});
    TrackList->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    TrackList->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    // Otherwise the length column would swallow the spare width, which PlaceControls means to give
    // to the title column.
    TrackList->header()->setStretchLastSection(false);
    TrackList->setColumnWidth(0, kTitleColumnWidth);
    TrackList->setColumnWidth(1, 70);
    TrackList->setColumnWidth(2, 70);
    // A title is edited in place with the platform's edit key or by clicking a row that is already
    // selected; the Rename button opens the same editor from code.
    TrackList->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);

    // Places a caption at x and its field directly after it. Genre, for example, has its caption
    // at 108, its field at 148 and its right edge at 236, level with the album field and 4 pixels
    // short of the buttons.
    auto addField = [tab](const char* caption, int x, int y, int labelWidth, int width, int maxLength) {
        auto* label = new QLabel(QString::fromUtf8(caption), tab);
        label->setGeometry(x, y + 3, labelWidth, 17);
        auto* edit = new QLineEdit(tab);
        edit->setGeometry(x + labelWidth, y, width, 21);
        edit->setMaxLength(maxLength);
        label->setBuddy(edit);
        return edit;
    };
    Album = addField("专辑：", 6, 212, 40, 190, 200);
    Year = addField("年份：", 6, 240, 40, 56, 100);
    Genre = addField("流派：", 108, 240, 40, 88, 100);
    // textEdited reports typing only, so filling the fields from code does not mark the titles as
    // changed. The flag is what enables SaveTitles.
    for (QLineEdit* edit : {Album, Year, Genre})
        connect(edit, &QLineEdit::textEdited, this, [this] { lookup_.TitlesChanged = true; });

    auto button = [tab](const char* caption, int x, int y, int width) {
        auto* b = new QPushButton(QString::fromUtf8(caption), tab);
        b->setGeometry(x, y, width, 25);
        return b;
    };
    GetTitles = button("获得标题...", 240, 210, 88);
    SaveTitles = button("保存标题", 330, 210, 88);
    Rename = button("重命名", 240, 238, 88);
    EjectButton = button("弹出", 330, 238, 88);
    SelectAll = button(kSelectAllText, 6, 274, 100);
    SaveTracks = button("保存曲目...", 110, 274, 100);
    PreviewFrame = new TPreviewFrame(tab);
    PreviewFrame->move(345, 278);

    // A check mark changes no text: a caption that differs from the row's own is an edit.
    connect(TrackList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // Filling in the start and length columns raises this signal too, but only column 0 holds
        // a title.
        if (column == 0)
            TrackListEdited(item);
    });
    // The new item is null when no row is current any more; that must not start a preview.
    connect(TrackList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // With a preview going, choosing another track previews that one.
        if (preview_ && now && now != before)
            PreviewTrack();
        // Rename and the preview button depend on the current row, so an idle pass is run right
        // after it changes.
        IdleRunner::RunOnce();
    });
}

void TCDReaderForm::BuildRangeTab()
{
    QWidget* tab = RangeTab;
    From = MakeTimeBox(tab, 16, "从：", "从");
    To = MakeTimeBox(tab, 48, "到：", "到");
    // Both ends share one handler, because the length depends on the two together.
    From->OnChange = [this] { RangeChanged(); };
    To->OnChange = [this] { RangeChanged(); };
    auto* lengthLabel = new QLabel(QStringLiteral("长度："), tab);
    lengthLabel->setGeometry(12, 84, 60, 17);
    Length = new QLabel(tab);
    Length->setGeometry(76, 84, 240, 17);
    SaveRange = new QPushButton(QStringLiteral("保存范围..."), tab);
    SaveRange->setGeometry(76, 116, 100, 25);
    PreviewFrom = new QPushButton(QStringLiteral("试听开始"), tab);
    PreviewFrom->setGeometry(76, 156, 80, 25);
    PreviewTo = new QPushButton(QStringLiteral("试听结尾"), tab);
    PreviewTo->setGeometry(160, 156, 80, 25);
    PreviewStop = new QPushButton(QStringLiteral("停止"), tab);
    PreviewStop->setGeometry(244, 156, 80, 25);
}

void TCDReaderForm::BuildOptionsTab()
{
    QWidget* tab = OptionsTab;
    auto* transport = new QGroupBox(QStringLiteral("接口"), tab);
    transport->setGeometry(6, 4, 412, 46);
    // Radio buttons with the same parent exclude each other, so the group box must stay the parent
    // of both.
    Aspi = new TRadio(transport, QStringLiteral("ASPI"));
    Aspi->setGeometry(10, 20, 120, 20);
    Spti = new TRadio(transport, QStringLiteral("SPTI(Windows 2000/XP)"));
    Spti->setGeometry(140, 20, 260, 20);
    // clicked is not raised by setChecked, so the choice InitInterfaces restores does not scan
    // here; InitInterfaces calls ScanDrives itself. A user's click scans again, even on the button
    // already chosen.
    for (TRadio* radio : {Aspi, Spti})
        connect(radio, &QRadioButton::clicked, this, [this] {
            if (!initialising_)
                ScanDrives();
        });

    SectorsRead = MakeNumber(tab, 58, "每次读取扇区数：", "每次读取扇区数", 6, 27, 1);
    // The starting maximum of 11 matches the default of 12 sectors per read; it moves as soon as
    // that number changes.
    SectorsOverlap = MakeNumber(tab, 84, "重叠扇区数：", "重叠扇区数", 0, 11, 1);
    Speed = MakeNumber(tab, 110, "速度 (kB/s)：", "速度", 50, 65535, 50);
    SectorsRead->Connect(sectorsRead_);
    SectorsOverlap->Connect(sectorsOverlap_);
    Speed->Connect(speed_);
    // Keeps the overlap at least one sector smaller than a read, so that each read can bring new
    // sectors: 27 sectors allow an overlap of up to 26, and 6 allow 5. The fraction is cut off
    // first because the field yields a floating-point value. The handler is set after Connect, so
    // connecting the field cannot run it.
    SectorsRead->OnChange = [this] { SectorsOverlap->SetMax(std::trunc(SectorsRead->GetLimitedValue()) - 1); };
    Swap = new TCheck(tab, QStringLiteral("交换字节(去除较大的静电噪音)"));
    Swap->setGeometry(12, 136, 400, 20);

    auto addText = [tab](const char* caption, int y) {
        auto* label = new QLabel(QString::fromUtf8(caption), tab);
        label->setGeometry(12, y + 3, 130, 17);
        auto* edit = new QLineEdit(tab);
        edit->setGeometry(146, y, 272, 21);
        edit->setMaxLength(260);
        label->setBuddy(edit);
        return edit;
    };
    Url = addText("CD 数据库服务器：", 166);
    Proxy = addText("代理服务器：", 192);
    // Set before the constructor calls ReadOptions, so the default is already in the field when
    // the stored options are read.
    Url->setText(QString::fromLatin1(kDefaultDatabaseUrl));
    AutoTitle = new TCheck(tab, QStringLiteral("自动获得标题"));
    AutoTitle->setGeometry(12, 224, 200, 20);
    PrefixTrack = new TCheck(tab, QStringLiteral("标题前加曲目编号"));
    PrefixTrack->setGeometry(216, 224, 200, 20);
    PromptID = new TCheck(tab, QStringLiteral("手动输入 CD ID"));
    PromptID->setGeometry(12, 248, 200, 20);
    OpenFiles = new TCheck(tab, QStringLiteral("打开保存的曲目文件进行编辑"));
    OpenFiles->setGeometry(216, 248, 200, 20);
    // The number is only part of the shown caption, not of the stored title, so switching it needs
    // the rows' captions rebuilt and nothing else. Without a loaded disc there are no rows to
    // rebuild.
    connect(PrefixTrack, &QCheckBox::clicked, this, [this] {
        if (!tracks_.empty())
            RefreshTrackCaptions();
    });
}

// Gives each command an action with two callbacks: one runs it, the other works out whether it is
// available now. The result reaches the button through BindButton, so a command that changes the
// disc, the titles or the preview need not enable buttons itself. All tabs must be built before
// this is called.
void TCDReaderForm::BuildActions()
{
    auto make = [this](QPushButton* button, std::function<void()> run, std::function<bool()> enabled) {
        auto* action = new TAction(this);
        action->OnExecute = [run](TAction*) { run(); };
        action->OnUpdate = [enabled](TAction* a) { a->setEnabled(enabled()); };
        // PreviewRangeAction passes no button, since it serves two.
        if (button)
            BindButton(button, action);
        return action;
    };
    SelectAllAction = make(
        SelectAll, [this] { SelectAllExecute(); }, [this] { return HasDisc(); });
    SaveTracksAction = make(
        SaveTracks, [this] { SaveTracksExecute(); }, [this] { return SaveTracksEnable(); });
    // A range must be longer than one second, not just one second long: from 10 to 11 fails (11 >
    // 11), from 10 to 11.5 passes. An empty or reversed range fails as well. Saving and previewing
    // share this condition.
    auto rangeOk = [this] { return HasDisc() && To->GetLimitedValue() > From->GetLimitedValue() + 1; };
    SaveRangeAction = make(
        SaveRange, [this] { SaveRangeExecute(); }, rangeOk);
    RenameAction = make(
        Rename,
        [this] {
            // Only opens the editor; the new text comes back through itemChanged and
            // TrackListEdited. The row is looked up when the command runs, since it may have gone
            // after the action was last updated.
            if (QTreeWidgetItem* item = TrackList->currentItem())
                TrackList->editItem(item, 0);
        },
        [this] { return TrackList->currentItem() != nullptr; });
    SaveTitlesAction = make(
        SaveTitles, [this] { SaveTitlesExecute(); }, [this] { return HasDisc() && lookup_.TitlesChanged; });
    EjectAction = make(
        EjectButton, [this] { EjectExecute(); }, [this] { return HasDisc(); });
    // Carries only the enabled state. PreviewFrom and PreviewTo do different things when clicked,
    // so their clicks are connected separately below, while both follow this action's state.
    PreviewRangeAction = make(
        nullptr, [] {}, rangeOk);
    PreviewStopAction = make(
        PreviewStop, [this] { StopPreview(); }, [this] { return PreviewPlaying(); });
    connect(PreviewFrom, &QPushButton::clicked, this, [this] { RunCommand([this] { PreviewRange(true); }); });
    connect(PreviewTo, &QPushButton::clicked, this, [this] { RunCommand([this] { PreviewRange(false); }); });
    connect(PreviewRangeAction, &QAction::changed, this, [this] {
        PreviewFrom->setEnabled(PreviewRangeAction->isEnabled());
        PreviewTo->setEnabled(PreviewRangeAction->isEnabled());
    });
    // The preview frame brings its own actions, so only their callbacks are filled in here.
    PreviewFrame->PreviewAction->OnExecute = [this](TAction*) { PreviewTrack(); };
    PreviewFrame->PreviewAction->OnUpdate = [this](TAction* a) {
        a->setEnabled(HasDisc() && TrackList->currentItem() != nullptr);
    };
    PreviewFrame->StopAction->OnExecute = [this](TAction*) { StopPreview(); };
    PreviewFrame->StopAction->OnUpdate = [this](TAction* a) { a->setEnabled(PreviewPlaying()); };
    // This button has no action behind it, so no update callback keeps its state; it starts
    // disabled because no disc is loaded yet.
    GetTitles->setEnabled(false);
    connect(GetTitles, &QPushButton::clicked, this, [this] { RunCommand([this] { GetTitlesClick(); }); });
}

// ---- layout ----

void TCDReaderForm::AnchorControls()
{
    // These measurements are the base of every later placement, so they must be taken while the
    // window still has its designed size and no control has moved.
    initialWidth_ = width();
    initialColumnWidth_ = TrackList->columnWidth(0);
    designedSize_ = size();
    // control, right, bottom, stretch width, stretch height
    const std::tuple<QWidget*, bool, bool, bool, bool> anchored[] = {
        {Device, false, false, true, false},     {PageControl, false, false, true, true},
        {TrackList, false, false, true, true},   {Album, false, true, true, false},
        {Year, false, true, false, false},       {Genre, false, true, false, false},
        {GetTitles, true, true, false, false},   {SaveTitles, true, true, false, false},
        {Rename, true, true, false, false},      {EjectButton, true, true, false, false},
        {SelectAll, false, true, false, false},  {SaveTracks, false, true, false, false},
        {PreviewFrame, true, true, false, false}};
    for (const auto& [control, right, bottom, wide, tall] : anchored)
        anchors_.push_back({control, control->geometry(), right, bottom, wide, tall});
    // The captions have no members of their own, so they are collected from the tab; they follow
    // the bottom edge like the fields beside them. Only direct children count, as labels inside
    // the preview frame are placed relative to that frame and already move with it.
    for (QLabel* label : TracksTab->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        anchors_.push_back({label, label->geometry(), false, true, false, false});
}

void TCDReaderForm::resizeEvent(QResizeEvent* event)
{
    THDog::resizeEvent(event);
    PlaceControls();
}

void TCDReaderForm::showEvent(QShowEvent* event)
{
    // The base runs first because the size limits it sets are replaced below; in the other order
    // the window would stay fixed.
    THDog::showEvent(event);
    // This window is sizeable, unlike the dialogs whose base fixes their size on showing.
    setMinimumSize(448, 420);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// Places each control from its designed rectangle plus the window's growth, never from its current
// place, so repeated resizing adds up no errors. At 548 by 470 the growth is 100 and 50: GetTitles
// moves from (240, 210) to (340, 260), and the track list grows from 412 by 198 to 512 by 248. The
// title column goes from 242 to 548 + (242 - 448) = 342, which also overrides a width the user has
// dragged.
void TCDReaderForm::PlaceControls()
{
    // A resize can arrive before AnchorControls has run; there is no designed size to compare with
    // then.
    if (anchors_.empty())
        return;
    const int dw = width() - designedSize_.width();
    const int dh = height() - designedSize_.height();
    for (const Anchor& a : anchors_) {
        // Works on a copy, so the designed rectangle stays intact. Changing the width or height
        // keeps the left and top edges, so moving and stretching can be combined, as for the album
        // field, which moves down and grows wider.
        QRect r = a.designed;
        if (a.right)
            r.translate(dw, 0);
        if (a.bottom)
            r.translate(0, dh);
        if (a.stretchWidth)
            r.setWidth(r.width() + dw);
        if (a.stretchHeight)
            r.setHeight(r.height() + dh);
        a.control->setGeometry(r);
    }
    // The title column takes what the window gains or loses.
    TrackList->setColumnWidth(0, std::max(40, width() + (initialColumnWidth_ - initialWidth_)));
}
