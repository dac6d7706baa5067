// The control properties dialog's pages as they are built, one function a page (a part of TControlPropertiesForm):
// the Play and Record pages' fields, each bound to its value of ControlSet as it is made, and the widgets of the
// Volume, Visual, Device and Test pages, which FormControlPropertiesValues.cpp fills.
#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/NumEdit.h"
#include "platform/system/SystemHelpers.h"
#include "platform/ui/Idle.h"
#include "shell/control/FormControlProperties.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

namespace {

// Both the playback and the recording quality box take these rows, so a row number means the same
// format in either.
const char* const kQualities[] = {"PCM 16 bit", "PCM 24 bit", "IEEE 32 bit"};
// The row is the value of settings_.recordDay, counted from Sunday as 0: a stored 3 shows
// Wednesday.
const char* const kDays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const char* const kFftWindows[] = {"无", "加重平衡", "三角", "凯撒 7"};
// FollowJoystickMode relies on this order: the rows from index 2 on are the foot pedal modes, and
// a new mode put before them would shift its test.
const char* const kJoystickModes[] = {"无", "游戏控制器", "脚踏开关，保持特性", "脚踏开关，切换特性"};

// The captions are UTF-8 byte strings, so they must pass through here; a Latin-1 conversion would
// garble the Chinese text.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// The align argument sets the horizontal side only; vertical centring is added to it, which keeps
// a caption level with the field beside it.
QLabel* Label(QWidget* parent, const char* caption, const QRect& r, Qt::Alignment align = Qt::AlignLeft)
{
    auto* label = new QLabel(Q(caption), parent);
    label->setGeometry(r);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

// Sets name, range and decimals before the caller connects a value or sets one. The parent widget
// owns the field, so nobody deletes it.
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
    // A sibling of the field, so that both use the same coordinates. The field must have its final
    // geometry by now, as the arrows are placed once and do not follow it: a field at 62 with a
    // width of 70 gets them at 132.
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

// The array is taken by reference so that its length is deduced; a caption added to a table needs
// no count changed elsewhere.
template <size_t N> void AddItems(QComboBox* box, const char* const (&items)[N])
{
    for (const char* item : items)
        box->addItem(Q(item));
}

} // namespace

void TControlPropertiesForm::ConnectPlayPage()
{
    QWidget* p = PlaySheet;
    // Builds one play button's group. The widget members come in as references to pointers because
    // they are assigned here, and looping and loops as references into settings_ because Connect
    // binds the fields to them. The region is different: its box is only set to the stored row and
    // has no binding.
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
        // Four characters are just enough for the largest count, 9999.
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
    // One press of an arrow moves the speed by 0.01, the smallest step that the field's two
    // decimals can show.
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
    // Set and not connected: unlike the two speeds above, this field has no binding to its
    // ControlSet value. Its arrows step by 0.1, so twenty presses cross the range from 0 to 2.
    ScrubFrame->SetValue(settings_.scrubTime);
}

void TControlPropertiesForm::ConnectRecordPage()
{
    BuildRecordOptions(RecordSheet);
    BuildRecordModes(RecordSheet);
    BuildTimedRecording(RecordSheet);
    // The two handlers run by hand because clicked is emitted for the user's clicks, not when code
    // sets a box. They touch widgets made by BuildTimedRecording and so must come after it.
    RecordTimerClick();
    RecordLevelClick();
}

void TControlPropertiesForm::BuildRecordOptions(QWidget* p)
{
    auto* options = new QGroupBox(p);
    options->setObjectName(QStringLiteral("RecordOptionsGroup"));
    options->setGeometry(8, 6, 210, 176);
    // Each row names the member to fill, its caption and the value to bind. The members are
    // references to pointers, so the loop below assigns the form's own fields; a null value, as
    // for RecordFilterOffset, leaves the box without a binding.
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
    // Rows lie 23 apart from 8 on, which puts the seventh box at 146 and its lower edge at 166,
    // inside the group's height of 176. An eighth row would need a taller group.
    int y = 8;
    for (const auto& c : checks) {
        c.control = Check(options, c.caption, QRect(10, y, 196, 20));
        if (c.value)
            c.control->Connect(*c.value);
        y += 23;
    }
    // The same rule as in RecordAutoSaveClick, taken here from the stored value for the first
    // state; the two conditions have to stay alike.
    RecordPowerDown->setEnabled(settings_.recordAutoSave && CanShutDownSystem());
    connect(RecordAutoSave, &QCheckBox::clicked, this, [this] { RecordAutoSaveClick(); });
}

void TControlPropertiesForm::BuildRecordModes(QWidget* p)
{
    auto* modes = new QGroupBox(Q(" 录音模式 "), p);
    modes->setGeometry(8, 188, 210, 92);
    const struct {
        TRadio*& control;
        const char* caption;
    } radios[] = {{RecordOverwrite, "限制录制到选区"}, {RecordOverwriteLoop, "限制并循环"}, {RecordReplace, "无限制"}};
    // The loop index is the value of recordMode that a button stands for: 0 limits recording to
    // the selection, 1 also loops and 2 sets no limit. All three bind to the same integer, so
    // reordering the table would change the meaning of stored settings.
    for (int i = 0; i < 3; ++i) {
        radios[i].control = new TRadio(modes, Q(radios[i].caption));
        radios[i].control->setGeometry(10, 20 + 22 * i, 196, 20);
        radios[i].control->Connect(settings_.recordMode, i);
    }
}

void TControlPropertiesForm::BuildTimedRecording(QWidget* p)
{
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
    // The last second of a day, 24 * 3600 - 1; with the minimum of 0 the field covers exactly one
    // day in seconds.
    RecordTimeEdit->SetMax(86399);
    RecordTimeEdit->Connect(settings_.recordTime);
    RecordTimeUpDown = UpDown(RecordTimeEdit);
    RecordDayLabel = Label(delayed, "日期：", QRect(10, 68, 60, 20));
    RecordDayBox = List(delayed, QRect(74, 68, 130, 22));
    AddItems(RecordDayBox, kDays);
    // The day box is only set here and has no binding, unlike the time field above it.
    RecordDayBox->setCurrentIndex(settings_.recordDay);
    RecordLevel = Check(delayed, "激活电平(&V)", QRect(10, 100, 200, 20));
    RecordLevel->Connect(settings_.recordLevel);
    // The table drives three like fields, all starting at 0. The step goes to LineChange, which
    // the arrows use: 0.01 for the threshold with its range of 0 to 1, but a whole second for the
    // duration, which reaches 10000.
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
    // Rows at 124, 148 and 172; the last ends at 192, just above the time stamp box at 200.
    int y = 124;
    for (const auto& l : levels) {
        l.label = Label(delayed, l.caption, QRect(10, y, 100, 20));
        std::string name = l.caption;
        // The field's name is the caption without its full-width colon. The colon takes several
        // bytes in UTF-8, but find returns the offset of the first, so the cut never splits a
        // character. A caption without the colon would be kept whole, as find then returns npos.
        name = name.substr(0, name.find("："));
        l.control = Number(delayed, QRect(114, y, 74, 20), name.c_str(), 0, l.max, l.decimals);
        l.control->LineChange = l.step;
        l.control->Connect(*l.value);
        l.updown = UpDown(l.control);
        y += 24;
    }
    RecordTimeStamp = Check(delayed, "时间戳提示：", QRect(10, 200, 200, 20));
    RecordTimeStamp->Connect(settings_.recordTimeStamp);
    // A plain line edit with no binding to a setting here; only its length is limited, to 40
    // characters.
    RecordTimeStampFormat = new QLineEdit(delayed);
    RecordTimeStampFormat->setGeometry(10, 224, 194, 20);
    RecordTimeStampFormat->setMaxLength(40);
    connect(RecordTimer, &QCheckBox::clicked, this, [this] { RecordTimerClick(); });
    connect(RecordLevel, &QCheckBox::clicked, this, [this] { RecordLevelClick(); });
    // Shares the level's handler on purpose: whether the format can be edited depends on both
    // boxes and is worked out there.
    connect(RecordTimeStamp, &QCheckBox::clicked, this, [this] { RecordLevelClick(); });
}

void TControlPropertiesForm::BuildVolumePage()
{
    QWidget* p = VolumeSheet;
    VolumeDeviceBox = List(p, QRect(8, 8, 436, 22));
    VolumeMasterLabel = Label(p, "主控器：", QRect(8, 40, 110, 20), Qt::AlignRight);
    VolumeMasterBar = new TFader(p);
    VolumeMasterBar->setGeometry(122, 40, 190, 20);
    // The fader and its number field share the range 0 to 100, so a position in one is the same
    // value in the other. The two calls below link them in both directions.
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
    // The scroll area takes ownership of this inner widget, which carries the line rows. It is 416
    // wide, 20 less than the area around it, and its height of 10 is only a start, before there
    // are rows.
    VolumeScrollBox->setWidget(new QWidget);
    VolumeScrollBox->widget()->resize(416, 10);
    // Lies at the same place and width as the scroll box, so only one of the two should show at a
    // time; it starts hidden, and ShowVolumeNote swaps them.
    VolumeNote = Label(p, "", QRect(8, 68, 436, 60), Qt::AlignHCenter);
    VolumeNote->setWordWrap(true);
    VolumeNote->hide();
    // The activated signal comes only from the user's choice, not from setCurrentIndex, which is
    // why true can be passed here. It also comes when the same row is chosen again, the case the
    // user flag is there for.
    connect(VolumeDeviceBox, &QComboBox::activated, this, [this] { VolumeDeviceBoxChange(true); });
}

void TControlPropertiesForm::BuildVisualPage()
{
    QWidget* p = VisualSheet;
    const char* const captions[] = {"状态：", "电平：", "左：", "右："};
    // Holds the addresses of the members, since the boxes do not exist yet and the loop assigns
    // them. Captions and boxes run in pane index order, the same order as in PaneBox, and both
    // arrays need an entry for each pane up to PaneCount.
    QComboBox** boxes[] = {&StatusVisualBox, &LevelVisualBox, &LeftVisualBox, &RightVisualBox};
    for (int pane = 0; pane < PaneCount; ++pane) {
        Label(p, captions[pane], QRect(8, 8 + 26 * pane, 50, 22));
        *boxes[pane] = List(p, QRect(60, 8 + 26 * pane, 200, 22));
    }
    Label(p, "快速选择：", QRect(270, 8, 170, 20));
    QuickSelectBox = new QListWidget(p);
    QuickSelectBox->setGeometry(270, 30, 174, 310);
    Label(p, "帧速率：", QRect(8, 120, 80, 20));
    // Accepts 20 to 200 in whole numbers, stepping by 5 or by 10 for a page; it gets no binding
    // here.
    VisualFrameRateEdit = Number(p, QRect(92, 120, 60, 20), "帧速率", 20, 200, 0);
    VisualFrameRateEdit->LineChange = 5;
    VisualFrameRateEdit->PageChange = 10;
    VisualFrameRateUpDown = UpDown(VisualFrameRateEdit);
    Label(p, "FFT 窗口：", QRect(8, 148, 80, 20));
    VisualFFTWindowBox = List(p, QRect(92, 148, 168, 22));
    AddItems(VisualFFTWindowBox, kFftWindows);
}

void TControlPropertiesForm::BuildDevicePage()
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
    // Unlike the recording modes, these buttons are not connected to a value as they are made; the
    // table gives only the member, caption and horizontal place.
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
    // Connected only after the rows are added and the button exists: the first row added to an
    // empty box already changes its index, and FollowJoystickMode would then use a button pointer
    // not yet set. This signal also follows changes made by code, so the reset to row 0 in
    // JoystickConfigure disables the button.
    connect(DeviceJoystick, &QComboBox::currentIndexChanged, this, [this] { FollowJoystickMode(); });
    // The pedals chosen are stored at once: a store that refuses them is the guard's to tell, and the dialog stays.
    connect(DeviceJoystickConfigure, &QPushButton::clicked, this,
            [this] { RunCommand([this] { JoystickConfigure(); }); });
}

void TControlPropertiesForm::BuildTestPage()
{
    Details = new QTextEdit(Test);
    Details->setReadOnly(true);
    Details->setGeometry(8, 8, 436, 294);
    // Hidden at first, as there is no report before the button is pressed. The button has a fixed
    // place below, at 310, and does not move when the text appears.
    Details->setVisible(false);
    TroubleShoot = new QPushButton(Q("故障检测"), Test);
    TroubleShoot->setGeometry(8, 310, 110, 26);
    connect(TroubleShoot, &QPushButton::clicked, this, [this] { RunCommand([this] { TroubleShootClick(); }); });
}

QComboBox* TControlPropertiesForm::PaneBox(int pane) const
{
    // The array is built on each call from the members as they are, so it is of use only after
    // BuildVisualPage has assigned them.
    QComboBox* const boxes[] = {StatusVisualBox, LevelVisualBox, LeftVisualBox, RightVisualBox};
    // A pane index outside 0 to PaneCount - 1 gives null, which callers must expect.
    return pane >= 0 && pane < PaneCount ? boxes[pane] : nullptr;
}
