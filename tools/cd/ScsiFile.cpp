#include "tools/cd/ScsiFile.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace Scsi {

namespace {

constexpr int kTocBytes = 804;
constexpr int kFullTocBytes = 2204;
constexpr int kModeSenseBytes = 42;
constexpr int kMaxSectorsPerRead = 75;
constexpr int kAttempts = 5;
constexpr int kTries = 3;
constexpr float kSampleScale = 1.0f / 32767.0f;

int DigitSum(int n)
{
    int sum = 0;
    for (; n > 0; n /= 10)
        sum += n % 10;
    return sum;
}

double MsfSeconds(const uint8_t* msf)
{
    return msf[0] * 60 + msf[1] + msf[2] / 75.0;
}

int MsfWholeSeconds(const uint8_t* msf)
{
    return msf[0] * 60 + msf[1];
}

// The frame a time in seconds falls on, rounded to the nearest; -1 for a time that is not a finite non-negative
// number of a disc's length.
int64_t FrameOf(double seconds)
{
    if (!(seconds >= 0 && seconds < 100.0 * 3600))
        return -1;
    return static_cast<int64_t>(seconds * 44100 + 0.5);
}

void SetCdb(CommandBlock& block, std::initializer_list<uint8_t> bytes)
{
    block.CdbLength = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.Cdb);
}

} // namespace

uint32_t DiscId(const std::vector<int>& trackSeconds, int leadOutSeconds)
{
    if (trackSeconds.empty())
        return 0;
    uint32_t sum = 0;
    for (int seconds : trackSeconds)
        sum += static_cast<uint32_t>(DigitSum(seconds));
    const auto time = static_cast<uint32_t>(leadOutSeconds - trackSeconds.front());
    return (sum % 255) << 24 | time << 8 | static_cast<uint32_t>(trackSeconds.size());
}

ScsiFile::ScsiFile() = default;
ScsiFile::~ScsiFile() = default;

int ScsiFile::SetInterface(int kind)
{
    transport_.reset();
    try {
        transport_ = CreateTransport(kind);
    } catch (const Status& status) {
        return status.code;
    }
    return StatusOk;
}

int ScsiFile::TestInterface(int kind)
{
    try {
        CreateTransport(kind);
    } catch (const Status& status) {
        return status.code;
    } catch (...) {
        return kind == KindAspi ? StatusNoAdapter : StatusNoPassThrough;
    }
    return StatusOk;
}

int ScsiFile::ScanDevices()
{
    return transport_ ? transport_->ScanDevices() : 0;
}

int ScsiFile::SelectDevice(unsigned index)
{
    return transport_ ? transport_->SelectDevice(index) : StatusNotInitialised;
}

int ScsiFile::Run(CommandBlock& block)
{
    return transport_ ? transport_->Execute(block) : StatusNotInitialised;
}

int ScsiFile::GetDeviceName(unsigned index, std::string& name)
{
    name.clear();
    if (const int status = SelectDevice(index))
        return status;
    uint8_t answer[36];
    CommandBlock block;
    InitCommandBlock(block, sizeof answer, answer, true);
    SetCdb(block, {0x12, 0, 0, 0, 36, 0});
    if (const int status = Run(block))
        return status;
    // The name comes from the device: anything but printable ASCII is shown as a blank.
    const uint32_t have = std::min<uint32_t>(block.Transferred, sizeof answer);
    for (uint32_t i = 8; i < 36 && i < have && answer[i] != 0; ++i)
        name += answer[i] >= 0x20 && answer[i] < 0x7F ? static_cast<char>(answer[i]) : ' ';
    return StatusOk;
}

int ScsiFile::TestUnitReady()
{
    if (!transport_)
        return StatusNotInitialised;
    CommandBlock block;
    InitCommandBlock(block, 0, nullptr, true);
    SetCdb(block, {0, 0, 0, 0, 0, 0});
    if (Run(block) != StatusOk || block.Sense[12] == 0x3A)
        return StatusInsertDisc;
    return StatusOk;
}

int ScsiFile::EjectOrLoad()
{
    if (!transport_)
        return StatusNotInitialised;
    const bool ready = TestUnitReady() == StatusOk;
    CommandBlock block;
    InitCommandBlock(block, 0, nullptr, true);
    SetCdb(block, {0x1B, 1, 0, 0, static_cast<uint8_t>(ready ? 2 : 3), 0});
    return Run(block);
}

int ScsiFile::ReadToc(TrackList& tracks, uint32_t* discId)
{
    uint8_t answer[kTocBytes];
    CommandBlock block;
    InitCommandBlock(block, sizeof answer, answer, true);
    SetCdb(block, {0x43, 2, 0, 0, 0, 0, 1, kTocBytes >> 8, kTocBytes & 0xFF, 0});
    if (const int status = Run(block))
        return status;
    // Only what both the drive delivered and the reply's own length cover is read.
    const size_t length = std::min<size_t>({block.Transferred, sizeof answer, SxSys::GetBe16(answer) + 2u});
    if (length < 4)
        return StatusNoTracks;
    const int first = answer[2], last = answer[3];
    if (first < 1 || last > 99 || last < first)
        return StatusNoTracks;
    const int count = last - first + 1;
    if (4 + 8 * static_cast<size_t>(count + 1) > length)
        return StatusNoTracks;
    auto descriptor = [&](int i) { return answer + 4 + 8 * i; };
    if (descriptor(count)[2] != 0xAA)
        return StatusNoTracks;
    for (int i = 0; i < count; ++i)
        if (descriptor(i)[2] < 1 || descriptor(i)[2] > 99)
            return StatusNoTracks;
    std::vector<int> seconds;
    for (int i = 0; i <= count; ++i) {
        const uint8_t* d = descriptor(i);
        tracks.Add(d[1], d[2], MsfSeconds(d + 5));
        if (i < count)
            seconds.push_back(MsfWholeSeconds(d + 5));
    }
    if (discId)
        *discId = DiscId(seconds, MsfWholeSeconds(descriptor(count) + 5));
    return StatusOk;
}

int ScsiFile::FindSessionEnd(double after, double& limit)
{
    std::vector<uint8_t> answer(kFullTocBytes);
    CommandBlock block;
    InitCommandBlock(block, kFullTocBytes, answer.data(), true);
    SetCdb(block, {0x43, 2, 2, 0, 0, 0, 1, kFullTocBytes >> 8, kFullTocBytes & 0xFF, 0});
    if (const int status = Run(block))
        return status;
    const size_t length = std::min<size_t>({block.Transferred, answer.size(), SxSys::GetBe16(answer.data()) + 2u});
    if (length < 4)
        return StatusNoTracks;
    if (answer[2] != 1 || answer[3] <= 1)
        return StatusOk;
    const size_t count = (length - 4) / 11;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* d = answer.data() + 4 + 11 * i;
        if (d[0] != 1)
            break;
        if (d[3] == 0xA2) {
            const double t = MsfSeconds(d + 8);
            if (t > after && t < limit)
                limit = t;
            break;
        }
    }
    return StatusOk;
}

int ScsiFile::GetMaxSpeed()
{
    uint8_t answer[kModeSenseBytes];
    CommandBlock block;
    InitCommandBlock(block, sizeof answer, answer, true);
    answer[0] = 41;
    answer[3] = 0;
    answer[4] = 0x2A;
    answer[5] = 20;
    SetCdb(block, {0x1A, 0, 0x2A, 0, 26, 0});
    if (Run(block) != StatusOk)
        return 0;
    // The page follows the header and any block descriptor; its maximum speed is at its bytes 8 and 9.
    const size_t have = std::min<size_t>(block.Transferred, sizeof answer);
    const size_t page = 4 + size_t{answer[3]};
    if (have < 4 || page + 10 > have || (answer[page] & 0x3F) != 0x2A)
        return 0;
    return SxSys::GetBe16(answer + page + 8);
}

int ScsiFile::SetSpeed(int kilobytesPerSecond)
{
    const auto speed = static_cast<uint16_t>(std::clamp(kilobytesPerSecond, 0, 0xFFFF));
    CommandBlock block;
    InitCommandBlock(block, 0, nullptr, true);
    SetCdb(block,
           {0xBB, 0, static_cast<uint8_t>(speed >> 8), static_cast<uint8_t>(speed), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    spinUp_ = true;
    return Run(block);
}

int ScsiFile::SetSectorsPerRead(int sectors)
{
    if (sectors < 1 || sectors > kMaxSectorsPerRead)
        return StatusOutOfRange;
    const size_t bytes = static_cast<size_t>(sectors) * SectorBytes;
    if (capacity_ < bytes) {
        try {
            // The blocks lose what they held: a stream under way starts again from its position.
            for (Buffer& b : blocks_) {
                b.data.assign(bytes, 0);
                b.first = b.end = 0;
            }
            capacity_ = bytes;
        } catch (const std::bad_alloc&) {
            for (Buffer& b : blocks_)
                b = Buffer{};
            capacity_ = 0;
            return StatusNoMemory;
        }
    }
    sectors_ = sectors;
    if (overlap_ >= sectors_)
        overlap_ = 0;
    return StatusOk;
}

int ScsiFile::SetOverlap(int sectors)
{
    if (sectors < 0 || sectors >= sectors_)
        return StatusOutOfRange;
    overlap_ = sectors;
    return StatusOk;
}

int ScsiFile::SetRange(double start, double end)
{
    const int64_t first = FrameOf(start), last = FrameOf(end);
    if (first < 0 || last < first)
        return StatusOutOfRange;
    startSector_ = first / SectorFrames;
    endSector_ = last / SectorFrames;
    // The same rounding as the sector numbers and the reader stage's start frame: a time that lies on a frame
    // always names that frame.
    position_ = first;
    for (Buffer& b : blocks_)
        b.first = b.end = 0;
    spinUp_ = true;
    return StatusOk;
}

int ScsiFile::ReadSectors(int64_t sector, int count, uint8_t* buffer)
{
    if (!transport_ || capacity_ == 0 || sector < 0)
        return StatusNotInitialised;
    if (count > sectors_ || count < 1)
        return StatusCommandFailed;
    const uint32_t bytes = static_cast<uint32_t>(count) * SectorBytes;
    const auto address = static_cast<uint32_t>(sector - LeadInSectors);
    CommandBlock block;
    InitCommandBlock(block, bytes, buffer, true);
    SetCdb(block, {0xBE, 4, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                   static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0,
                   static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0xF8, 0, 0});
    if (const int status = Run(block))
        return status;
    if (block.Transferred != bytes)
        return StatusCommandFailed;
    if (swap_)
        for (uint32_t i = 0; i + 1 < bytes; i += 2)
            std::swap(buffer[i], buffer[i + 1]);
    return StatusOk;
}

int ScsiFile::Read(float* out, int frames)
{
    if (!transport_ || capacity_ == 0 || endSector_ < 0)
        return StatusNotInitialised;
    while (frames > 0) {
        const Buffer* b = &blocks_[current_];
        if (b->end <= position_ || position_ < b->first) {
            if (const int status = FillBlock())
                return status;
            b = &blocks_[current_];
            // A reply placed so that it leaves the position uncovered would be asked for again and again.
            if (b->end <= position_ || position_ < b->first)
                return StatusCommandFailed;
        }
        const int k = static_cast<int>(std::min<int64_t>(b->end - position_, frames));
        const uint8_t* from = b->data.data() + (position_ - b->first) * 4;
        for (int i = 0; i < 2 * k; ++i)
            out[i] = static_cast<float>(static_cast<int16_t>(SxSys::GetLe16(from + 2 * i))) * kSampleScale;
        out += 2 * k;
        frames -= k;
        position_ += k;
    }
    return StatusOk;
}

// The next block from the end of the current one (or from the position when nothing is read yet).
int ScsiFile::FillBlock()
{
    const Buffer& current = blocks_[current_];
    const bool empty = current.end <= current.first;
    const int64_t end = empty ? position_ : current.end;
    const int64_t sector = end / SectorFrames;
    // The first read of a range has nothing to match, so it re-reads nothing.
    const int overlap = empty ? 0 : overlap_;
    // The reads stop at the range's end sector; when a read landed off a sector boundary, the sector that holds
    // the range's last frames is one further.
    const int64_t limit = endSector_ + (end % SectorFrames != 0 ? 1 : 0);
    int64_t count = sectors_;
    if (sector + count - overlap > limit)
        count = limit - sector + overlap;
    if (count <= overlap) {
        // Nothing new is left to read: the range ends in silence.
        Buffer& next = blocks_[1 - current_];
        std::fill(next.data.begin(), next.data.begin() + static_cast<ptrdiff_t>(sectors_) * SectorBytes, 0);
        next.first = end;
        next.end = end + static_cast<int64_t>(sectors_) * SectorFrames;
        current_ = 1 - current_;
        return StatusOk;
    }
    if (overlap == 0)
        return FillFirst(end, sector, static_cast<int>(count));
    return FillOverlapped(end, sector, static_cast<int>(count));
}

// A read without matching, of whole sectors from the one that holds the frame `end`.
int ScsiFile::FillFirst(int64_t end, int64_t sector, int count)
{
    Buffer& next = blocks_[1 - current_];
    if (const int status = ReadSectors(sector, count, next.data.data()))
        return status;
    next.first = sector * SectorFrames;
    next.end = next.first + static_cast<int64_t>(count) * SectorFrames;
    current_ = 1 - current_;
    return StatusOk;
}

// A read that starts `overlap` sectors before the sector holding the frame `end` and is placed where its start
// matches the current block. The search is centred on the read's own address: after a read that landed off a
// sector boundary the current block ends off one too, and a search centred on that end would have to reach
// almost a whole sector further than the overlap allows. Five attempts that find no match give 11, with the last
// attempt's data placed at its address.
int ScsiFile::FillOverlapped(int64_t end, int64_t sector, int count)
{
    Buffer& next = blocks_[1 - current_];
    const int64_t nominal = (sector - overlap_) * SectorFrames;
    int shift = 0;
    bool matched = false;
    for (int attempt = 0; attempt < kAttempts && !matched; ++attempt) {
        if (const int status = ReadWithTries(sector - overlap_, count, next.data.data()))
            return status;
        matched = FindShift(next.data.data(), nominal, shift);
    }
    next.first = nominal + (matched ? shift : 0);
    next.end = next.first + static_cast<int64_t>(count) * SectorFrames;
    current_ = 1 - current_;
    return matched ? StatusOk : StatusReadFailures;
}

int ScsiFile::ReadWithTries(int64_t sector, int count, uint8_t* buffer)
{
    int status = StatusOk;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0 && spinUp_)
            std::this_thread::sleep_for(std::chrono::milliseconds(spinUpMilliseconds));
        status = ReadSectors(sector, count, buffer);
        if (status == StatusOk)
            break;
    }
    spinUp_ = false;
    return status;
}

// The first L = V x 1176 bytes of the fresh read are looked for in the current block at +d and then -d bytes from
// where the read's address `nominal` lies in it, d = 0, 4, 8 ... below L; a match at +d means the fresh data
// starts d / 4 frames after its address. When the current block ends on a sector boundary this is the block's
// last V sectors, matched from their start.
bool ScsiFile::FindShift(const uint8_t* fresh, int64_t nominal, int& shiftFrames) const
{
    const Buffer& current = blocks_[current_];
    const int64_t held = (current.end - current.first) * 4;
    const int64_t length = static_cast<int64_t>(overlap_) * (SectorBytes / 2);
    const int64_t at = (nominal - current.first) * 4;
    if (at < 0 || at + 2 * length > held || held > static_cast<int64_t>(current.data.size()))
        return false;
    const uint8_t* reference = current.data.data() + at;
    for (int64_t d = 0; d < length; d += 4) {
        if (std::memcmp(fresh, reference + d, static_cast<size_t>(length)) == 0) {
            shiftFrames = static_cast<int>(d / 4);
            return true;
        }
        if (d > 0 && d <= at && std::memcmp(fresh, reference - d, static_cast<size_t>(length)) == 0) {
            shiftFrames = -static_cast<int>(d / 4);
            return true;
        }
    }
    return false;
}

} // namespace Scsi
