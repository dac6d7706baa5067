// What the control properties dialog shows and what OK makes of it (a part of TControlPropertiesForm): the lists
// filled from the system and the control window (mixer devices, visual entries, sound devices), the values the window
// holds outside ControlSet, and the steps of Apply.
#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "engine/Texts.h"
#include "platform/audio/AudioBackend.h"
#include "platform/ui/Dialogs.h"
#include "playback/DeviceList.h"
#include "playback/DevicePlay.h"
#include "playback/DeviceRecord.h"
#include "playback/VolumeMixer.h"
#include "plugins/PluginManager.h"
#include "shell/ShellTexts.h"
#include "shell/control/FormControlProperties.h"
#include "shell/control/RecordCommands.h"
#include "visuals/VisualManager.h"
#include "visuals/VisualWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cmath>

// ---------------------------------------------------------------------------------------------- filling

void TControlPropertiesForm::FillVolumeDevices()
{
    // The rows keep the order of the mixer list because VolumeDeviceBoxChange hands the row number
    // straight to the mixer's Load.
    for (const std::string& name : MixerList().names)
        VolumeDeviceBox->addItem(QString::fromStdString(name));
    // Without a mixer device the box has nothing to offer (the note beneath says so).
    VolumeDeviceBox->setEnabled(VolumeDeviceBox->count() > 0);
    // A stored name that is no longer listed gives -1, so nothing is selected, and
    // ApplyDeviceFormats then leaves the stored name as it was.
    VolumeDeviceBox->setCurrentIndex(VolumeDeviceBox->findText(QString::fromStdString(settings_.volumeDevice)));
    // Passing false builds the rows even when the index equals the one already shown, which a
    // choice by the user would skip.
    VolumeDeviceBoxChange(false);
}

// Fills the pane boxes and the quick list from the plugins first, then marks what is in use, since
// both lookups search the entries just added.
void TControlPropertiesForm::FillVisualPage()
{
    const VisualManager* manager = settings_.visualManager;
    // Without a manager the loop does not run, and the boxes, the quick list and entries_ get
    // nothing from here.
    for (int m = 0; manager && m < manager->Count(); ++m)
        AddVisualEntries(m);
    // A pane without a window, or whose visual is not offered in its box, shows no selection.
    for (int pane = 0; pane < PaneCount; ++pane) {
        const VisualWindow* window = settings_.visualWindows ? settings_.visualWindows[pane] : nullptr;
        QComboBox* box = PaneBox(pane);
        box->setCurrentIndex(window ? box->findText(QString::fromStdString(window->Identity())) : -1);
    }
    // Row i of the quick list belongs to entries_[i]. A slot counts as filled when its flags are
    // not zero; ApplyVisuals clears the unused ones to zero, so their identity must not be
    // compared.
    for (size_t i = 0; i < entries_.size(); ++i) {
        bool used = false;
        for (const ControlSet::VisualList& slot : settings_.quickList)
            used = used || (slot.flags != 0 && slot.identity == entries_[i].identity);
        QuickSelectBox->item(static_cast<int>(i))->setCheckState(used ? Qt::Checked : Qt::Unchecked);
    }
    // Listened to once the stored checks are in: they are no choice of the user's.
    connect(QuickSelectBox, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { VisualQuickSelectCheck(item); });
}

// Adds each entry of one module to the boxes of the panes its flags allow, and to the quick list
// whatever its flags are.
void TControlPropertiesForm::AddVisualEntries(int m)
{
    const VisualModule* module = settings_.visualManager->Get(m);
    for (int e = 0; e < module->Count(); ++e) {
        const Svp::Entry& entry = module->record->entries[e];
        // The identity joins module and entry name. It is also the text in the pane boxes, which
        // is how FillVisualPage finds a window's visual again and ApplyVisuals passes the choice
        // on. A null name becomes an empty one.
        const std::string identity = MakePluginLocation(module->name, entry.name ? entry.name : "");
        const QString text = QString::fromStdString(identity);
        for (int pane = 0; pane < PaneCount; ++pane) {
            if (entry.flags & static_cast<uint32_t>(TControlView::PaneMask(pane)))
                PaneBox(pane)->addItem(text);
        }
        // The item appends itself to the list it is given, and entries_ grows by one below. The
        // two must stay in step, as FillVisualPage and ApplyVisuals use one index for both.
        auto* item = new QListWidgetItem(text, QuickSelectBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        entries_.push_back({identity, static_cast<int32_t>(entry.flags)});
    }
}

void TControlPropertiesForm::FillDevicePage()
{
    const DeviceListPlayback outputs(backend_);
    const DeviceListRecord inputs(backend_);
    // Fills a box and, row for row, the plain descriptions behind it. The box shows a number in
    // front, such as "1. Speakers" for entry 0, so the device in use is looked for in names and
    // not in the box's text.
    auto fill = [](QComboBox* box, const DeviceList& list, std::vector<std::string>& names, const std::string& now) {
        for (int i = 0; i < list.Count(); ++i) {
            // The default entry shows the device it stands for.
            names.push_back(list.Item(i)->description);
            box->addItem(QString::fromStdString(std::to_string(i + 1) + ". " + list.Item(i)->description));
        }
        // The first match wins when two devices share a description. With no match the row stays
        // -1, which ApplyDevices takes as no choice.
        int current = -1;
        for (size_t i = 0; i < names.size() && current < 0; ++i)
            current = names[i] == now ? static_cast<int>(i) : -1;
        box->setCurrentIndex(current);
    };
    fill(PlaybackBox, outputs, playbackNames_, control_.PlayDevice().Current().description);
    // Without a recorder there is no device to ask, so the name stored in the window settings
    // stands in.
    fill(RecordBox, inputs, recordNames_,
         recorder_ ? recorder_->RecordDevice().Current().description : control_.WindowSettings().recordDevice);
    // The row is the resolution itself: ApplyDeviceFormats turns it into 16 + 8 * row bits.
    PlaybackQuality->setCurrentIndex(settings_.playResolution);
    RecordQuality->setCurrentIndex(settings_.recordResolution);
    (settings_.recordMonoSource == ControlSet::MonoRight     ? RecordRightChannel
     : settings_.recordMonoSource == ControlSet::MonoAverage ? RecordAverage
                                                             : RecordLeftChannel)
        ->setChecked(true);
    // A starting value; FillWindowValues puts in the mode the control window is using.
    DeviceJoystick->setCurrentIndex(0);
    FollowJoystickMode();
}

void TControlPropertiesForm::FillWindowValues()
{
    const ControlWindowSettings& w = control_.WindowSettings();
    VisualFrameRateEdit->SetValue(w.frameRate);
    VisualFFTWindowBox->setCurrentIndex(w.fftWindow);
    DeviceJoystick->setCurrentIndex(control_.JoystickMode());
    // The latency comes from the device and not from the stored setting, and ApplyDeviceFormats
    // compares the edited number with the same source.
    DeviceLatency->SetValue(control_.PlayDevice().GetLatency());
    DeviceDelayStart->setChecked(w.delayStart);
    RecordTimeStampFormat->setText(QString::fromStdString(settings_.recordTimeStampFormat));
    // The recording device's own state goes before the stored one; the stored one serves when
    // there is no recorder.
    DeviceRecord* input = recorder_ ? &recorder_->RecordDevice() : nullptr;
    RecordFilterOffset->setChecked(input ? input->FilterOffset() : w.recordFilterOffset);
}

// ---------------------------------------------------------------------------------------------- OK

void TControlPropertiesForm::Apply()
{
    // The steps below run in order: recordings are stopped where a setting demands it, then the
    // visuals and cursors follow, and the devices are chosen before their formats are set.
    settings_.lastPage = ControlSheet->currentIndex();
    // A box with no selection reports -1, which is stored as row 0. The two region modes below are
    // treated alike.
    settings_.recordDay = std::max(0, RecordDayBox->currentIndex());
    settings_.recordTimeStampFormat = RecordTimeStampFormat->text().toStdString();
    DevicePlay& output = control_.PlayDevice();
    // The device takes whole thousandths of the setting: 1.5 becomes 1500, and anything finer is
    // cut off.
    output.SetFastSpeed(static_cast<int>(settings_.fastSpeed * 1000));
    output.SetRewindSpeed(static_cast<int>(settings_.rewindSpeed * 1000));
    ApplyRecording();
    settings_.greenRegion = std::max(0, PlayGreenMode->currentIndex());
    settings_.yellowRegion = std::max(0, PlayYellowMode->currentIndex());
    settings_.scrubTime = ScrubFrame->Value();
    if (!settings_.recordAutoSave && recorder_)
        recorder_->ClearAutoSave();
    ApplyVisuals();
    // While playback runs, the position belongs to it and is left alone. Otherwise the playback
    // mark is taken away and the window's own play cursor put back.
    if (TWaveView* played = control_.PlayedWindow(); played && !control_.IsPlaying()) {
        played->SetPlayPosition(-1);
        played->RestorePlayCursor();
    }
    // Asked after ApplyRecording, which may just have stopped the recording.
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
    // Monitoring that is running ends when its option has been switched off, and so does a waiting
    // record timer below.
    if (input.IsMonitoring() && !settings_.recordMonitor)
        recorder_->StopRecord();
    if (recorder_->RecordTimerTarget() && !settings_.recordTimer)
        recorder_->StopRecord();
    // Left is what remains when neither of the other two buttons is checked, matching the fallback
    // in FillDevicePage.
    const int mono = RecordRightChannel->isChecked() ? ControlSet::MonoRight
                     : RecordAverage->isChecked()    ? ControlSet::MonoAverage
                                                     : ControlSet::MonoLeft;
    // A recording cannot change its channel in the middle: what was recorded so far goes into the sound.
    if (mono != settings_.recordMonoSource)
        recorder_->StopRecord();
    // Stored after the stop, so StopRecord still finds the old channel in the settings.
    settings_.recordMonoSource = mono;
    w.recordFilterOffset = RecordFilterOffset->isChecked();
    input.SetFilterOffset(w.recordFilterOffset);
}

void TControlPropertiesForm::ApplyVisuals()
{
    // The box's text is the visual's identity, so the pane is set by name and not by row.
    for (int pane = 0; pane < PaneCount; ++pane)
        control_.SetPaneVisual(pane, PaneBox(pane)->currentText().toStdString(), true);
    // Packs the checked entries into the slots without gaps: checks at rows 1 and 4 fill slots 0
    // and 1, and quickCount becomes 2. Once the slots are full, further checks are passed over.
    int slot = 0;
    for (size_t i = 0; i < entries_.size() && slot < ControlSet::kQuickSlots; ++i) {
        if (QuickSelectBox->item(static_cast<int>(i))->checkState() != Qt::Checked)
            continue;
        settings_.quickList[static_cast<size_t>(slot)] = entries_[i];
        ++slot;
    }
    control_.WindowSettings().quickCount = slot;
    // Clearing the rest removes entries left from a longer earlier list; their zero flags mark
    // them as empty for the loop below and for FillVisualPage.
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
        // Covers a box with no selection (-1) as well as a row beyond the names.
        if (row < 0 || row >= static_cast<int>(names.size()))
            return;
        // Finds the description's place in the new list. If "Headset" was row 2 and a device
        // before it was unplugged, entry becomes 1, and that is what SelectDevice gets.
        int entry = -1;
        for (int i = 0; i < list.Count() && entry < 0; ++i)
            entry = list.Item(i)->description == names[static_cast<size_t>(row)] ? i : -1;
        // The chosen device is gone: the user is told, and the device in use and its stored name
        // stay untouched.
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

// Compares most values with what is in force and passes on the changed ones, so that OK without a
// change does not disturb a running device.
void TControlPropertiesForm::ApplyDeviceFormats()
{
    ControlWindowSettings& w = control_.WindowSettings();
    DevicePlay& output = control_.PlayDevice();
    if (const int quality = PlaybackQuality->currentIndex(); quality >= 0 && quality != settings_.playResolution) {
        settings_.playResolution = quality;
        // Row 0 gives 16 bits, row 1 gives 24 and row 2 gives 32.
        output.SetSampleBits(16 + 8 * quality);
    }
    const double latency = DeviceLatency->Value();
    // Compared in whole thousandths, because the number field and the device may differ by a tiny
    // fraction: 0.1004 and 0.1 both round to 100 and leave playback running.
    if (std::lround(latency * 1000) != std::lround(output.GetLatency() * 1000)) {
        control_.StopPlay();
        output.SetLatency(latency);
        // What the device reports afterwards is stored, which need not be the number asked for.
        w.latencyTime = output.GetLatency();
    }
    if (DeviceDelayStart->isChecked() != w.delayStart) {
        w.delayStart = DeviceDelayStart->isChecked();
        output.SetDelayStart(w.delayStart);
    }
    if (const int quality = RecordQuality->currentIndex(); quality >= 0 && quality != settings_.recordResolution) {
        // The choice is kept even when there is no recorder to receive it.
        settings_.recordResolution = quality;
        if (recorder_)
            recorder_->RecordDevice().SetSampleBits(16 + 8 * quality);
    }
    control_.SetFftWindow(std::max(0, VisualFFTWindowBox->currentIndex()));
    if (const int rate = static_cast<int>(VisualFrameRateEdit->Value()); rate != w.frameRate)
        control_.SetVisualFrameRate(rate);
    // With no mixer selected the stored name is kept, so a device that is absent for now is not
    // forgotten.
    if (VolumeDeviceBox->currentIndex() >= 0)
        settings_.volumeDevice = VolumeDeviceBox->currentText().toStdString();
    if (const int mode = DeviceJoystick->currentIndex(); mode >= 0 && mode != control_.JoystickMode()) {
        control_.SetJoystickMode(mode);
        control_.OpenJoystick();
        // Read back after opening, so the setting holds the mode the control window ended up with.
        w.joystickMode = control_.JoystickMode();
    }
}
