#include "shell/control/FormControlProperties.h"

#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/NumEdit.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/HostApis.h"
#include "platform/input/Joystick.h"
#include "platform/mixer/Mixer.h"
#include "platform/system/SystemHelpers.h"
#include "platform/ui/Dialogs.h"
#include "playback/DeviceList.h"
#include "playback/DevicePlay.h"
#include "playback/DeviceRecord.h"
#include "playback/DeviceReport.h"
#include "playback/VolumeMixer.h"
#include "plugins/PluginManager.h"
#include "shell/options/FormFootPedal.h"
#include "shell/control/RecordCommands.h"
#include "shell/ShellTexts.h"
#include "visuals/VisualManager.h"
#include "visuals/VisualWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <cmath>

namespace {

const char* const kPageTopics[] = {"ControlPlay.html",   "ControlRecord.html", "ControlVolume.html",
                                   "ControlVisual.html", "ControlDevice.html", "ControlTest.html"};
const char* const kQualities[] = {"PCM 16 bit", "PCM 24 bit", "IEEE 32 bit"};
const char* const kDays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const char* const kFftWindows[] = {"无", "加重平衡", "三角", "凯撒 7"};
const char* const kJoystickModes[] = {"无", "游戏控制器", "脚踏开关，保持特性", "脚踏开关，切换特性"};
constexpr const char* kCopiedNote = "以上文本内容已复制到剪贴板。";

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

QLabel* Label(QWidget* parent, const char* caption, const QRect& r, Qt::Alignment align = Qt::AlignLeft)
{
    auto* label = new QLabel(Q(caption), parent);
    label->setGeometry(r);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

TNumEdit* Number(QWidget* parent, const QRect& r, const char* label, double min, double max, int decimals)
{
    auto* field = new TNumEdit(parent);
    field->setGeometry(r);
    field->SetLabel(label);
    field->SetMin(min);
    field->SetMax(max);
    field->SetDecimal(decimals);
    return field;
}

// The up-down arrows at the right of a number field, stepping it by its LineChange; the arrow keys in the field
// step it alike.
TBuddyUpDown* UpDown(TNumEdit* field)
{
    auto* updown = new TBuddyUpDown(field->parentWidget());
    const QRect r = field->geometry();
    updown->setGeometry(r.left() + r.width(), r.top(), 16, r.height());
    updown->SetAssociate(field);
    return updown;
}

TCheck* Check(QWidget* parent, const char* caption, const QRect& r)
{
    auto* check = new TCheck(parent, Q(caption));
    check->setGeometry(r);
    return check;
}

QComboBox* List(QWidget* parent, const QRect& r)
{
    auto* box = new QComboBox(parent);
    box->setGeometry(r);
    return box;
}

template <size_t N> void AddItems(QComboBox* box, const char* const (&items)[N])
{
    for (const char* item : items)
        box->addItem(Q(item));
}

QColor ColourOf(ReportStyle style, const QColor& text)
{
    switch (style) {
    case ReportStyle::DarkRed:
        return QColor(128, 0, 0);
    case ReportStyle::DarkGreen:
        return QColor(0, 128, 0);
    default:
        return text;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------- construction

TControlPropertiesForm::TControlPropertiesForm(TControlView& control, RecordCommands* recorder,
                                               const ControlPropertiesSources& sources)
    : THDog(&control), control_(control), settings_(control.Settings()), recorder_(recorder),
      backend_(sources.backend ? *sources.backend : SxAudio::DefaultAudioBackend()), sources_(sources),
      mixer_(std::make_unique<RecordMixer>())
{
    setObjectName(QStringLiteral("ControlPropertiesForm"));
    setWindowTitle(QStringLiteral("控制器属性"));
    SetClientSize(470, 420);
    ButtonHelp->SetHelpKey("ControlProperties.html");
    ControlSheet = new QTabWidget(this);
    ControlSheet->setGeometry(6, 6, 458, 372);
    auto page = [this](const char* name, const char* caption) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(name));
        ControlSheet->addTab(sheet, Q(caption));
        return sheet;
    };
    PlaySheet = page("PlaySheet", "播放");
    RecordSheet = page("RecordSheet", "录音");
    VolumeSheet = page("VolumeSheet", "音量");
    VisualSheet = page("VisualSheet", "视觉");
    DeviceSheet = page("DeviceSheet", "设备");
    Test = page("Test", "检测");
    ConnectPlayPage();
    ConnectRecordPage();
    FillVolumeDevices();
    FillVisualPage();
    FillDevicePage();
    const int last = settings_.lastPage >= 0 && settings_.lastPage < ControlSheet->count() ? settings_.lastPage : 0;
    ControlSheet->setCurrentIndex(last);
    ControlSheetChange();
    // A page may change only when the fields of the page left hold good values.
    connect(ControlSheet, &QTabWidget::currentChanged, this, [this] { ControlSheetChange(); });
    connect(ControlSheet->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index != ControlSheet->currentIndex() && !VerifyPageChange())
            QMetaObject::invokeMethod(
                this, [this, current = ControlSheet->currentIndex()] { ControlSheet->setCurrentIndex(current); },
                Qt::QueuedConnection);
    });

    // What the window holds outside ControlSet.
    const ControlWindowSettings& w = control_.WindowSettings();
    VisualFrameRateEdit->SetValue(w.frameRate);
    VisualFFTWindowBox->setCurrentIndex(w.fftWindow);
    DeviceJoystick->setCurrentIndex(control_.JoystickMode());
    DeviceLatency->SetValue(control_.PlayDevice().GetLatency());
    DeviceDelayStart->setChecked(w.delayStart);
    RecordTimeStampFormat->setText(QString::fromStdString(settings_.recordTimeStampFormat));
    DeviceRecord* input = recorder_ ? &recorder_->RecordDevice() : nullptr;
    RecordFilterOffset->setChecked(input ? input->FilterOffset() : w.recordFilterOffset);
}

TControlPropertiesForm::~TControlPropertiesForm() = default;

void TControlPropertiesForm::ConnectPlayPage()
{
    QWidget* p = PlaySheet;
    auto button = [&](const char* title, int top, QComboBox*& mode, int region, TCheck*& loop, bool& looping,
                      TNumEdit*& count, TBuddyUpDown*& updown, int& loops) {
        auto* group = new QGroupBox(Q(title), p);
        group->setGeometry(8, top, 436, 74);
        mode = List(group, QRect(10, 20, 200, 22));
        AddItems(mode, kRegionCaptions);
        mode->setCurrentIndex(region);
        loop = Check(group, "循环：", QRect(10, 46, 80, 20));
        loop->Connect(looping);
        count = Number(group, QRect(96, 46, 60, 20), "循环", 0, 9999, 0);
        count->setMaxLength(4);
        count->Connect(loops);
        updown = UpDown(count);
    };
    button(" 绿色播放键(&G) ", 6, PlayGreenMode, settings_.greenRegion, PlayGreenLoop, settings_.greenLoop,
           PlayGreenLoopCount, PlayGreenLoopUpDown, settings_.greenLoopCount);
    button(" 黄色播放键(&Y) ", 86, PlayYellowMode, settings_.yellowRegion, PlayYellowLoop, settings_.yellowLoop,
           PlayYellowLoopCount, PlayYellowLoopUpDown, settings_.yellowLoopCount);
    auto* speeds = new QGroupBox(Q(" 快进/倒退 速度 "), p);
    speeds->setGeometry(8, 166, 436, 54);
    Label(speeds, "快进：", QRect(10, 22, 50, 20));
    FastEdit = Number(speeds, QRect(62, 22, 70, 20), "快进", 0.1, 5, 2);
    FastEdit->LineChange = 0.01;
    FastEdit->Connect(settings_.fastSpeed);
    FastUpDown = UpDown(FastEdit);
    Label(speeds, "倒退：", QRect(160, 22, 50, 20));
    RewindEdit = Number(speeds, QRect(212, 22, 70, 20), "倒退", 0.1, 5, 2);
    RewindEdit->LineChange = 0.01;
    RewindEdit->Connect(settings_.rewindSpeed);
    RewindUpDown = UpDown(RewindEdit);
    Label(p, "标记预览(s)：", QRect(16, 232, 100, 20));
    ScrubFrame = Number(p, QRect(120, 232, 70, 20), "标记预览", 0, 2, 3);
    ScrubFrame->LineChange = 0.1;
    ScrubFrame->PageChange = 0.5;
    ScrubFrame->SetValue(settings_.scrubTime);
}

void TControlPropertiesForm::ConnectRecordPage()
{
    QWidget* p = RecordSheet;
    auto* options = new QGroupBox(p);
    options->setObjectName(QStringLiteral("RecordOptionsGroup"));
    options->setGeometry(8, 6, 210, 176);
    const struct {
        TCheck*& control;
        const char* caption;
        bool* value;
    } checks[] = {
        {RecordMonitor, "监视输入", &settings_.recordMonitor},
        {RecordSafety, "Ctrl 键保险", &settings_.recordSafety},
        {RecordSetFinish, "在停止位置设置结束标记", &settings_.recordSetFinish},
        {RecordShowSettings, "显示设置窗口", &settings_.recordShowSettings},
        {RecordAutoSave, "自动保存", &settings_.recordAutoSave},
        {RecordPowerDown, "关闭系统", &settings_.recordPowerDown},
        {RecordFilterOffset, "过滤直流偏移", nullptr},
    };
    int y = 8;
    for (const auto& c : checks) {
        c.control = Check(options, c.caption, QRect(10, y, 196, 20));
        if (c.value)
            c.control->Connect(*c.value);
        y += 23;
    }
    RecordPowerDown->setEnabled(settings_.recordAutoSave && CanShutDownSystem());
    connect(RecordAutoSave, &QCheckBox::clicked, this, [this] { RecordAutoSaveClick(); });

    auto* modes = new QGroupBox(Q(" 录音模式 "), p);
    modes->setGeometry(8, 188, 210, 92);
    const struct {
        TRadio*& control;
        const char* caption;
    } radios[] = {{RecordOverwrite, "限制录制到选区"}, {RecordOverwriteLoop, "限制并循环"}, {RecordReplace, "无限制"}};
    for (int i = 0; i < 3; ++i) {
        radios[i].control = new TRadio(modes, Q(radios[i].caption));
        radios[i].control->setGeometry(10, 20 + 22 * i, 196, 20);
        radios[i].control->Connect(settings_.recordMode, i);
    }

    auto* delayed = new QGroupBox(Q(" 定时录音 "), p);
    delayed->setGeometry(226, 6, 218, 274);
    RecordTimer = Check(delayed, "定时器(&T)", QRect(10, 20, 200, 20));
    RecordTimer->Connect(settings_.recordTimer);
    RecordTimeLabel = Label(delayed, "时间：", QRect(10, 44, 60, 20));
    RecordTimeEdit = new TTimeEdit(delayed);
    RecordTimeEdit->setGeometry(74, 44, 114, 20);
    RecordTimeEdit->SetLabel("时间");
    RecordTimeEdit->SetFormat(tttFull);
    RecordTimeEdit->SetMin(0);
    RecordTimeEdit->SetMax(86399);
    RecordTimeEdit->Connect(settings_.recordTime);
    RecordTimeUpDown = UpDown(RecordTimeEdit);
    RecordDayLabel = Label(delayed, "日期：", QRect(10, 68, 60, 20));
    RecordDayBox = List(delayed, QRect(74, 68, 130, 22));
    AddItems(RecordDayBox, kDays);
    RecordDayBox->setCurrentIndex(settings_.recordDay);
    RecordLevel = Check(delayed, "激活电平(&V)", QRect(10, 100, 200, 20));
    RecordLevel->Connect(settings_.recordLevel);
    const struct {
        QLabel*& label;
        TNumEdit*& control;
        TBuddyUpDown*& updown;
        const char* caption;
        double max;
        int decimals;
        double step;
        double* value;
    } levels[] = {{RecordThresholdLabel, RecordThresholdEdit, RecordThresholdUpDown, "阈值：", 1, 3, 0.01,
                   &settings_.recordThreshold},
                  {RecordDurationLabel, RecordDurationEdit, RecordDurationUpDown, "持续时间(s)：", 10000, 2, 1,
                   &settings_.recordDuration},
                  // A second's step would only jump between the ends of its range.
                  {RecordPrebufferLabel, RecordPrebufferEdit, RecordPrebufferUpDown, "预缓冲(s)：", 1, 2, 0.1,
                   &settings_.recordPrebuffer}};
    y = 124;
    for (const auto& l : levels) {
        l.label = Label(delayed, l.caption, QRect(10, y, 100, 20));
        std::string name = l.caption;
        name = name.substr(0, name.find("："));
        l.control = Number(delayed, QRect(114, y, 74, 20), name.c_str(), 0, l.max, l.decimals);
        l.control->LineChange = l.step;
        l.control->Connect(*l.value);
        l.updown = UpDown(l.control);
        y += 24;
    }
    RecordTimeStamp = Check(delayed, "时间戳提示：", QRect(10, 200, 200, 20));
    RecordTimeStamp->Connect(settings_.recordTimeStamp);
    RecordTimeStampFormat = new QLineEdit(delayed);
    RecordTimeStampFormat->setGeometry(10, 224, 194, 20);
    RecordTimeStampFormat->setMaxLength(40);
    connect(RecordTimer, &QCheckBox::clicked, this, [this] { RecordTimerClick(); });
    connect(RecordLevel, &QCheckBox::clicked, this, [this] { RecordLevelClick(); });
    connect(RecordTimeStamp, &QCheckBox::clicked, this, [this] { RecordLevelClick(); });
    RecordTimerClick();
    RecordLevelClick();
}

void TControlPropertiesForm::FillVolumeDevices()
{
    QWidget* p = VolumeSheet;
    VolumeDeviceBox = List(p, QRect(8, 8, 436, 22));
    for (const std::string& name : MixerList().names)
        VolumeDeviceBox->addItem(QString::fromStdString(name));
    VolumeDeviceBox->setCurrentIndex(VolumeDeviceBox->findText(QString::fromStdString(settings_.volumeDevice)));
    VolumeMasterLabel = Label(p, "主控器：", QRect(8, 40, 110, 20), Qt::AlignRight);
    VolumeMasterBar = new TFader(p);
    VolumeMasterBar->setGeometry(122, 40, 190, 20);
    VolumeMasterBar->SetMax(100);
    VolumeMasterNum = Number(p, QRect(318, 40, 44, 20), "主控器", 0, 100, 0);
    VolumeMasterNum->setMaxLength(5);
    VolumeMasterNum->SetBuddy(VolumeMasterBar);
    VolumeMasterBar->SetAssociate(VolumeMasterNum);
    VolumeMasterSelect = Check(p, "全部静音", QRect(370, 40, 80, 20));
    // The fader tells its number field, whose change reaches the mixer.
    VolumeMasterNum->OnChange = [this] { MasterChange(); };
    connect(VolumeMasterSelect, &QCheckBox::clicked, this, [this] { MasterMuteChange(); });
    VolumeScrollBox = new QScrollArea(p);
    VolumeScrollBox->setGeometry(8, 68, 436, 272);
    VolumeScrollBox->setWidget(new QWidget);
    VolumeScrollBox->widget()->resize(416, 10);
    connect(VolumeDeviceBox, &QComboBox::activated, this, [this] { VolumeDeviceBoxChange(true); });
    VolumeDeviceBoxChange(false);
}

void TControlPropertiesForm::FillVisualPage()
{
    QWidget* p = VisualSheet;
    const char* const captions[] = {"状态：", "电平：", "左：", "右："};
    QComboBox** boxes[] = {&StatusVisualBox, &LevelVisualBox, &LeftVisualBox, &RightVisualBox};
    for (int pane = 0; pane < PaneCount; ++pane) {
        Label(p, captions[pane], QRect(8, 8 + 26 * pane, 50, 22));
        *boxes[pane] = List(p, QRect(60, 8 + 26 * pane, 200, 22));
    }
    Label(p, "快速选择：", QRect(270, 8, 170, 20));
    QuickSelectBox = new QListWidget(p);
    QuickSelectBox->setGeometry(270, 30, 174, 310);
    Label(p, "帧速率：", QRect(8, 120, 80, 20));
    VisualFrameRateEdit = Number(p, QRect(92, 120, 60, 20), "帧速率", 20, 200, 0);
    VisualFrameRateEdit->LineChange = 5;
    VisualFrameRateEdit->PageChange = 10;
    VisualFrameRateUpDown = UpDown(VisualFrameRateEdit);
    Label(p, "FFT 窗口：", QRect(8, 148, 80, 20));
    VisualFFTWindowBox = List(p, QRect(92, 148, 168, 22));
    AddItems(VisualFFTWindowBox, kFftWindows);

    const VisualManager* manager = settings_.visualManager;
    for (int m = 0; manager && m < manager->Count(); ++m)
        AddVisualEntries(m);
    for (int pane = 0; pane < PaneCount; ++pane) {
        const VisualWindow* window = settings_.visualWindows ? settings_.visualWindows[pane] : nullptr;
        QComboBox* box = PaneBox(pane);
        box->setCurrentIndex(window ? box->findText(QString::fromStdString(window->Identity())) : -1);
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        bool used = false;
        for (const ControlSet::VisualList& slot : settings_.quickList)
            used = used || (slot.flags != 0 && slot.identity == entries_[i].identity);
        QuickSelectBox->item(static_cast<int>(i))->setCheckState(used ? Qt::Checked : Qt::Unchecked);
    }
    connect(QuickSelectBox, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { VisualQuickSelectCheck(item); });
}

void TControlPropertiesForm::AddVisualEntries(int m)
{
    const VisualModule* module = settings_.visualManager->Get(m);
    for (int e = 0; e < module->Count(); ++e) {
        const Svp::Entry& entry = module->record->entries[e];
        const std::string identity = MakePluginLocation(module->name, entry.name ? entry.name : "");
        const QString text = QString::fromStdString(identity);
        for (int pane = 0; pane < PaneCount; ++pane) {
            if (entry.flags & static_cast<uint32_t>(TControlView::PaneMask(pane)))
                PaneBox(pane)->addItem(text);
        }
        auto* item = new QListWidgetItem(text, QuickSelectBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        entries_.push_back({identity, static_cast<int32_t>(entry.flags)});
    }
}

void TControlPropertiesForm::FillDevicePage()
{
    QWidget* p = DeviceSheet;
    auto* playback = new QGroupBox(Q(" 回放 "), p);
    playback->setGeometry(8, 6, 436, 104);
    PlaybackBox = List(playback, QRect(10, 20, 416, 22));
    PlaybackQuality = List(playback, QRect(10, 48, 130, 22));
    AddItems(PlaybackQuality, kQualities);
    Label(playback, "预缓冲/潜伏期(s)：", QRect(150, 48, 130, 22));
    DeviceLatency = Number(playback, QRect(282, 48, 60, 22), "预缓冲/潜伏期", 0.1, 2, 2);
    DeviceLatency->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    DeviceDelayStart = Check(playback, "其他回放初始化", QRect(10, 76, 300, 20));
    auto* record = new QGroupBox(Q(" 录音 "), p);
    record->setGeometry(8, 116, 436, 104);
    RecordBox = List(record, QRect(10, 20, 416, 22));
    RecordQuality = List(record, QRect(10, 48, 130, 22));
    AddItems(RecordQuality, kQualities);
    const struct {
        TRadio*& control;
        const char* caption;
        int x;
    } mono[] = {{RecordLeftChannel, "左声道", 10}, {RecordRightChannel, "右声道", 120}, {RecordAverage, "平均值", 230}};
    for (const auto& m : mono) {
        m.control = new TRadio(record, Q(m.caption));
        m.control->setGeometry(m.x, 76, 100, 20);
    }
    Label(p, "操纵杆：", QRect(8, 232, 70, 22));
    DeviceJoystick = List(p, QRect(80, 232, 220, 22));
    AddItems(DeviceJoystick, kJoystickModes);
    DeviceJoystickConfigure = new QPushButton(Q("配置..."), p);
    DeviceJoystickConfigure->setObjectName(QStringLiteral("JoystickConfigureAction"));
    DeviceJoystickConfigure->setGeometry(310, 231, 90, 24);
    auto followMode = [this] { DeviceJoystickConfigure->setEnabled(DeviceJoystick->currentIndex() > 1); };
    connect(DeviceJoystick, &QComboBox::currentIndexChanged, this, followMode);
    connect(DeviceJoystickConfigure, &QPushButton::clicked, this, [this] { JoystickConfigure(); });

    const DeviceListPlayback outputs(backend_);
    const DeviceListRecord inputs(backend_);
    auto fill = [](QComboBox* box, const DeviceList& list, std::vector<std::string>& names, const std::string& now) {
        for (int i = 0; i < list.Count(); ++i) {
            // The default entry shows the device it stands for.
            names.push_back(list.Item(i)->description);
            box->addItem(QString::fromStdString(std::to_string(i + 1) + ". " + list.Item(i)->description));
        }
        int current = -1;
        for (size_t i = 0; i < names.size() && current < 0; ++i)
            current = names[i] == now ? static_cast<int>(i) : -1;
        box->setCurrentIndex(current);
    };
    fill(PlaybackBox, outputs, playbackNames_, control_.PlayDevice().Current().description);
    fill(RecordBox, inputs, recordNames_,
         recorder_ ? recorder_->RecordDevice().Current().description : control_.WindowSettings().recordDevice);
    PlaybackQuality->setCurrentIndex(settings_.playResolution);
    RecordQuality->setCurrentIndex(settings_.recordResolution);
    (settings_.recordMonoSource == ControlSet::MonoRight     ? RecordRightChannel
     : settings_.recordMonoSource == ControlSet::MonoAverage ? RecordAverage
                                                             : RecordLeftChannel)
        ->setChecked(true);
    DeviceJoystick->setCurrentIndex(0);
    followMode();

    Details = new QTextEdit(Test);
    Details->setReadOnly(true);
    Details->setGeometry(8, 8, 436, 294);
    Details->setVisible(false);
    TroubleShoot = new QPushButton(Q("故障检测"), Test);
    TroubleShoot->setGeometry(8, 310, 110, 26);
    connect(TroubleShoot, &QPushButton::clicked, this, [this] { TroubleShootClick(); });
}

QComboBox* TControlPropertiesForm::PaneBox(int pane) const
{
    QComboBox* const boxes[] = {StatusVisualBox, LevelVisualBox, LeftVisualBox, RightVisualBox};
    return pane >= 0 && pane < PaneCount ? boxes[pane] : nullptr;
}

// ---------------------------------------------------------------------------------------------- handlers

bool TControlPropertiesForm::VerifyPageChange()
{
    return Validate(true);
}

void TControlPropertiesForm::ControlSheetChange()
{
    const int page = ControlSheet->currentIndex();
    if (page >= 0 && page < static_cast<int>(std::size(kPageTopics)))
        ButtonHelp->SetHelpKey(kPageTopics[page]);
}

void TControlPropertiesForm::RecordTimerClick()
{
    const bool on = RecordTimer->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{RecordTimeEdit, RecordTimeUpDown, RecordTimeLabel, RecordDayBox,
                                                      RecordDayLabel})
        w->setEnabled(on);
}

void TControlPropertiesForm::RecordLevelClick()
{
    const bool on = RecordLevel->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{RecordThresholdEdit, RecordThresholdUpDown, RecordThresholdLabel,
                                                      RecordDurationEdit, RecordDurationUpDown, RecordDurationLabel,
                                                      RecordPrebufferEdit, RecordPrebufferUpDown, RecordPrebufferLabel})
        w->setEnabled(on);
    RecordTimeStamp->setEnabled(on);
    RecordTimeStampFormat->setEnabled(on && RecordTimeStamp->isChecked());
}

void TControlPropertiesForm::RecordAutoSaveClick()
{
    RecordPowerDown->setEnabled(RecordAutoSave->isChecked() && CanShutDownSystem());
}

void TControlPropertiesForm::VisualQuickSelectCheck(QListWidgetItem* item)
{
    if (!item || item->checkState() != Qt::Checked)
        return;
    int checked = 0;
    for (int i = 0; i < QuickSelectBox->count(); ++i)
        checked += QuickSelectBox->item(i)->checkState() == Qt::Checked;
    if (checked <= ControlSet::kQuickSlots)
        return;
    MessageDlg(InterfaceText(Text::AtMost16Items), mtWarning, mbOK);
    const QSignalBlocker quiet(QuickSelectBox);
    item->setCheckState(Qt::Unchecked);
}

// ---------------------------------------------------------------------------------------------- volume page

void TControlPropertiesForm::ClearVolumeRows()
{
    for (const LineRow& row : rows_) {
        delete row.label;
        delete row.fader;
        delete row.number;
        delete row.select;
    }
    rows_.clear();
}

void TControlPropertiesForm::VolumeDeviceBoxChange(bool user)
{
    const int device = VolumeDeviceBox->currentIndex();
    if (user && device == shownMixer_)
        return;
    shownMixer_ = device;
    mixer_->Clear();
    ClearVolumeRows();
    for (QWidget* master :
         std::initializer_list<QWidget*>{VolumeMasterLabel, VolumeMasterBar, VolumeMasterNum, VolumeMasterSelect})
        master->setVisible(false);
    mixer_->exclusive = false;
    if (device < 0 || !mixer_->Load(device))
        return;
    const int lines = mixer_->LineCount();
    int sources = lines;
    if (mixer_->Master()) {
        sources = lines - 1;
        VolumeMasterBar->MovePosition(mixer_->GetVolume(sources));
        VolumeMasterNum->SetValue(mixer_->GetVolume(sources));
        VolumeMasterSelect->setChecked(mixer_->GetMute(sources));
        for (QWidget* master :
             std::initializer_list<QWidget*>{VolumeMasterLabel, VolumeMasterBar, VolumeMasterNum, VolumeMasterSelect})
            master->setVisible(true);
    }
    for (int line = 0; line < sources; ++line)
        BuildVolumeRow(line);
    const int rowHeight = VolumeMasterNum->height() + 3;
    // The rows' width is the box's, less a scroll bar's: the viewport has no size yet while the page is hidden.
    VolumeScrollBox->widget()->resize(VolumeScrollBox->width() - 20, sources * rowHeight + 6);
}

void TControlPropertiesForm::BuildVolumeRow(int line)
{
    QWidget* box = VolumeScrollBox->widget();
    const int top = line * (VolumeMasterNum->height() + 3) + 3;
    LineRow row;
    row.label = new QLabel(QString::fromUtf8(mixer_->Name(line)), box);
    row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.label->setGeometry(0, top, VolumeMasterLabel->width(), VolumeMasterLabel->height());
    const int faderX = VolumeMasterBar->x() - VolumeMasterLabel->x();
    row.fader = new TFader(box);
    row.fader->SetMax(100);
    row.fader->setGeometry(faderX, top, VolumeMasterBar->width(), VolumeMasterBar->height());
    row.fader->MovePosition(mixer_->GetVolume(line));
    row.fader->setProperty("tag", line);
    const int numberX = faderX + VolumeMasterNum->x() - VolumeMasterBar->x();
    row.number = new TNumEdit(box);
    row.number->SetMax(100);
    row.number->setMaxLength(5);
    row.number->SetLabel(mixer_->Name(line));
    row.number->setGeometry(numberX, top - 2, VolumeMasterNum->width(), VolumeMasterNum->height());
    row.number->SetValue(mixer_->GetVolume(line));
    row.number->setProperty("tag", line);
    row.number->SetBuddy(row.fader);
    row.fader->SetAssociate(row.number);
    row.number->OnChange = [this, line] { LineVolumeChange(line); };
    row.select = new TCheck(box, QString::fromUtf8(InterfaceText(Text::SelectLine)));
    row.select->setGeometry(numberX + VolumeMasterSelect->x() - VolumeMasterNum->x(), top, VolumeMasterSelect->width(),
                            VolumeMasterSelect->height());
    row.select->setProperty("tag", line);
    connect(row.select, &QCheckBox::clicked, this, [this, line] { LineSelectClick(line); });
    for (QWidget* w : std::initializer_list<QWidget*>{row.label, row.fader, row.number, row.select})
        w->show();
    rows_.push_back(row);
    RefreshLineChecks();
}

void TControlPropertiesForm::RefreshLineChecks()
{
    for (size_t line = 0; line < rows_.size(); ++line) {
        TCheck* check = rows_[line].select;
        const int l = static_cast<int>(line);
        const bool controllable = mixer_->IsSelectable(l) || mixer_->HasMute(l);
        const QSignalBlocker quiet(check);
        check->setChecked(controllable ? mixer_->IsOn(l) : true);
        check->setEnabled(controllable);
    }
}

void TControlPropertiesForm::MasterChange()
{
    if (!mixer_->Master())
        return;
    mixer_->SetVolume(mixer_->LineCount() - 1, static_cast<int>(VolumeMasterNum->Value()));
}

void TControlPropertiesForm::MasterMuteChange()
{
    if (mixer_->Master())
        mixer_->SetMute(mixer_->LineCount() - 1, VolumeMasterSelect->isChecked());
}

void TControlPropertiesForm::LineVolumeChange(int line)
{
    if (line < 0 || line >= static_cast<int>(rows_.size()))
        return;
    mixer_->SetVolume(line, static_cast<int>(rows_[static_cast<size_t>(line)].number->Value()));
}

void TControlPropertiesForm::LineSelectClick(int line)
{
    if (line < 0 || line >= static_cast<int>(rows_.size()))
        return;
    const bool on = rows_[static_cast<size_t>(line)].select->isChecked();
    if (on != mixer_->IsOn(line))
        mixer_->Select(line, on);
    // One input at a time: choosing one has turned the others off.
    RefreshLineChecks();
}

// ---------------------------------------------------------------------------------------------- joystick

void TControlPropertiesForm::JoystickConfigure()
{
    // The window's own device while the dialog is open: lent, so that its timer neither closes it under the dialog
    // nor acts on the pedals pressed to assign them.
    const TControlView::JoystickLoan loan(control_);
    XJoystick* joystick = loan.Joystick();
    std::unique_ptr<XInput> input;
    std::unique_ptr<XJoystick> own;
    if (!joystick) {
        try {
            input = std::make_unique<XInput>();
            own = std::make_unique<XJoystick>(*input, 0);
            own->Acquire(true);
            joystick = own.get();
        } catch (const XError&) {
            own.reset();
            input.reset();
            MessageDlg(InterfaceText(Text::NoJoystick), mtError, mbOK);
            DeviceJoystick->setCurrentIndex(0);
            return;
        }
    }
    uint32_t mask = control_.PedalMask();
    TFootPedalForm pedals(this, &mask, joystick);
    if (pedals.ShowModal() == mrOk)
        control_.SetPedalMask(mask);
}

// ---------------------------------------------------------------------------------------------- test page

void TControlPropertiesForm::CloseDevices()
{
    control_.StopPlay();
    control_.PlayDevice().RequestClose();
    if (recorder_) {
        recorder_->StopRecord();
        recorder_->RecordDevice().RequestClose();
    }
    control_.UpdateButtons(true);
}

void TControlPropertiesForm::ReopenDevices()
{
    // The probes are done: the devices chosen before are ready for the next playback and recording again (a failure
    // stays with the device for the control window's timer to report).
    DevicePlay& output = control_.PlayDevice();
    output.Open(output.Current());
    if (recorder_) {
        DeviceRecord& input = recorder_->RecordDevice();
        input.Open(input.Current());
    }
}

void TControlPropertiesForm::TroubleShootClick()
{
    Details->clear();
    Details->setVisible(true);
    const std::string playing = control_.PlayDevice().Current().description;
    const std::string recording = recorder_ ? recorder_->RecordDevice().Current().description : std::string();
    CloseDevices();
    ReportSettings shown;
    shown.recordTimer = settings_.recordTimer;
    shown.recordLevel = settings_.recordLevel;
    shown.recordMode = settings_.recordMode;
    shown.filterOffset = RecordFilterOffset->isChecked();
    ReportSources sources;
    sources.backend = &backend_;
    std::unique_ptr<SxAudio::HostApiProbe> hosts = sources_.hosts ? sources_.hosts() : SxAudio::MakePortAudioProbe();
    sources.hosts = hosts.get();
    sources.mixers = &SxMixer::Mixers();
    sources.playbackDevice = playing;
    sources.recordDevice = recording;
    report_ = BuildDeviceReport(shown, sources);
    hosts.reset();
    ReopenDevices();
    ShowReport();
}

void TControlPropertiesForm::ShowReport()
{
    QTextCursor cursor(Details->document());
    const QColor text = Details->palette().color(QPalette::WindowText);
    std::string plain;
    for (const ReportPiece& piece : report_) {
        QTextCharFormat format;
        format.setFontWeight(piece.style == ReportStyle::Plain ? QFont::Normal : QFont::Bold);
        format.setFontUnderline(piece.style == ReportStyle::Heading);
        format.setForeground(ColourOf(piece.style, text));
        cursor.insertText(QString::fromStdString(piece.text), format);
        plain += piece.text;
    }
    QApplication::clipboard()->setText(QString::fromStdString(plain));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(text);
    cursor.insertText(QStringLiteral("\n") + Q(kCopiedNote), bold);
}

// ---------------------------------------------------------------------------------------------- OK

void TControlPropertiesForm::Apply()
{
    settings_.lastPage = ControlSheet->currentIndex();
    settings_.recordDay = std::max(0, RecordDayBox->currentIndex());
    settings_.recordTimeStampFormat = RecordTimeStampFormat->text().toStdString();
    DevicePlay& output = control_.PlayDevice();
    output.SetFastSpeed(static_cast<int>(settings_.fastSpeed * 1000));
    output.SetRewindSpeed(static_cast<int>(settings_.rewindSpeed * 1000));
    ApplyRecording();
    settings_.greenRegion = std::max(0, PlayGreenMode->currentIndex());
    settings_.yellowRegion = std::max(0, PlayYellowMode->currentIndex());
    settings_.scrubTime = ScrubFrame->Value();
    if (!settings_.recordAutoSave && recorder_)
        recorder_->ClearAutoSave();
    ApplyVisuals();
    if (TWaveView* played = control_.PlayedWindow(); played && !control_.IsPlaying()) {
        played->SetPlayPosition(-1);
        played->RestorePlayCursor();
    }
    if (recorder_ && recorder_->RecordedWindow() && !control_.IsRecording())
        recorder_->RecordedWindow()->SetRecordPosition(-1);
    ApplyDevices();
    ApplyDeviceFormats();
}

void TControlPropertiesForm::ApplyRecording()
{
    ControlWindowSettings& w = control_.WindowSettings();
    if (!recorder_)
        return;
    DeviceRecord& input = recorder_->RecordDevice();
    if (input.IsMonitoring() && !settings_.recordMonitor)
        recorder_->StopRecord();
    if (recorder_->RecordTimerTarget() && !settings_.recordTimer)
        recorder_->StopRecord();
    const int mono = RecordRightChannel->isChecked() ? ControlSet::MonoRight
                     : RecordAverage->isChecked()    ? ControlSet::MonoAverage
                                                     : ControlSet::MonoLeft;
    // A recording cannot change its channel in the middle: what was recorded so far goes into the sound.
    if (mono != settings_.recordMonoSource)
        recorder_->StopRecord();
    settings_.recordMonoSource = mono;
    w.recordFilterOffset = RecordFilterOffset->isChecked();
    input.SetFilterOffset(w.recordFilterOffset);
}

void TControlPropertiesForm::ApplyVisuals()
{
    for (int pane = 0; pane < PaneCount; ++pane)
        control_.SetPaneVisual(pane, PaneBox(pane)->currentText().toStdString(), true);
    int slot = 0;
    for (size_t i = 0; i < entries_.size() && slot < ControlSet::kQuickSlots; ++i) {
        if (QuickSelectBox->item(static_cast<int>(i))->checkState() != Qt::Checked)
            continue;
        settings_.quickList[static_cast<size_t>(slot)] = entries_[i];
        ++slot;
    }
    control_.WindowSettings().quickCount = slot;
    for (int rest = slot; rest < ControlSet::kQuickSlots; ++rest)
        settings_.quickList[static_cast<size_t>(rest)] = {};
    for (int k = 0; k < ControlSet::kQuickSlots; ++k) {
        const ControlSet::VisualList& entry = settings_.quickList[static_cast<size_t>(k)];
        control_.VisualQuickItems[k]->setText(QString::fromStdString(entry.identity));
        control_.VisualQuickItems[k]->setVisible(entry.flags != 0);
    }
}

void TControlPropertiesForm::ApplyDevices()
{
    ControlWindowSettings& w = control_.WindowSettings();
    // The lists are read again: a device plugged in or out while the dialog was open moved the others. The chosen
    // description, not its row, names the device.
    auto choose = [this](Device& device, const DeviceList& list, const std::vector<std::string>& names, int row,
                         const char* value, std::string& stored, Text failure) {
        if (row < 0 || row >= static_cast<int>(names.size()))
            return;
        int entry = -1;
        for (int i = 0; i < list.Count() && entry < 0; ++i)
            entry = list.Item(i)->description == names[static_cast<size_t>(row)] ? i : -1;
        if (entry < 0) {
            MessageDlg(kDeviceGoneText + names[static_cast<size_t>(row)], mtWarning, mbOK);
            return;
        }
        control_.SelectDevice(device, list, value, stored, entry, failure);
    };
    const DeviceListPlayback outputs(backend_);
    choose(control_.PlayDevice(), outputs, playbackNames_, PlaybackBox->currentIndex(), ControlValue::PlaybackDevice,
           w.playbackDevice, Text::CannotStartPlayback);
    if (recorder_) {
        const DeviceListRecord inputs(backend_);
        choose(recorder_->RecordDevice(), inputs, recordNames_, RecordBox->currentIndex(), ControlValue::RecordDevice,
               w.recordDevice, Text::CannotStartRecording);
    }
}

void TControlPropertiesForm::ApplyDeviceFormats()
{
    ControlWindowSettings& w = control_.WindowSettings();
    DevicePlay& output = control_.PlayDevice();
    if (const int quality = PlaybackQuality->currentIndex(); quality >= 0 && quality != settings_.playResolution) {
        settings_.playResolution = quality;
        output.SetSampleBits(16 + 8 * quality);
    }
    const double latency = DeviceLatency->Value();
    if (std::lround(latency * 1000) != std::lround(output.GetLatency() * 1000)) {
        control_.StopPlay();
        output.SetLatency(latency);
        w.latencyTime = output.GetLatency();
    }
    if (DeviceDelayStart->isChecked() != w.delayStart) {
        w.delayStart = DeviceDelayStart->isChecked();
        output.SetDelayStart(w.delayStart);
    }
    if (const int quality = RecordQuality->currentIndex(); quality >= 0 && quality != settings_.recordResolution) {
        settings_.recordResolution = quality;
        if (recorder_)
            recorder_->RecordDevice().SetSampleBits(16 + 8 * quality);
    }
    control_.SetFftWindow(std::max(0, VisualFFTWindowBox->currentIndex()));
    if (const int rate = static_cast<int>(VisualFrameRateEdit->Value()); rate != w.frameRate)
        control_.SetVisualFrameRate(rate);
    if (VolumeDeviceBox->currentIndex() >= 0)
        settings_.volumeDevice = VolumeDeviceBox->currentText().toStdString();
    if (const int mode = DeviceJoystick->currentIndex(); mode >= 0 && mode != control_.JoystickMode()) {
        control_.SetJoystickMode(mode);
        control_.OpenJoystick();
        w.joystickMode = control_.JoystickMode();
    }
}

// ---------------------------------------------------------------------------------------------- the dialog

ControlPropertiesDialog::ControlPropertiesDialog(RecordCommands* recorder, ControlPropertiesSources sources)
    : recorder_(recorder), sources_(std::move(sources))
{
}

bool ControlPropertiesDialog::Show(TControlView& control, int page)
{
    if (page > 0)
        control.Settings().lastPage = page;
    TControlPropertiesForm form(control, recorder_, sources_);
    if (OnCreated)
        OnCreated(form);
    if (form.ShowModal() != mrOk)
        return false;
    form.Apply();
    return true;
}
