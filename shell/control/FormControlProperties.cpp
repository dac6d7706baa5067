// The control properties dialog as a whole: its six tabs and the page shown first, the check that keeps a page with
// bad values in front and the help topic that follows the page, the small handlers of the Record, Visual and Device
// pages, and the seam through which the control window shows it.
#include "shell/control/FormControlProperties.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "engine/Texts.h"
#include "platform/audio/AudioBackend.h"
#include "platform/input/Joystick.h"
#include "platform/system/SystemHelpers.h"
#include "platform/ui/Dialogs.h"
#include "playback/DeviceReport.h"
#include "playback/VolumeMixer.h"
#include "shell/control/RecordCommands.h"
#include "shell/options/FormFootPedal.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace {

// One topic for each tab, in tab order: ControlSheetChange uses the index of the current tab as
// the index here, so 3 gives the Visual page's topic. A tab added or moved in BuildSheet needs the
// same change in this table.
const char* const kPageTopics[] = {"ControlPlay.html",   "ControlRecord.html", "ControlVolume.html",
                                   "ControlVisual.html", "ControlDevice.html", "ControlTest.html"};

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
    // The general topic holds only during construction: ConnectSheet calls ControlSheetChange,
    // which puts the topic of the page shown first in its place.
    ButtonHelp->SetHelpKey("ControlProperties.html");
    // Comes before every page builder, as they parent their widgets to the sheets made here.
    BuildSheet();
    ConnectPlayPage();
    ConnectRecordPage();
    BuildVolumePage();
    FillVolumeDevices();
    BuildVisualPage();
    FillVisualPage();
    BuildDevicePage();
    FillDevicePage();
    BuildTestPage();
    ConnectSheet();
    FillWindowValues();
}

// Defined here because the header only declares RecordMixer and ReportPiece; destroying mixer_ and
// report_ needs the complete types.
TControlPropertiesForm::~TControlPropertiesForm() = default;

void TControlPropertiesForm::BuildSheet()
{
    ControlSheet = new QTabWidget(this);
    ControlSheet->setGeometry(6, 6, 458, 372);
    TurnPagesWithCtrlTab(ControlSheet);
    // The sheet is made without a parent because addTab hands it to the tab widget, which then
    // owns it. The order of the calls below fixes the tab indexes and must match PagePlay to
    // PageTest.
    auto page = [this](const char* name, const char* caption) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(name));
        ControlSheet->addTab(sheet, QString::fromUtf8(caption));
        return sheet;
    };
    PlaySheet = page("PlaySheet", "播放");
    RecordSheet = page("RecordSheet", "录音");
    VolumeSheet = page("VolumeSheet", "音量");
    VisualSheet = page("VisualSheet", "视觉");
    DeviceSheet = page("DeviceSheet", "设备");
    Test = page("Test", "检测");
}

void TControlPropertiesForm::ConnectSheet()
{
    // A stored page outside the tabs falls back to the Play page: with six tabs, 5 is kept while 6
    // or -1 gives 0.
    const int last = settings_.lastPage >= 0 && settings_.lastPage < ControlSheet->count() ? settings_.lastPage : 0;
    ControlSheet->setCurrentIndex(last);
    // Called by hand, since the signal is connected only afterwards, and setting index 0 on a
    // sheet that already stands at 0 would emit nothing anyway.
    ControlSheetChange();
    // A page may change only when the fields of the page left hold good values.
    connect(ControlSheet, &QTabWidget::currentChanged, this, [this] { ControlSheetChange(); });
    // The click is reported while the page being left is still current, so the index captured here
    // is the one to return to. The return is queued because the tab bar goes on to switch pages
    // after this handler, which would undo a return made at once. A click on the tab already shown
    // is not checked.
    connect(ControlSheet->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index != ControlSheet->currentIndex() && !VerifyPageChange())
            QMetaObject::invokeMethod(
                this, [this, current = ControlSheet->currentIndex()] { ControlSheet->setCurrentIndex(current); },
                Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------------------------- page change

bool TControlPropertiesForm::VerifyPageChange()
{
    return Validate(true);
}

void TControlPropertiesForm::ControlSheetChange()
{
    const int page = ControlSheet->currentIndex();
    // An index of -1, when no tab is current, leaves the help topic as it was.
    if (page >= 0 && page < static_cast<int>(std::size(kPageTopics)))
        ButtonHelp->SetHelpKey(kPageTopics[page]);
}

// ---------------------------------------------------------------------------------------------- record page

void TControlPropertiesForm::RecordTimerClick()
{
    // Reads the check box and not settings_.recordTimer, because the bound value is written only
    // when the dialog closes with OK. ConnectRecordPage calls this once as well, to give the
    // fields their first state.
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
    // The format needs both boxes: with the level on and the time stamp off, the time stamp box
    // can be used but its format cannot. This is why a click on RecordTimeStamp runs this handler
    // too.
    RecordTimeStampFormat->setEnabled(on && RecordTimeStamp->isChecked());
}

void TControlPropertiesForm::RecordAutoSaveClick()
{
    // Only the enabled state changes; a tick already in the shutdown box stays there while it is
    // greyed.
    RecordPowerDown->setEnabled(RecordAutoSave->isChecked() && CanShutDownSystem());
}

// ---------------------------------------------------------------------------------------------- visual page

void TControlPropertiesForm::VisualQuickSelectCheck(QListWidgetItem* item)
{
    // Only a new tick can exceed the limit, so clearing an item ends here without a count.
    if (!item || item->checkState() != Qt::Checked)
        return;
    // The item just ticked is already part of the count, so exactly kQuickSlots ticks are accepted
    // and one more is refused.
    int checked = 0;
    for (int i = 0; i < QuickSelectBox->count(); ++i)
        checked += QuickSelectBox->item(i)->checkState() == Qt::Checked;
    if (checked <= ControlSet::kQuickSlots)
        return;
    MessageDlg(InterfaceText(Text::AtMost16Items), mtWarning, mbOK);
    // The list's signals are blocked so that taking the tick back is not announced as another
    // change by the user.
    const QSignalBlocker quiet(QuickSelectBox);
    item->setCheckState(Qt::Unchecked);
}

// ---------------------------------------------------------------------------------------------- device page

void TControlPropertiesForm::FollowJoystickMode()
{
    // Rows 2 and 3 of the joystick list are the foot pedal modes; row 0 (none) and row 1 (game
    // controller) leave nothing to configure here.
    DeviceJoystickConfigure->setEnabled(DeviceJoystick->currentIndex() > 1);
}

void TControlPropertiesForm::JoystickConfigure()
{
    // The window's own device while the dialog is open: lent, so that its timer neither closes it under the dialog
    // nor acts on the pedals pressed to assign them.
    const TControlView::JoystickLoan loan(control_);
    XJoystick* joystick = loan.Joystick();
    // The order of these two matters: the device is built on the input object, and as locals are
    // destroyed in reverse, declaring it second makes it go first. The handler below resets them
    // in the same order.
    std::unique_ptr<XInput> input;
    std::unique_ptr<XJoystick> own;
    if (!joystick) {
        try {
            input = std::make_unique<XInput>();
            own = std::make_unique<XJoystick>(*input, 0);
            own->Acquire(true);
            joystick = own.get();
        } catch (const XError&) {
            // Both are released before the message, so nothing is held while it waits for an
            // answer. Choosing row 0 afterwards also disables the configure button, through
            // FollowJoystickMode.
            own.reset();
            input.reset();
            MessageDlg(InterfaceText(Text::NoJoystick), mtError, mbOK);
            DeviceJoystick->setCurrentIndex(0);
            return;
        }
    }
    // The pedal dialog works on a local copy, so closing it with anything but OK leaves the
    // window's mask as it was.
    uint32_t mask = control_.PedalMask();
    TFootPedalForm pedals(this, &mask, joystick);
    if (pedals.ShowModal() == mrOk)
        control_.SetPedalMask(mask);
}

// ---------------------------------------------------------------------------------------------- the dialog

ControlPropertiesDialog::ControlPropertiesDialog(RecordCommands* recorder, ControlPropertiesSources sources)
    : recorder_(recorder), sources_(std::move(sources))
{
}

bool ControlPropertiesDialog::Show(TControlView& control, int page)
{
    // Has to happen before the form is made, because its constructor reads lastPage in
    // ConnectSheet. A page of 4 opens the Device page; 0 cannot ask for the Play page, as it means
    // the page shown last.
    if (page > 0)
        control.Settings().lastPage = page;
    TControlPropertiesForm form(control, recorder_, sources_);
    // Must run before ShowModal, which returns only when the dialog has closed.
    if (OnCreated)
        OnCreated(form);
    if (form.ShowModal() != mrOk)
        return false;
    // The form still exists here though it is closed, so Apply can read what its widgets show.
    form.Apply();
    return true;
}
