// The CD reader window's drives: the transports, the list of drives and the chosen drive's disc (asking for one,
// the drive watch's news of a disc put in or taken out), and eject (a part of TCDReaderForm).
#include "tools/cd/FormCDReader.h"

#include "components/Bitton.h"
#include "engine/SXRegistry.h"
#include "platform/ui/Dialogs.h"
#include "tools/cd/CDDriveWatch.h"
#include "tools/cd/FormCDReaderParts.h"
#include "tools/cd/ScsiFile.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace CDReaderParts;

namespace {

constexpr const char* kInsertDiscText = "请在驱动器中插入一张音频 CD。";
constexpr const char* kNameErrorText = "当尝试获得设备名称时捕获到一个错误：\n";
constexpr const char* kNoTransportText = "\n无法读取 CD。";

} // namespace

int TCDReaderForm::watchMilliseconds = 1000;

void TCDReaderForm::ShowError(const std::string& text)
{
    MessageDlg(text, mtError, mbOK);
}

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

// ---- eject ----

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
