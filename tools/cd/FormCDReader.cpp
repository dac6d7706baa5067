#include "tools/cd/FormCDReader.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/FramePreview.h"
#include "components/NumEdit.h"
#include "engine/DocumentTrain.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "tools/cd/CDDriveWatch.h"
#include "tools/cd/CDReaderTransform.h"
#include "tools/net/FormCDDB.h"
#include "tools/cd/FormCDSaveTracks.h"
#include "tools/cd/ScsiFile.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace {

constexpr const char* kKey = "CD Reader";
constexpr const char* kDrivesKey = "Drives";
constexpr const char* kLastDrive = "Last Drive";
constexpr int kLeadOut = 0xAA;
// The speed of a drive that does not tell its maximum: 32 x the 176.4 kB/s of audio.
constexpr int kUnknownDriveSpeed = 5632;
constexpr int kTitleColumnWidth = 242;
constexpr const char* kSelectAllText = "选择全部";
constexpr const char* kDeselectAllText = "取消选择全部";
constexpr const char* kInsertDiscText = "请在驱动器中插入一张音频 CD。";
constexpr const char* kNameErrorText = "当尝试获得设备名称时捕获到一个错误：\n";
constexpr const char* kTocErrorText = "尝试读取目录表时捕获到一个错误：\n";
constexpr const char* kDataInRangeText = "无法读取音频，在内部包含数据轨迹。";
constexpr const char* kKeepTitlesText = "保存更改时需要保留原有唱盘的信息和曲目标题吗？";
constexpr const char* kNoTransportText = "\n无法读取 CD。";

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string TimeText(double seconds)
{
    return TimeFieldText(seconds, -3, tttMinutes);
}

std::string TrackNumberText(const char* format, int number)
{
    char text[16];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// Reads the entries of a table of contents into the window's track vector and the lookup's table.
class TocEntries : public Scsi::TrackList {
public:
    explicit TocEntries(std::vector<TCDReaderForm::Track>& tracks) : tracks_(tracks) {}
    void Add(int control, int track, double start) override
    {
        tracks_.push_back({control, track, start});
        frames.push_back(static_cast<int>(std::lround(start * 75)));
    }
    std::vector<int> frames;

private:
    std::vector<TCDReaderForm::Track>& tracks_;
};

// A time field of the range tab, with its spin buttons.
TTimeBox* MakeTimeBox(QWidget* tab, int y, const char* caption, const char* label)
{
    auto* text = new QLabel(QString::fromUtf8(caption), tab);
    text->setGeometry(12, y + 3, 60, 17);
    auto* box = new TTimeBox(tab);
    box->setGeometry(76, y, 240, 22);
    box->setEditable(true);
    box->SetFormat(tttMinutes);
    box->SetDecimal(-3);
    box->SpaceTerminator = true;
    box->PageChange = 60;
    box->LineChange = 1;
    box->SetLabel(label);
    text->setBuddy(box);
    auto* spin = new TBuddyUpDown(tab);
    spin->setGeometry(318, y, 17, 22);
    spin->SetAssociate(box);
    box->SetBuddy(spin);
    return box;
}

// A whole-number field of the options tab, with its spin buttons.
TNumEdit* MakeNumber(QWidget* tab, int y, const char* caption, const char* label, double min, double max, double step)
{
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

// Enables a field together with its label (the label's buddy) and its spin buttons.
void EnableField(QWidget* field, bool on)
{
    field->setEnabled(on);
    if (auto* num = dynamic_cast<NumField*>(field); num && num->Buddy())
        num->Buddy()->setEnabled(on);
    for (QLabel* label : field->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == field)
            label->setEnabled(on);
}

void BindButton(QPushButton* button, TAction* action)
{
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->Execute(); });
    QObject::connect(action, &QAction::changed, button, [action, button] { button->setEnabled(action->isEnabled()); });
}

} // namespace

// The preview's chain: one reader stage over a reader of the chain's own, which lives as long as the chain (the
// player may hand the chain back after the window went). The reader is a base so it outlives the stages.
struct CDPreviewReader {
    std::unique_ptr<Scsi::ScsiFile> reader;
};

class CDPreviewTrain : private CDPreviewReader, public TrainEffect {
public:
    explicit CDPreviewTrain(std::unique_ptr<Scsi::ScsiFile> own) : CDPreviewReader{std::move(own)}, TrainEffect(nullptr)
    {
        // The window keeps the chain between plays; the player only rewinds it.
        deleteOnRelease = 0;
    }
    Scsi::ScsiFile& Reader() { return *reader; }
    // Read errors end the preview where they happen.
    bool Play(double start, double end)
    {
        auto* stage = new CDReaderTransform(reader.get(), start, end, CDReaderTransform::ReadQuietEnd);
        if (Append(stage))
            return true;
        stage->Release();
        return false;
    }
};

int TCDReaderForm::watchMilliseconds = 1000;

std::string DriveKeyName(const std::string& driveName)
{
    std::string key = driveName;
    for (char& c : key)
        if (c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return key;
}

int DefaultDriveSpeed(int maxSpeed)
{
    return maxSpeed > 175 ? (3 * maxSpeed + 3) / 4 : 176;
}

std::string RangeLengthText(double from, double to)
{
    const double length = std::max(to - from, 0.0);
    char megabytes[48];
    std::snprintf(megabytes, sizeof megabytes, " (%.1fMB)", length * 44100 * 4 / 1e6);
    return TimeText(length) + megabytes;
}

std::string TitleFromCaption(const std::string& caption, bool prefixed)
{
    if (!prefixed)
        return caption;
    size_t i = 0;
    while (i < caption.size() && caption[i] >= '0' && caption[i] <= '9')
        ++i;
    if (i < caption.size() && (caption[i] == ' ' || caption[i] == '\t'))
        ++i;
    return caption.substr(i);
}

// ---- construction ----

TCDReaderForm::TCDReaderForm(QWidget* owner) : THDog(owner), reader_(std::make_unique<Scsi::ScsiFile>())
{
    setWindowTitle(QStringLiteral("CD 读取器"));
    SetClientSize(448, 420);
    setMinimumSize(448, 420);
    setSizeGripEnabled(true);
    ButtonHelp->SetHelpKey("ToolCDReader.html");
    ButtonOk->hide();
    ButtonCancel->setText(QStringLiteral("关闭"));

    auto* driveLabel = new QLabel(QStringLiteral("驱动器："), this);
    driveLabel->setGeometry(8, 12, 56, 17);
    Device = new QComboBox(this);
    Device->setGeometry(66, 8, 374, 22);
    driveLabel->setBuddy(Device);
    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 38, 432, 340);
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
    LoadTimer->setSingleShot(true);
    LoadTimer->setInterval(200);
    connect(LoadTimer, &QTimer::timeout, this, [this] { RunCommand([this] { LoadTimerTimer(); }); });
    connect(Device, &QComboBox::activated, this, [this] { DeviceChange(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        // A tab is left only with valid numbers, as the dialog's own validation would insist on closing.
        if (index == tabIndex_)
            return;
        QWidget* left = PageControl->widget(tabIndex_);
        if (left && !ValidateControls(left, true)) {
            PageControl->setCurrentIndex(tabIndex_);
            return;
        }
        tabIndex_ = index;
    });

    ReadOptions();
    PageControl->setCurrentIndex(0);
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
    for (QLabel* label : TracksTab->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        anchors_.push_back({label, label->geometry(), false, true, false, false});
    EnableDiscControls();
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
    TrackList->header()->setStretchLastSection(false);
    TrackList->setColumnWidth(0, kTitleColumnWidth);
    TrackList->setColumnWidth(1, 70);
    TrackList->setColumnWidth(2, 70);
    TrackList->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);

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
    PreviewFrame->move(303, 266);

    // A check mark changes no text: a caption that differs from the row's own is an edit.
    connect(TrackList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0)
            TrackListEdited(item);
    });
    connect(TrackList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // With a preview going, choosing another track previews that one.
        if (preview_ && now && now != before)
            PreviewTrack();
        IdleRunner::RunOnce();
    });
}

void TCDReaderForm::BuildRangeTab()
{
    QWidget* tab = RangeTab;
    From = MakeTimeBox(tab, 16, "从：", "从");
    To = MakeTimeBox(tab, 48, "到：", "到");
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
    Aspi = new TRadio(transport, QStringLiteral("ASPI"));
    Aspi->setGeometry(10, 20, 120, 20);
    Spti = new TRadio(transport, QStringLiteral("SPTI(Windows 2000/XP)"));
    Spti->setGeometry(140, 20, 260, 20);
    for (TRadio* radio : {Aspi, Spti})
        connect(radio, &QRadioButton::clicked, this, [this] {
            if (!initialising_)
                ScanDrives();
        });

    SectorsRead = MakeNumber(tab, 58, "每次读取扇区数：", "每次读取扇区数", 6, 27, 1);
    SectorsOverlap = MakeNumber(tab, 84, "重叠扇区数：", "重叠扇区数", 0, 11, 1);
    Speed = MakeNumber(tab, 110, "速度 (kB/s)：", "速度", 50, 65535, 50);
    SectorsRead->Connect(sectorsRead_);
    SectorsOverlap->Connect(sectorsOverlap_);
    Speed->Connect(speed_);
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
    Url->setText(QString::fromLatin1(kDefaultDatabaseUrl));
    AutoTitle = new TCheck(tab, QStringLiteral("自动获得标题"));
    AutoTitle->setGeometry(12, 224, 200, 20);
    PrefixTrack = new TCheck(tab, QStringLiteral("标题前加曲目编号"));
    PrefixTrack->setGeometry(216, 224, 200, 20);
    PromptID = new TCheck(tab, QStringLiteral("手动输入 CD ID"));
    PromptID->setGeometry(12, 248, 200, 20);
    OpenFiles = new TCheck(tab, QStringLiteral("打开保存的曲目文件进行编辑"));
    OpenFiles->setGeometry(216, 248, 200, 20);
    connect(PrefixTrack, &QCheckBox::clicked, this, [this] {
        if (!tracks_.empty())
            RefreshTrackCaptions();
    });
}

void TCDReaderForm::BuildActions()
{
    auto make = [this](QPushButton* button, std::function<void()> run, std::function<bool()> enabled) {
        auto* action = new TAction(this);
        action->OnExecute = [run](TAction*) { run(); };
        action->OnUpdate = [enabled](TAction* a) { a->setEnabled(enabled()); };
        if (button)
            BindButton(button, action);
        return action;
    };
    SelectAllAction = make(
        SelectAll, [this] { SelectAllExecute(); }, [this] { return HasDisc(); });
    SaveTracksAction = make(
        SaveTracks, [this] { SaveTracksExecute(); }, [this] { return SaveTracksEnable(); });
    auto rangeOk = [this] { return HasDisc() && To->GetLimitedValue() > From->GetLimitedValue() + 1; };
    SaveRangeAction = make(
        SaveRange, [this] { SaveRangeExecute(); }, rangeOk);
    RenameAction = make(
        Rename,
        [this] {
            if (QTreeWidgetItem* item = TrackList->currentItem())
                TrackList->editItem(item, 0);
        },
        [this] { return TrackList->currentItem() != nullptr; });
    SaveTitlesAction = make(
        SaveTitles, [this] { SaveTitlesExecute(); }, [this] { return HasDisc() && lookup_.TitlesChanged; });
    EjectAction = make(
        EjectButton, [this] { EjectExecute(); }, [this] { return HasDisc(); });
    PreviewRangeAction = make(
        nullptr, [] {}, rangeOk);
    PreviewStopAction = make(
        PreviewStop, [this] { StopPreview(); }, [this] { return preview_ && preview_->InUse(); });
    connect(PreviewFrom, &QPushButton::clicked, this, [this] { RunCommand([this] { PreviewRange(true); }); });
    connect(PreviewTo, &QPushButton::clicked, this, [this] { RunCommand([this] { PreviewRange(false); }); });
    connect(PreviewRangeAction, &QAction::changed, this, [this] {
        PreviewFrom->setEnabled(PreviewRangeAction->isEnabled());
        PreviewTo->setEnabled(PreviewRangeAction->isEnabled());
    });
    PreviewFrame->PreviewAction->OnExecute = [this](TAction*) { PreviewTrack(); };
    PreviewFrame->PreviewAction->OnUpdate = [this](TAction* a) {
        a->setEnabled(HasDisc() && TrackList->currentItem() != nullptr);
    };
    PreviewFrame->StopAction->OnExecute = [this](TAction*) { StopPreview(); };
    PreviewFrame->StopAction->OnUpdate = [this](TAction* a) { a->setEnabled(preview_ && preview_->InUse()); };
    GetTitles->setEnabled(false);
    connect(GetTitles, &QPushButton::clicked, this, [this] { RunCommand([this] { GetTitlesClick(); }); });
}

void TCDReaderForm::ReadOptions()
{
    try {
        SXRegistry key(kKey);
        storedAutoTitle_ = key.ReadBool("AutoTitle", false);
        storedPrefixTrack_ = key.ReadBool("PrefixTrack", false);
        storedPromptID_ = key.ReadBool("PromptID", false);
        storedOpenFiles_ = key.ReadBool("OpenFiles", false);
        storedUrl_ = key.ReadString("Url", "");
        storedProxy_ = key.ReadString("Proxy", "");
        if (key.ValueExists("Url"))
            Url->setText(Q(storedUrl_));
        if (key.ValueExists("Proxy"))
            Proxy->setText(Q(storedProxy_));
    } catch (const Registry::Error&) {
    }
    AutoTitle->setChecked(storedAutoTitle_);
    PrefixTrack->setChecked(storedPrefixTrack_);
    PromptID->setChecked(storedPromptID_);
    OpenFiles->setChecked(storedOpenFiles_);
}

void TCDReaderForm::KeepSettings()
{
    SaveDialogValues(kKey, [this](SXRegistry& key) {
        const std::pair<const char*, std::pair<TCheck*, bool>> checks[] = {
            {"AutoTitle", {AutoTitle, storedAutoTitle_}},
            {"PrefixTrack", {PrefixTrack, storedPrefixTrack_}},
            {"PromptID", {PromptID, storedPromptID_}},
            {"OpenFiles", {OpenFiles, storedOpenFiles_}}};
        for (const auto& [name, check] : checks)
            if (check.first->isChecked() != check.second)
                key.WriteBool(name, check.first->isChecked());
        if (Url->text().toStdString() != storedUrl_)
            key.WriteString("Url", Url->text().toStdString());
        if (Proxy->text().toStdString() != storedProxy_)
            key.WriteString("Proxy", Proxy->text().toStdString());
    });
}

TCDReaderForm::~TCDReaderForm()
{
    // The watch goes first: nothing may post news to a window being taken apart.
    watch_.reset();
    StopPreview();
}

void TCDReaderForm::ShowError(const std::string& text)
{
    MessageDlg(text, mtError, mbOK);
}

// ---- transports and drives ----

int TCDReaderForm::Kind() const
{
    return Aspi->isChecked() && Aspi->isEnabled() ? Scsi::KindAspi : Scsi::KindPassThrough;
}

bool TCDReaderForm::InitInterfaces()
{
    const int aspi = Scsi::ScsiFile::TestInterface(Scsi::KindAspi);
    const int passThrough = Scsi::ScsiFile::TestInterface(Scsi::KindPassThrough);
    Aspi->setEnabled(aspi == Scsi::StatusOk);
    Spti->setEnabled(passThrough == Scsi::StatusOk);
    if (!Aspi->isEnabled() && !Spti->isEnabled()) {
        // This platform's pass-through tells why it cannot be used; the first transport does not exist here.
        if (aspi == Scsi::StatusAspiDamaged)
            ShowError(Scsi::StatusText(aspi));
        else
            ShowError(std::string(Scsi::StatusText(passThrough)) + kNoTransportText + " (" + std::to_string(aspi) +
                      ")");
        return false;
    }
    bool aspiChosen = !Spti->isEnabled();
    try {
        aspiChosen = SXRegistry(kKey).ReadBool("Aspi", aspiChosen);
    } catch (const Registry::Error&) {
    }
    // A stored choice of a transport that cannot be used here falls to the other one.
    (aspiChosen && Aspi->isEnabled() ? Aspi : Spti->isEnabled() ? Spti : Aspi)->setChecked(true);
    ScanDrives();
    initialising_ = false;
    return true;
}

void TCDReaderForm::ScanDrives()
{
    StopPreview();
    ClearDisc();
    Device->clear();
    driveNames_.clear();
    driveIndices_.clear();
    watchedEntry_ = -1;
    if (watch_)
        watch_->Forget();
    if (const int status = reader_->SetInterface(Kind()); status != Scsi::StatusOk) {
        ShowError(Scsi::StatusText(status));
        return;
    }
    std::string lastDrive;
    try {
        SXRegistry key(kKey);
        key.WriteBool("Aspi", Aspi->isChecked());
        lastDrive = key.ReadString(kLastDrive, "");
    } catch (const Registry::Error&) {
    }
    int choice = -1;
    const int count = reader_->ScanDevices();
    for (int index = 0; index < count; ++index) {
        std::string name;
        if (const int status = reader_->GetDeviceName(static_cast<unsigned>(index), name); status != Scsi::StatusOk) {
            ShowError(kNameErrorText + std::string(Scsi::StatusText(status)));
            continue;
        }
        if (name == lastDrive && choice < 0)
            choice = Device->count();
        driveNames_.push_back(name);
        driveIndices_.push_back(static_cast<unsigned>(index));
        Device->addItem(Q(name));
    }
    if (Device->count() == 0) {
        Device->setCurrentIndex(-1);
        ShowError(Scsi::StatusText(Scsi::StatusNoDrive));
        return;
    }
    Device->setCurrentIndex(std::max(choice, 0));
    DeviceChange();
}

std::string TCDReaderForm::DriveName() const
{
    const int entry = Device->currentIndex();
    return entry >= 0 && entry < static_cast<int>(driveNames_.size()) ? driveNames_[entry] : std::string();
}

void TCDReaderForm::WatchChosenDrive(bool ready)
{
    if (watchedEntry_ < 0)
        return;
    if (!watch_) {
        // The watch's news is posted to this window; a window already gone gets none.
        QPointer<TCDReaderForm> self(this);
        watch_ = std::make_unique<CDDriveWatch>(
            [self](bool arrived) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, arrived] {
                        if (self)
                            arrived ? self->DiscArrived() : self->DiscRemoved();
                    },
                    Qt::QueuedConnection);
            },
            std::chrono::milliseconds(watchMilliseconds));
    }
    watch_->Watch(Kind(), driveIndices_[watchedEntry_], ready);
}

void TCDReaderForm::DeviceChange()
{
    const int entry = Device->currentIndex();
    if (entry < 0 || entry >= static_cast<int>(driveIndices_.size()))
        return;
    StopPreview();
    const int status = reader_->SelectDevice(driveIndices_[entry]);
    ClearDisc();
    watchedEntry_ = entry;
    if (status != Scsi::StatusOk) {
        if (watch_)
            watch_->Forget();
        ShowError(Scsi::StatusText(status));
        return;
    }
    if (!quiet_ && !WaitForDisc())
        return;
    LoadDriveSettings();
    quiet_ = false;
    titlesLoaded_ = false;
    const bool ready = reader_->TestUnitReady() == Scsi::StatusOk;
    // Changes are noticed against what the drive answered now (a disc it cannot read is not news again).
    WatchChosenDrive(ready);
    ReadDisc(ready);
}

// Asks for a disc until one is ready, the user cancels or the drive fails. False when a disc was read meanwhile by
// the drive watch's news (nothing more to do then).
bool TCDReaderForm::WaitForDisc()
{
    for (;;) {
        const int status = reader_->TestUnitReady();
        if (status == Scsi::StatusOk)
            return true;
        if (status != Scsi::StatusInsertDisc) {
            ShowError(Scsi::StatusText(status));
            return true;
        }
        // The question may be answered after the drive watch already read the disc in a nested device change.
        const TModalResult answer = MessageDlg(kInsertDiscText, mtInformation, mbOKCancel);
        if (HasDisc())
            return false;
        if (answer != mrOk)
            return true;
    }
}

void TCDReaderForm::ReadDisc(bool ready)
{
    uint32_t discId = 0;
    int status = Scsi::StatusInsertDisc;
    TocEntries entries(tracks_);
    if (ready) {
        status = reader_->ReadToc(entries, &discId);
        if (status != Scsi::StatusOk)
            ShowError(kTocErrorText + std::string(Scsi::StatusText(status)));
    }
    if (status != Scsi::StatusOk || tracks_.size() < 2 || discId == 0) {
        tracks_.clear();
        Device->setCurrentIndex(-1);
        EnableDiscControls();
        return;
    }
    // The table as the drive gave it is the database's; the window's copy may end the audio at the first session.
    lookup_.Toc = {};
    for (size_t i = 0; i + 1 < tracks_.size(); ++i)
        lookup_.Toc.Tracks.push_back({entries.frames[i], tracks_[i].Data()});
    lookup_.Toc.LeadOutFrames = entries.frames.back();
    lookup_.DiscId = discId;
    lookup_.TitlesChanged = false;
    const size_t count = tracks_.size() - 1;
    if (count > 1 && tracks_[count - 1].Data())
        reader_->FindSessionEnd(tracks_[count - 2].Start, tracks_[count - 1].Start);
    lookup_.Titles = {};
    for (size_t i = 0; i < count; ++i)
        lookup_.Titles.Tracks.push_back(
            TrackNumberText(tracks_[i].Data() ? "数据轨 %02d" : "曲目 %02d", tracks_[i].Number));
    From->SetMin(tracks_.front().Start);
    From->SetMax(tracks_.back().Start);
    To->SetMin(tracks_.front().Start);
    To->SetMax(tracks_.back().Start);
    for (size_t i = 0; i < count; ++i)
        AddTrackRow(static_cast<int>(i));
    TrackList->setFocus();
    for (size_t i = 0; i < tracks_.size(); ++i)
        AddRangeEntry(static_cast<int>(i), i < count ? lookup_.Titles.Tracks[i] : std::string());
    ShowRangeEntries();
    TakeFields();
    titlesLoaded_ = LoadCachedTitles(lookup_);
    selectAllTag_ = false;
    SelectAllExecute();
    EnableDiscControls();
    if (!titlesLoaded_ && AutoTitle->isChecked()) {
        TakeFields();
        QueryDisc(this, lookup_);
    }
}

void TCDReaderForm::AddTrackRow(int index)
{
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setText(0, Q(RowCaption(index)));
    item->setCheckState(0, Qt::Unchecked);
    item->setText(1, Q(TimeText(tracks_[index].Start)));
    item->setText(2, Q(TimeText(tracks_[index + 1].Start - tracks_[index].Start)));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    TrackList->addTopLevelItem(item);
}

std::string TCDReaderForm::RowCaption(int index) const
{
    const std::string prefix = PrefixTrack->isChecked() ? TrackNumberText("%02d ", index + 1) : std::string();
    return prefix + TrackTitle(index);
}

std::string TCDReaderForm::TrackTitle(int index) const
{
    const auto& titles = lookup_.Titles.Tracks;
    return index >= 0 && index < static_cast<int>(titles.size()) ? titles[index] : std::string();
}

void TCDReaderForm::ClearDisc()
{
    lookup_.DiscId = 0;
    lookup_.TitlesChanged = false;
    lookup_.Titles = {};
    lookup_.Toc = {};
    tracks_.clear();
    TrackList->clear();
    From->clear();
    To->clear();
    From->SetValue(0);
    To->SetValue(0);
    Album->clear();
    Year->clear();
    Genre->clear();
    RangeChanged();
    EnableDiscControls();
}

void TCDReaderForm::EnableDiscControls()
{
    const bool disc = HasDisc();
    GetTitles->setEnabled(disc);
    SelectAllAction->setEnabled(disc);
    for (QWidget* field : std::initializer_list<QWidget*>{From, To, SectorsRead, SectorsOverlap, Speed})
        EnableField(field, disc);
    Swap->setEnabled(disc);
    IdleRunner::RunOnce();
}

// ---- the drive watch's news ----

void TCDReaderForm::DiscArrived()
{
    if (!initialising_ && !HasDisc())
        LoadTimer->start(200);
}

void TCDReaderForm::LoadTimerTimer()
{
    LoadTimer->stop();
    // A drive whose disc could not be read shows no choice; the disc now in it is read all the same.
    if (Device->currentIndex() < 0 && watchedEntry_ >= 0 && watchedEntry_ < Device->count())
        Device->setCurrentIndex(watchedEntry_);
    quiet_ = true;
    DeviceChange();
}

void TCDReaderForm::DiscRemoved()
{
    if (initialising_ || !HasDisc())
        return;
    if (reader_->TestUnitReady() != Scsi::StatusOk) {
        StopPreview();
        ClearDisc();
    }
}

// ---- drive settings ----

void TCDReaderForm::LoadDriveSettings()
{
    const std::string key = DriveKeyName(DriveName());
    int sectors = 12, overlap = 3, stored = -1;
    bool swap = false;
    if (IsKeyName(key)) {
        try {
            SXRegistry drive(kKey, std::string(kDrivesKey) + "\\" + key);
            ReadKeeping(sectors, [&](int v) { return drive.ReadInteger("SectorsRead", v); });
            ReadKeeping(overlap, [&](int v) { return drive.ReadInteger("SectorsOverlap", v); });
            ReadKeeping(stored, [&](int v) { return drive.ReadInteger("Speed", v); });
            ReadKeeping(swap, [&](bool v) { return drive.ReadBool("Swap", v); });
        } catch (const Registry::Error&) {
        }
    }
    SectorsRead->SetValue(sectors);
    SectorsOverlap->SetMax(std::trunc(SectorsRead->GetLimitedValue()) - 1);
    SectorsOverlap->SetValue(overlap);
    const int maxSpeed = reader_->GetMaxSpeed();
    if (maxSpeed != 0) {
        // A value beyond what the drive allows is clamped by the field.
        Speed->SetMax(std::max(maxSpeed, 176));
        Speed->SetValue(stored >= 0 ? stored : DefaultDriveSpeed(maxSpeed));
    } else {
        Speed->SetMax(kUnknownDriveSpeed);
        Speed->SetValue(kUnknownDriveSpeed);
    }
    Swap->setChecked(swap);
}

void TCDReaderForm::SaveDriveSettings()
{
    const std::string name = DriveName();
    const std::string key = DriveKeyName(name);
    try {
        if (IsKeyName(key)) {
            SXRegistry drive(kKey, std::string(kDrivesKey) + "\\" + key);
            drive.WriteInteger("SectorsRead", static_cast<int>(std::trunc(SectorsRead->GetLimitedValue())));
            drive.WriteInteger("SectorsOverlap", static_cast<int>(std::trunc(SectorsOverlap->GetLimitedValue())));
            drive.WriteInteger("Speed", static_cast<int>(std::trunc(Speed->GetLimitedValue())));
            drive.WriteBool("Swap", Swap->isChecked());
        }
        SXRegistry(kKey).WriteString(kLastDrive, name);
    } catch (const Registry::Error& e) {
        // The tracks are saved with these settings all the same; the store keeps what it could take.
        TellSettingsNotSaved(e.what());
    }
}

bool TCDReaderForm::ApplySettingsTo(Scsi::ScsiFile& reader, bool report)
{
    int status = reader.SetSectorsPerRead(static_cast<int>(std::trunc(SectorsRead->GetLimitedValue())));
    if (status == Scsi::StatusOk)
        status = reader.SetOverlap(static_cast<int>(std::trunc(SectorsOverlap->GetLimitedValue())));
    if (status != Scsi::StatusOk) {
        if (report)
            ShowError(Scsi::StatusText(status));
        return false;
    }
    reader.SetSpeed(static_cast<int>(std::trunc(Speed->GetLimitedValue())));
    reader.SetSwap(Swap->isChecked());
    return true;
}

bool TCDReaderForm::ApplyDriveSettings()
{
    StopPreview();
    return ApplySettingsTo(*reader_, true);
}

// ---- titles ----

void TCDReaderForm::TakeFields()
{
    lookup_.Titles.Album = Album->text().toStdString();
    lookup_.Titles.Year = Year->text().toStdString();
    lookup_.Titles.Genre = Genre->text().toStdString();
    lookup_.Url = Url->text().toStdString();
    lookup_.Proxy = Proxy->text().toStdString();
    lookup_.PromptID = PromptID->isChecked();
    if (lookup_.UserFolder.empty() && lookup_.CommonFolder.empty())
        SetTitleCacheFolders(lookup_);
    lookup_.OnTitlesApplied = [this] { ShowTitles(); };
}

void TCDReaderForm::ShowTitles()
{
    Album->setText(Q(lookup_.Titles.Album));
    Year->setText(Q(lookup_.Titles.Year));
    Genre->setText(Q(lookup_.Titles.Genre));
    RefreshTrackCaptions();
}

void TCDReaderForm::RefreshTrackCaptions()
{
    From->clear();
    To->clear();
    lookup_.TitlesChanged = false;
    const int rows = TrackList->topLevelItemCount();
    for (int i = 0; i < rows; ++i) {
        const std::string caption = RowCaption(i);
        TrackList->topLevelItem(i)->setText(0, Q(caption));
        AddRangeEntry(i, caption);
    }
    if (!tracks_.empty())
        AddRangeEntry(static_cast<int>(tracks_.size()) - 1, std::string());
    ShowRangeEntries();
    IdleRunner::RunOnce();
}

void TCDReaderForm::ShowRangeEntries()
{
    if (tracks_.empty())
        return;
    // The value first (it shows bare), then the entry's text with its title (the value reads its time part).
    const std::pair<TTimeBox*, int> shown[] = {{From, 0}, {To, To->count() - 1}};
    for (const auto& [box, entry] : shown) {
        box->SetValue(tracks_[entry].Start);
        box->setCurrentIndex(entry);
        box->setEditText(box->itemText(entry));
    }
    RangeChanged();
}

void TCDReaderForm::AddRangeEntry(int index, const std::string& title)
{
    if (index < 0 || index >= static_cast<int>(tracks_.size()))
        return;
    const Track& track = tracks_[index];
    std::string text = TimeText(track.Start);
    if (track.Number != kLeadOut) {
        const std::string shown =
            title.empty() ? TrackNumberText(track.Data() ? "数据轨 %02d" : "曲目 %02d", track.Number) : title;
        text += " (" + shown + ")";
    }
    From->addItem(Q(text));
    To->addItem(Q(text));
}

void TCDReaderForm::TrackListEdited(QTreeWidgetItem* item)
{
    const int row = TrackList->indexOfTopLevelItem(item);
    const std::string text = item->text(0).toStdString();
    if (row < 0 || row >= static_cast<int>(lookup_.Titles.Tracks.size()))
        return;
    if (text == RowCaption(row))
        return;
    if (!text.empty()) {
        lookup_.Titles.Tracks[row] = TitleFromCaption(text, PrefixTrack->isChecked());
        lookup_.TitlesChanged = true;
    }
    // The row shows its own number again (a typed number is not the track's).
    item->setText(0, Q(RowCaption(row)));
    IdleRunner::RunOnce();
}

void TCDReaderForm::SelectAllExecute()
{
    selectAllTag_ = !selectAllTag_;
    for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
        if (!tracks_[i].Data())
            TrackList->topLevelItem(i)->setCheckState(0, selectAllTag_ ? Qt::Checked : Qt::Unchecked);
    SelectAll->setText(QString::fromUtf8(selectAllTag_ ? kDeselectAllText : kSelectAllText));
    if (TrackList->topLevelItemCount() > 0)
        TrackList->setCurrentItem(TrackList->topLevelItem(0));
    IdleRunner::RunOnce();
}

void TCDReaderForm::GetTitlesClick()
{
    quiet_ = true;
    DeviceChange();
    if (titlesLoaded_ || !AutoTitle->isChecked()) {
        if (HasDisc()) {
            TakeFields();
            QueryDisc(this, lookup_);
        }
    }
}

void TCDReaderForm::SaveTitlesExecute()
{
    TakeFields();
    SaveCachedTitles(lookup_);
    lookup_.TitlesChanged = false;
    IdleRunner::RunOnce();
}

bool TCDReaderForm::CloseQuery()
{
    if (!THDog::CloseQuery())
        return false;
    if (!HasDisc() || !lookup_.TitlesChanged)
        return true;
    const TModalResult answer = MessageDlg(kKeepTitlesText, mtConfirmation, mbYesNoCancel);
    if (answer == mrCancel)
        return false;
    if (answer == mrYes)
        SaveTitlesExecute();
    return true;
}

// ---- saving ----

std::vector<CDTrackEntry> TCDReaderForm::TrackEntries() const
{
    std::vector<CDTrackEntry> entries;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        CDTrackEntry entry;
        entry.Number = tracks_[i].Number;
        entry.Start = tracks_[i].Start;
        entry.Data = tracks_[i].Data();
        if (i + 1 < tracks_.size()) {
            const QTreeWidgetItem* item = TrackList->topLevelItem(static_cast<int>(i));
            entry.Title = TrackTitle(static_cast<int>(i));
            entry.Caption = item ? item->text(0).toStdString() : RowCaption(static_cast<int>(i));
            entry.Checked = item && item->checkState(0) == Qt::Checked;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool TCDReaderForm::SaveTracksEnable() const
{
    if (!HasDisc())
        return false;
    for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
        if (TrackList->topLevelItem(i)->checkState(0) == Qt::Checked)
            return true;
    return false;
}

void TCDReaderForm::SaveTracksExecute()
{
    int checked = 0;
    for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
        if (!tracks_[i].Data() && TrackList->topLevelItem(i)->checkState(0) == Qt::Checked)
            ++checked;
    if (!ApplyDriveSettings())
        return;
    SaveDriveSettings();
    std::vector<CDTrackEntry> entries = TrackEntries();
    const CDDiscFields disc{Album->text().toStdString(), Year->text().toStdString(), Genre->text().toStdString()};
    int saved = 0;
    {
        CDDriveWatch::Hold hold(watch_.get());
        saved = SaveCDTracks(this, *reader_, entries, disc, checked, OpenFiles->isChecked());
    }
    for (int i = 0; i < TrackList->topLevelItemCount() && i < static_cast<int>(entries.size()); ++i)
        TrackList->topLevelItem(i)->setCheckState(0, entries[i].Checked ? Qt::Checked : Qt::Unchecked);
    if (saved > 0)
        lookup_.TitlesChanged = false;
    IdleRunner::RunOnce();
}

void TCDReaderForm::SaveRangeExecute()
{
    const double from = From->GetLimitedValue();
    const double to = To->GetLimitedValue();
    const std::vector<CDTrackEntry> entries = TrackEntries();
    if (RangeHoldsDataTrack(entries, from, to)) {
        ShowError(kDataInRangeText);
        return;
    }
    if (!ApplyDriveSettings())
        return;
    SaveDriveSettings();
    const CDDiscFields disc{Album->text().toStdString(), Year->text().toStdString(), Genre->text().toStdString()};
    CDDriveWatch::Hold hold(watch_.get());
    SaveCDRange(this, *reader_, entries, disc, from, to, OpenFiles->isChecked());
}

// ---- eject and preview ----

void TCDReaderForm::EjectExecute()
{
    StopPreview();
    const int status = reader_->EjectOrLoad();
    ClearDisc();
    if (watch_)
        watch_->SetReady(false);
    if (status != Scsi::StatusOk)
        ShowError(Scsi::StatusText(status));
}

void TCDReaderForm::StopPreview()
{
    if (!preview_)
        return;
    if (preview_->InUse()) {
        Transport().ControlStopPlay();
        // A stopped player hands its chain back only later (its Release, on this thread): from now on that
        // Release deletes it.
        if (preview_->InUse()) {
            preview_->deleteOnRelease = 1;
            preview_ = nullptr;
            IdleRunner::RunOnce();
            return;
        }
    }
    delete preview_;
    preview_ = nullptr;
    IdleRunner::RunOnce();
}

void TCDReaderForm::PreviewTrack()
{
    StopPreview();
    const int row = TrackList->indexOfTopLevelItem(TrackList->currentItem());
    if (!HasDisc() || row < 0 || row + 1 >= static_cast<int>(tracks_.size()))
        return;
    PlayPreview(tracks_[row].Start, tracks_[row + 1].Start);
}

void TCDReaderForm::PreviewRange(bool fromStart)
{
    StopPreview();
    PreviewRangeAction->Update();
    if (!PreviewRangeAction->isEnabled())
        return;
    const double to = To->GetLimitedValue();
    const double from = fromStart ? From->GetLimitedValue() : std::max(to - 5, tracks_.front().Start);
    PlayPreview(from, to);
}

void TCDReaderForm::PlayPreview(double start, double end)
{
    if (!(end > start) || Device->currentIndex() < 0)
        return;
    // The preview reads on the player's thread: a reader of its own on the same drive.
    auto own = std::make_unique<Scsi::ScsiFile>();
    if (own->SetInterface(Kind()) != Scsi::StatusOk || own->ScanDevices() <= 0 ||
        own->SelectDevice(driveIndices_[Device->currentIndex()]) != Scsi::StatusOk)
        return;
    ApplySettingsTo(*own, false);
    auto train = std::make_unique<CDPreviewTrain>(std::move(own));
    if (!train->Play(start, end))
        return;
    preview_ = train.release();
    Transport().ControlPlayTrain(preview_);
    IdleRunner::RunOnce();
}

TrainEffect* TCDReaderForm::Preview() const
{
    return preview_;
}

// ---- the range tab and resizing ----

void TCDReaderForm::RangeChanged()
{
    Length->setText(Q(RangeLengthText(From->GetValue(), To->GetValue())));
    IdleRunner::RunOnce();
}

void TCDReaderForm::resizeEvent(QResizeEvent* event)
{
    THDog::resizeEvent(event);
    PlaceControls();
}

void TCDReaderForm::showEvent(QShowEvent* event)
{
    THDog::showEvent(event);
    // This window is sizeable, unlike the dialogs whose base fixes their size on showing.
    setMinimumSize(448, 420);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TCDReaderForm::PlaceControls()
{
    if (anchors_.empty())
        return;
    const int dw = width() - designedSize_.width();
    const int dh = height() - designedSize_.height();
    for (const Anchor& a : anchors_) {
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
