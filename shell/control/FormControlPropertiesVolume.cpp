// The control properties dialog's Volume page (a part of TControlPropertiesForm): a row of fader, number and select
// box for each source line of the chosen mixer device, built anew when the device changes (a note in their place
// when there is none to show), and the handlers that reach the mixer at once, as the user moves them.
#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/NumEdit.h"
#include "engine/Texts.h"
#include "playback/VolumeMixer.h"
#include "shell/control/FormControlProperties.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>

// Deletes the row widgets and empties the list with them, so no pointer to a deleted widget
// remains. The master's widgets are not in rows_ and survive.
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
    // Choosing the shown device again would rebuild the same rows, so it is skipped. A call from
    // the filling goes on regardless, as the page has to be built once.
    if (user && device == shownMixer_)
        return;
    shownMixer_ = device;
    mixer_->Clear();
    ClearVolumeRows();
    // The master's widgets are hidden first; BuildVolumeRows shows them again if the new device
    // has a master line.
    for (QWidget* master :
         std::initializer_list<QWidget*>{VolumeMasterLabel, VolumeMasterBar, VolumeMasterNum, VolumeMasterSelect})
        master->setVisible(false);
    mixer_->exclusive = false;
    // With no device selected, Load is not tried. Either way the note comes last, since it depends
    // on the rows just built.
    if (device >= 0 && mixer_->Load(device))
        BuildVolumeRows();
    ShowVolumeNote();
}

void TControlPropertiesForm::BuildVolumeRows()
{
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
    // Must match the step in BuildVolumeRow. With a number field 22 high the step is 25, so 4 rows
    // need 4 * 25 + 6 = 106.
    const int rowHeight = VolumeMasterNum->height() + 3;
    // The rows' width is the box's, less a scroll bar's: the viewport has no size yet while the page is hidden.
    VolumeScrollBox->widget()->resize(VolumeScrollBox->width() - 20, sources * rowHeight + 6);
}

// The first reason that applies is shown, and the note and the scroll box are never visible
// together. A device with nothing but a master line gets no note.
void TControlPropertiesForm::ShowVolumeNote()
{
    const char* note = nullptr;
    if (VolumeDeviceBox->count() == 0)
        note = "没有找到混音器设备。";
    else if (VolumeDeviceBox->currentIndex() < 0)
        note = "请在上面选择一个混音器设备。";
    else if (rows_.empty() && !mixer_->Master())
        note = "没有找到这个混音器设备的线路。";
    VolumeNote->setText(note ? QString::fromUtf8(note) : QString());
    VolumeNote->setVisible(note != nullptr);
    VolumeScrollBox->setVisible(note == nullptr);
}

// Builds one row with the master's widgets as the pattern for sizes and spacing. Rows must be
// built in line order from 0, because the handlers use the line as the index into rows_.
void TControlPropertiesForm::BuildVolumeRow(int line)
{
    QWidget* box = VolumeScrollBox->widget();
    const int top = line * (VolumeMasterNum->height() + 3) + 3;
    LineRow row;
    row.label = new QLabel(QString::fromUtf8(mixer_->Name(line)), box);
    row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.label->setGeometry(0, top, VolumeMasterLabel->width(), VolumeMasterLabel->height());
    // Positions count from the master label, since the row's label starts at 0: a label at 10 and
    // a bar at 90 put the fader at 80.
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
    // Fader and number are tied to each other. The fader gets no handler of its own here; the
    // mixer is written through the number's OnChange.
    row.number->SetBuddy(row.fader);
    row.fader->SetAssociate(row.number);
    // Set after the first SetValue, so putting in the mixer's own volume does not write it back
    // through this handler.
    row.number->OnChange = [this, line] { LineVolumeChange(line); };
    row.select = new TCheck(box, QString::fromUtf8(InterfaceText(Text::SelectLine)));
    row.select->setGeometry(numberX + VolumeMasterSelect->x() - VolumeMasterNum->x(), top, VolumeMasterSelect->width(),
                            VolumeMasterSelect->height());
    row.select->setProperty("tag", line);
    // Qt sends clicked for the user's action and not for setChecked, so a refresh of the checks
    // does not come back here.
    connect(row.select, &QCheckBox::clicked, this, [this, line] { LineSelectClick(line); });
    // Qt keeps children added to an already visible parent hidden until they are shown.
    for (QWidget* w : std::initializer_list<QWidget*>{row.label, row.fader, row.number, row.select})
        w->show();
    rows_.push_back(row);
    // Needs the row to be in rows_ already, as it sets the checks from that list.
    RefreshLineChecks();
}

void TControlPropertiesForm::RefreshLineChecks()
{
    for (size_t line = 0; line < rows_.size(); ++line) {
        TCheck* check = rows_[line].select;
        const int l = static_cast<int>(line);
        // A line that can be neither selected nor muted is shown as on and greyed out.
        const bool controllable = mixer_->IsSelectable(l) || mixer_->HasMute(l);
        const QSignalBlocker quiet(check);
        check->setChecked(controllable ? mixer_->IsOn(l) : true);
        check->setEnabled(controllable);
    }
}

void TControlPropertiesForm::MasterChange()
{
    // Without a master the last line is an ordinary source, which must not be changed from here.
    if (!mixer_->Master())
        return;
    mixer_->SetVolume(mixer_->LineCount() - 1, static_cast<int>(VolumeMasterNum->Value()));
}

void TControlPropertiesForm::MasterMuteChange()
{
    // Checked means muted here, the reverse of a source line's box, where checked means on.
    if (mixer_->Master())
        mixer_->SetMute(mixer_->LineCount() - 1, VolumeMasterSelect->isChecked());
}

void TControlPropertiesForm::LineVolumeChange(int line)
{
    // Guards the index into rows_, which is empty between two devices.
    if (line < 0 || line >= static_cast<int>(rows_.size()))
        return;
    mixer_->SetVolume(line, static_cast<int>(rows_[static_cast<size_t>(line)].number->Value()));
}

void TControlPropertiesForm::LineSelectClick(int line)
{
    if (line < 0 || line >= static_cast<int>(rows_.size()))
        return;
    const bool on = rows_[static_cast<size_t>(line)].select->isChecked();
    // The mixer is told only of a real difference; the refresh afterwards shows its actual state,
    // whatever came of the request.
    if (on != mixer_->IsOn(line))
        mixer_->Select(line, on);
    // One input at a time: choosing one has turned the others off.
    RefreshLineChecks();
}
