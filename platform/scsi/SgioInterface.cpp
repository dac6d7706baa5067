/*
 * Carries CD commands to a drive in one of two ways: as raw SG_IO requests, or through cdrom
 * ioctls whose results are rearranged into drive replies. The calls build on each other:
 * ScanDevices fills the drive list, SelectDevice opens one entry of it, and Execute refuses to run
 * until both have succeeded. The descriptor and the read-only flag left by SelectDevice decide
 * which way Execute takes. Both ways fill in the same block fields for status and delivered bytes,
 * so a caller need not know which one ran.
 */
#include "platform/scsi/SgioInterface.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace Scsi {

namespace {

constexpr unsigned kTimeoutMs = 5000;

// The drive number of an "sr<n>" name, or -1 for any other name.
int DriveNumber(const char* name)
{
    if (std::strncmp(name, "sr", 2) != 0 || name[2] == '\0')
        return -1;
    char* end = nullptr;
    // The whole rest of the name must be digits: "sr12" gives 12, "sr1a" stops at the 'a' and
    // gives -1. The upper bound keeps the cast to int within range and also catches the value
    // strtol returns on overflow.
    const long n = std::strtol(name + 2, &end, 10);
    return *end == '\0' && n >= 0 && n < 1000000 ? static_cast<int>(n) : -1;
}

// One line of a sysfs attribute without its trailing blanks, at most `width` bytes, padded with blanks.
std::string Field(const std::string& path, size_t width)
{
    // Stays empty when the file cannot be read, so a missing attribute comes out as a field of
    // blanks.
    std::string text;
    std::ifstream in(path);
    std::getline(in, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Cuts as well as pads, so the result has exactly the width asked for and fields can be joined
    // at fixed offsets.
    text.resize(width, ' ');
    return text;
}

} // namespace

SgioInterface::SgioInterface(std::string blockFolder, std::string deviceFolder)
    : blockFolder_(std::move(blockFolder)), deviceFolder_(std::move(deviceFolder))
{
}

SgioInterface::~SgioInterface()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int SgioInterface::ScanDevices()
{
    // Only a list with entries is kept; after a scan that found nothing, the next call looks
    // again.
    if (!drives_.empty())
        return static_cast<int>(drives_.size());
    // Sorting pairs compares the number first, which puts sr2 before sr10; sorting the names alone
    // would reverse them.
    std::vector<std::pair<int, std::string>> found;
    if (DIR* dir = ::opendir(blockFolder_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const int n = DriveNumber(entry->d_name);
            if (n >= 0)
                found.emplace_back(n, entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    for (auto& [n, name] : found)
        drives_.push_back(std::move(name));
    return static_cast<int>(drives_.size());
}

int SgioInterface::SelectDevice(unsigned index)
{
    // Checked before anything is closed, so a bad index leaves the current drive selected and
    // open.
    if (index >= drives_.size())
        return StatusInvalidDevice;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Set even if the open below fails; fd_ is then still -1, and that is what makes Execute
    // refuse.
    selected_ = static_cast<int>(index);
    const std::string path = deviceFolder_ + "/" + drives_[index];
    // Without O_NONBLOCK an empty tray would make the open fail instead of the commands.
    if (!readOnly_)
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Reached when read-write access was refused, and directly once readOnly_ is set, since
    // nothing clears that flag.
    if (fd_ < 0) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0)
            readOnly_ = true;
    }
    return fd_ >= 0 ? StatusOk : StatusCannotOpen;
}

int SgioInterface::Execute(CommandBlock& block)
{
    if (drives_.empty() || selected_ < 0 || fd_ < 0)
        return StatusInvalidDevice;
    // Cleared ahead of both paths so that a failed command reports no delivered bytes.
    block.Transferred = 0;
    if (!readOnly_)
        return PassThrough(block);
    const bool done = Emulate(block);
    block.Status = done ? BlockDone : BlockFailed;
    return done ? StatusOk : StatusCommandFailed;
}

int SgioInterface::PassThrough(CommandBlock& block)
{
    // Larger than the block's own sense area. The copy below takes the smallest of three sizes:
    // with 18 bytes written by the kernel, SenseLength 14 and an array of 16, it copies 14.
    uint8_t sense[32] = {};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.cmd_len = std::min<uint8_t>(block.CdbLength, sizeof block.Cdb);
    request.cmdp = block.Cdb;
    request.mx_sb_len = sizeof sense;
    request.sbp = sense;
    request.dxfer_direction = SG_DXFER_NONE;
    if (block.Buffer != nullptr && block.BufferLength > 0) {
        request.dxfer_direction = (block.Flags & FlagDataIn)    ? SG_DXFER_FROM_DEV
                                  : (block.Flags & FlagDataOut) ? SG_DXFER_TO_DEV
                                                                : SG_DXFER_NONE;
        // Without a direction the length stays 0, and the byte count worked out at the end is then
        // 0 too.
        if (request.dxfer_direction != SG_DXFER_NONE) {
            request.dxfer_len = block.BufferLength;
            request.dxferp = block.Buffer;
        }
    }
    request.timeout = kTimeoutMs;
    const bool sent = ::ioctl(fd_, SG_IO, &request) == 0;
    // The sense bytes are kept on failure too: they say why (no medium, for one).
    if (sent)
        std::memcpy(block.Sense, sense, std::min<size_t>({request.sb_len_wr, block.SenseLength, sizeof block.Sense}));
    block.TargetStatus = sent ? request.status : 0;
    // A successful ioctl only means that the request was carried out; a refusal by the drive shows
    // in the info bits.
    if (!sent || (request.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
        block.Status = BlockFailed;
        return StatusCommandFailed;
    }
    // The residue is what was asked for but not delivered: 804 requested with a residue of 768
    // gives 36 bytes. Clamping keeps the count between 0 and the requested length whatever the
    // driver reports.
    const int resid = std::clamp<int>(request.resid, 0, static_cast<int>(request.dxfer_len));
    block.Transferred = request.dxfer_len - static_cast<unsigned>(resid);
    block.Status = BlockDone;
    return StatusOk;
}

bool SgioInterface::Emulate(CommandBlock& block)
{
    switch (block.Cdb[0]) {
    case 0x00:
        // An open tray, an empty drive and a drive still getting ready all count as failure here.
        return ::ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK;
    case 0x12:
        return EmulateInquiry(block);
    case 0x1B:
        // In START STOP UNIT, byte 4 holds the load/eject bit (2) and the start bit (1): 2 opens
        // the tray, 3 closes it. Plain start and stop are refused.
        if (block.Cdb[4] == 2)
            return ::ioctl(fd_, CDROMEJECT, 0) == 0;
        if (block.Cdb[4] == 3)
            return ::ioctl(fd_, CDROMCLOSETRAY, 0) == 0;
        return false;
    case 0x43:
        return EmulateReadToc(block);
    case 0xBE:
        return EmulateReadCd(block);
    default:
        return false;
    }
}

// Device type, then vendor (8), product (16) and revision (4) from the drive's sysfs attributes.
bool SgioInterface::EmulateInquiry(CommandBlock& block)
{
    // 36 bytes are the 8-byte header and the 28 bytes of names copied below.
    if (block.Buffer == nullptr || block.BufferLength < 36)
        return false;
    const std::string device = blockFolder_ + "/" + drives_[selected_] + "/device/";
    const std::string type = Field(device + "type", 4);
    block.Buffer[0] = static_cast<uint8_t>(std::atoi(type.c_str()) & 0x1F);
    block.Buffer[1] = 0x80; // removable medium
    // Field pads each part, so the sum is 8 + 16 + 4 = 28 bytes even when attributes are missing;
    // the copy relies on that.
    const std::string name = Field(device + "vendor", 8) + Field(device + "model", 16) + Field(device + "rev", 4);
    std::memcpy(block.Buffer + 8, name.data(), 28);
    block.Transferred = 36;
    return true;
}

// Only the plain table of contents in MSF form: the header, then one descriptor per track and the lead-out.
bool SgioInterface::EmulateReadToc(CommandBlock& block)
{
    if ((block.Cdb[2] & 0x0F) != 0 || block.Buffer == nullptr)
        return false;
    cdrom_tochdr header{};
    if (::ioctl(fd_, CDROMREADTOCHDR, &header) != 0 || header.cdth_trk0 < 1 || header.cdth_trk1 < header.cdth_trk0 ||
        header.cdth_trk1 > 99)
        return false;
    // Both end tracks count, and the lead-out adds one more: tracks 1 to 3 give 4 descriptors and
    // a length of 4 + 8 * 4 = 36.
    const int count = header.cdth_trk1 - header.cdth_trk0 + 2;
    const uint32_t length = 4 + 8 * static_cast<uint32_t>(count);
    if (length > block.BufferLength)
        return false;
    uint8_t* p = block.Buffer;
    // The length field does not count its own two bytes, so a 36-byte table says 34.
    SxSys::PutBe16(p, static_cast<uint16_t>(length - 2));
    p[2] = header.cdth_trk0;
    p[3] = header.cdth_trk1;
    p += 4;
    for (int i = 0; i < count; ++i, p += 8) {
        cdrom_tocentry entry{};
        // The last round asks for the lead-out, whose track number is a reserved value and not the
        // next number in sequence.
        entry.cdte_track = i + 1 < count ? static_cast<uint8_t>(header.cdth_trk0 + i) : CDROM_LEADOUT;
        entry.cdte_format = CDROM_MSF;
        if (::ioctl(fd_, CDROMREADTOCENTRY, &entry) != 0)
            return false;
        p[1] = static_cast<uint8_t>(entry.cdte_adr << 4 | entry.cdte_ctrl);
        p[2] = entry.cdte_track;
        p[5] = entry.cdte_addr.msf.minute;
        p[6] = entry.cdte_addr.msf.second;
        p[7] = entry.cdte_addr.msf.frame;
    }
    block.Transferred = length;
    return true;
}

// Audio sectors from the CDB's address and count; the whole buffer or a failure.
bool SgioInterface::EmulateReadCd(CommandBlock& block)
{
    const int count = SxSys::GetBe24(block.Cdb + 6);
    // The buffer must match the sector count exactly, for instance 4704 bytes for 2 sectors. The
    // product is taken in 64 bits because a 24-bit count times 2352 can exceed 32.
    if (count <= 0 || block.Buffer == nullptr || static_cast<uint64_t>(count) * 2352 != block.BufferLength)
        return false;
    cdrom_read_audio request{};
    request.addr.lba = static_cast<int>(SxSys::GetBe32(block.Cdb + 2));
    request.addr_format = CDROM_LBA;
    request.nframes = count;
    request.buf = block.Buffer;
    if (::ioctl(fd_, CDROMREADAUDIO, &request) != 0)
        return false;
    block.Transferred = block.BufferLength;
    return true;
}

} // namespace Scsi
