// The CD reader window's kept options: the title and file options, read on opening and written back after closing,
// and each drive's reading settings, loaded when a drive is chosen and stored with every save (a part of
// TCDReaderForm).
#include "tools/cd/FormCDReader.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/NumEdit.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "tools/cd/FormCDReaderParts.h"
#include "tools/cd/ScsiFile.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>

using namespace CDReaderParts;

namespace {

constexpr const char* kDrivesKey = "Drives";
// The speed of a drive that does not tell its maximum: 32 x the 176.4 kB/s of audio.
constexpr int kUnknownDriveSpeed = 5632;

} // namespace

// Load and save both pass a drive's name through here, so the two must keep meeting at the same
// key. A name such as "A\B" becomes "A_B"; left alone, the backslash would make it a path of
// nested keys under Drives. Names that differ only in replaced characters share one key.
std::string DriveKeyName(const std::string& driveName)
{
    std::string key = driveName;
    for (char& c : key)
        if (c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return key;
}

// Three quarters of the maximum, rounded up in whole numbers: 706 gives (2118 + 3) / 4 = 530,
// where the exact value is 529.5. A maximum of 175 or less gives 176, the plain audio rate.
int DefaultDriveSpeed(int maxSpeed)
{
    return maxSpeed > 175 ? (3 * maxSpeed + 3) / 4 : 176;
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
        // An address that was never stored leaves the field's own text in place, instead of
        // blanking it with the empty fallback.
        if (key.ValueExists("Url"))
            Url->setText(Q(storedUrl_));
        if (key.ValueExists("Proxy"))
            Proxy->setText(Q(storedProxy_));
    } catch (const Registry::Error&) {
    }
    // Set outside the try block, so the boxes follow the members even when the registry could not
    // be read.
    AutoTitle->setChecked(storedAutoTitle_);
    PrefixTrack->setChecked(storedPrefixTrack_);
    PromptID->setChecked(storedPromptID_);
    OpenFiles->setChecked(storedOpenFiles_);
}

void TCDReaderForm::KeepSettings()
{
    // Writes just the values that differ from what ReadOptions found. The stored members are not
    // updated here, so each save compares with the state at reading.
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

void TCDReaderForm::LoadDriveSettings()
{
    const std::string key = DriveKeyName(DriveName());
    // These hold when nothing is stored. A speed of -1 means none was stored, because 0 counts as
    // a stored speed below.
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
    // The overlap must stay below the sectors of one read, so SectorsRead is set first: 12 sectors
    // allow an overlap of 11 at most. Setting the overlap before its limit would check it against
    // the previous drive's.
    SectorsOverlap->SetMax(std::trunc(SectorsRead->GetLimitedValue()) - 1);
    SectorsOverlap->SetValue(overlap);
    const int maxSpeed = reader_->GetMaxSpeed();
    if (maxSpeed != 0) {
        // A value beyond what the drive allows is clamped by the field.
        Speed->SetMax(std::max(maxSpeed, 176));
        Speed->SetValue(stored >= 0 ? stored : DefaultDriveSpeed(maxSpeed));
    } else {
        // A maximum of 0 means the drive reports none; the stored speed is then ignored.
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
        // The name is kept as the drive gives it, not in its key form, and also when no key can be
        // made from it. An error while writing the drive's own settings skips this line.
        SXRegistry(kKey).WriteString(kLastDrive, name);
    } catch (const Registry::Error& e) {
        // The tracks are saved with these settings all the same; the store keeps what it could take.
        TellSettingsNotSaved(e.what());
    }
}

// Sectors go before the overlap, and the first refusal ends the work with speed and swap
// untouched. The preview passes false for report, so a refusal there shows no message.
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
    // The preview reads the same drive through a reader of its own, so it has to end before the
    // window's reader is set up for a save.
    StopPreview();
    return ApplySettingsTo(*reader_, true);
}
