/*
 * Shows the window options and copies them back on OK. The form works on its own copy, values_,
 * whose fields the radio buttons, check boxes and time box are connected to, so a cancelled dialog
 * leaves Options as it was. Two values take another way: the X axis goes through xIndex_, which
 * counts from 0, and the initial zoom is read from the combo box in Apply. OptionWindowExecute
 * then refreshes the sound windows if needed and writes the options.
 */
#include "shell/options/FormWindowOptions.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/NumEdit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace {

// A group of radio buttons bound to one int, one button per caption, standing one under the other.
template <size_t N>
void RadioGroup(QWidget* parent, const QString& title, const QRect& r, const char* const (&captions)[N],
                TRadio* (&buttons)[N], int& variable, int first)
{
    // N comes from both arrays, so a group whose captions and buttons differ in number does not
    // compile. Button i stands for the value first + i: the third amplitude caption has i = 2,
    // sits at y = 18 + 40 = 58 and stands for YAxis 2.
    auto* group = new QGroupBox(title, parent);
    group->setGeometry(r);
    for (size_t i = 0; i < N; ++i) {
        buttons[i] = new TRadio(group, QString::fromUtf8(captions[i]));
        buttons[i]->setGeometry(10, 18 + 20 * static_cast<int>(i), r.width() - 16, 19);
        buttons[i]->Connect(variable, first + static_cast<int>(i));
    }
}

constexpr const char* kMainModes[] = {"标准", "最大化", "保存位置"};
constexpr const char* kSoundModes[] = {"标准", "最大化", "自动平铺"};
constexpr const char* kAmplitudes[] = {"无", "标准 (-1.0 到 1.0)", "16 位有符号", "8 位无符号", "分贝"};
constexpr const char* kTimes[] = {"时:分:秒", "分:秒", "秒"};
// The position in this list is the stored InitialZoom, so reordering the entries or inserting one
// changes what saved options mean.
constexpr const char* kZooms[] = {"全部",   "每像素一个采样", "1 秒",   "2 秒",   "5 秒",    "10 秒",
                                  "30 秒",  "1 分钟",         "2 分钟", "5 分钟", "10 分钟", "30 分钟",
                                  "1 小时", "2 小时",         "5 小时", "10 小时"};

} // namespace

TWindowOptionsForm::TWindowOptionsForm(QWidget* owner, const SXOptions& options) : THDog(owner), values_(options)
{
    setWindowTitle(QStringLiteral("窗口选项"));
    SetClientSize(430, 330);
    ButtonHelp->SetHelpKey("OptionsWindow.html");
    // The stored X axis counts from 1 and the buttons from 0: a stored 3 becomes 2, the third
    // button. Apply adds the 1 again.
    xIndex_ = values_.XAxis - 1;

    RadioGroup(this, QStringLiteral("主窗口"), QRect(8, 6, 130, 84), kMainModes, MainWindow, values_.MainWindowMode, 0);
    RadioGroup(this, QStringLiteral("声音窗口"), QRect(8, 96, 130, 84), kSoundModes, SoundWindow,
               values_.SoundWindowMode, 0);
    RadioGroup(this, QStringLiteral("Y 轴"), QRect(146, 6, 150, 124), kAmplitudes, YAxis, values_.YAxis, 0);
    RadioGroup(this, QStringLiteral("X 轴"), QRect(304, 6, 118, 84), kTimes, XAxis, xIndex_, 0);

    auto* zoomLabel = new QLabel(QStringLiteral("初始缩放："), this);
    zoomLabel->setGeometry(146, 140, 100, 21);
    Initial = new QComboBox(this);
    Initial->setGeometry(250, 140, 172, 21);
    for (const char* zoom : kZooms)
        Initial->addItem(QString::fromUtf8(zoom));
    // A stored zoom outside the list selects the first entry, and OK then stores that 0.
    Initial->setCurrentIndex(values_.InitialZoom >= 0 && values_.InitialZoom < Initial->count() ? values_.InitialZoom
                                                                                                : 0);

    auto* presetLabel = new QLabel(QStringLiteral("预设缩放时间："), this);
    presetLabel->setGeometry(146, 168, 100, 21);
    Preset = new TTimeBox(this);
    Preset->setGeometry(250, 168, 172, 21);
    Preset->SetLabel("预设缩放时间");
    Preset->SetDecimal(-5);
    Preset->SetMin(0.0001);
    Preset->SetMax(1000000);
    Preset->Connect(values_.PresetZoom);

    // Each row refers to the form's own pointer and to a field of values_, so the loop below both
    // sets the member and connects its value. The boxes stand 22 apart, from y = 190 to 278.
    struct Check {
        TCheck*& control;
        const char* caption;
        bool& value;
    } checks[] = {
        {ConfirmSave, "保存前确认", values_.ConfirmSave},
        {DrawOverview, "绘制概览", values_.DrawOverview},
        {OldMouse, "左右键设置开始和结束标记", values_.OldMouse},
        {UpdateDefaultPreset, "每次使用效果后更新默认预置", values_.UpdateDefaultPreset},
        {HideCursor, "隐藏移动的播放光标", values_.HideCursor},
    };
    int y = 190;
    for (Check& c : checks) {
        c.control = new TCheck(this, QString::fromUtf8(c.caption));
        c.control->setGeometry(16, y, 300, 19);
        c.control->Connect(c.value);
        y += 22;
    }
}

bool TWindowOptionsForm::Apply(SXOptions& options) const
{
    // Must be worked out before the assignments below, which make both sides equal.
    const bool redraw = options.YAxis != values_.YAxis || options.XAxis != xIndex_ + 1 ||
                        options.DrawOverview != values_.DrawOverview || options.HideCursor != values_.HideCursor;
    // Field by field rather than as a whole, so options that this dialog does not show keep their
    // current values.
    options.MainWindowMode = values_.MainWindowMode;
    options.SoundWindowMode = values_.SoundWindowMode;
    options.YAxis = values_.YAxis;
    options.XAxis = xIndex_ + 1;
    options.InitialZoom = Initial->currentIndex();
    options.PresetZoom = values_.PresetZoom;
    options.ConfirmSave = values_.ConfirmSave;
    options.DrawOverview = values_.DrawOverview;
    options.OldMouse = values_.OldMouse;
    options.UpdateDefaultPreset = values_.UpdateDefaultPreset;
    options.HideCursor = values_.HideCursor;
    return redraw;
}

void OptionWindowExecute(QWidget* owner, const std::function<void(int kind)>& refreshSoundWindows)
{
    TWindowOptionsForm form(owner, Options);
    if (form.ShowModal() != mrOk)
        return;
    // Apply stands on the left so that it runs even when no refresh function was given. The
    // refresh comes before the write, so the windows show the new settings also when saving fails.
    if (form.Apply(Options) && refreshSoundWindows)
        refreshSoundWindows(0);
    if (!WriteWindowOptions(Options))
        TellSettingsNotSaved({});
}
