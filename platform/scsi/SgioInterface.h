// The system's transport: SG_IO requests to the CD drives /dev/sr*, listed from /sys/block. A drive that opens
// only for reading is still served: the few commands the CD reader needs are then carried out with the cdrom
// ioctls and their answers laid out as the drive would have answered.
//
// One object serves one thread at a time; every command blocks for at most the 5 s time-out.
#pragma once

#include "platform/scsi/Scsi.h"

#include <string>
#include <vector>

namespace Scsi {

class SgioInterface : public InterfaceObject {
public:
    // The folders drives are listed from and opened in (tests point them at a scratch folder).
    explicit SgioInterface(std::string blockFolder = "/sys/block", std::string deviceFolder = "/dev");
    ~SgioInterface() override;
    SgioInterface(const SgioInterface&) = delete;
    SgioInterface& operator=(const SgioInterface&) = delete;

    // The "sr<n>" entries of the block folder in the order of n.
    int ScanDevices() override;
    // Opens the drive for reading and writing; when that is refused, for reading only, and from then on every
    // command of this object is carried out through the ioctls.
    int SelectDevice(unsigned index) override;
    int Execute(CommandBlock& block) override;

    const std::vector<std::string>& Drives() const { return drives_; }
    bool ReadOnly() const { return readOnly_; }

private:
    int PassThrough(CommandBlock& block);
    bool Emulate(CommandBlock& block);
    bool EmulateInquiry(CommandBlock& block);
    bool EmulateReadToc(CommandBlock& block);
    bool EmulateReadCd(CommandBlock& block);

    std::string blockFolder_;
    std::string deviceFolder_;
    std::vector<std::string> drives_;
    int selected_ = -1;
    int fd_ = -1;
    bool readOnly_ = false;
};

} // namespace Scsi
