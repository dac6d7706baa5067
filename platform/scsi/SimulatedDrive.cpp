/*
 * Plays a CD drive in memory, so the code above the transport can run without hardware.
 * SimulatedDrives installs itself as the transport factory and hands out SimulatedDrive objects
 * that all work on one shared state. Execute takes the state's lock, logs the command bytes,
 * offers the block to the Reply hook and, if that declines, lets Answer check the command strictly
 * and reply with data or sense bytes. MakeDisc and DiscFromAudio build the discs, and one disc
 * description feeds both the tables of contents and the audio reads.
 */
#include "platform/scsi/SimulatedDrive.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Scsi {

namespace {

// Sense keys and additional codes the drive answers with.
constexpr uint8_t kNotReady = 0x02, kMediumError = 0x03, kIllegalRequest = 0x05;
constexpr uint8_t kNoMedium = 0x3A, kInvalidField = 0x24, kOutOfRange = 0x21, kIllegalMode = 0x64,
                  kUnrecoveredRead = 0x11;

// Builds fixed-format sense data and marks the block as a check condition. The 14-byte sense area
// set by InitCommandBlock ends exactly with the qualifier in byte 13, so key, code and qualifier
// all reach the caller. The result is never 0, which lets handlers return it directly and lets
// CheckSectors use 0 for "no objection".
int Fail(CommandBlock& block, uint8_t key, uint8_t code, uint8_t qualifier = 0)
{
    uint8_t sense[18] = {};
    sense[0] = 0x70;
    sense[2] = key;
    // Additional length: the bytes that follow byte 7, from 8 to 17.
    sense[7] = 10;
    sense[12] = code;
    sense[13] = qualifier;
    std::memcpy(block.Sense, sense, std::min<size_t>(block.SenseLength, sizeof block.Sense));
    block.TargetStatus = 2;
    block.Status = BlockFailed;
    return StatusCommandFailed;
}

int Done(CommandBlock& block, uint32_t transferred)
{
    block.Transferred = std::min(transferred, block.BufferLength);
    block.TargetStatus = 0;
    block.Status = BlockDone;
    return StatusOk;
}

// Splits a sector number into minute, second and frame, with 60 * 75 = 4500 sectors a minute.
// Sector 10000 becomes 2:13:25. The number must already include the 150 lead-in sectors, as the
// track starts do.
void PutMsf(uint8_t* p, int64_t sector)
{
    p[0] = static_cast<uint8_t>(sector / 4500);
    p[1] = static_cast<uint8_t>(sector / 75 % 60);
    p[2] = static_cast<uint8_t>(sector % 75);
}

// Whether the CDB is exactly `length` bytes long and its bytes outside `free` are those of `expected`.
bool CdbIs(const CommandBlock& block, std::initializer_list<int> expected, std::initializer_list<int> free = {})
{
    // The length of the expected list doubles as the required CDB length, so bytes that may vary
    // still need a placeholder there. The free list holds byte positions, not values.
    if (block.CdbLength != expected.size())
        return false;
    int i = 0;
    for (int value : expected) {
        if (std::find(free.begin(), free.end(), i) == free.end() && block.Cdb[i] != value)
            return false;
        ++i;
    }
    return true;
}

// The flags must be data-in and nothing else, while the buffer may be larger than needed; ReadCd
// adds its own test for an exact size.
bool DataIn(const CommandBlock& block, uint32_t length)
{
    return block.Flags == FlagDataIn && block.Buffer != nullptr && block.BufferLength >= length;
}

bool NoData(const CommandBlock& block)
{
    return block.Flags == 0 && block.BufferLength == 0;
}

// Answers a single command. It keeps only references to the state and the block, so it must not
// outlive the Execute call that holds the state's lock. Handlers check the form of the command
// before they look for a disc, so a malformed command is refused as invalid even when the drive is
// empty.
class Answer {
public:
    Answer(SimulatedDriveState& state, CommandBlock& block) : s_(state), b_(block) {}

    int Run()
    {
        switch (b_.Cdb[0]) {
        case 0x00:
            return TestUnitReady();
        case 0x12:
            return Inquiry();
        case 0x1B:
            return StartStop();
        case 0x43:
            return ReadToc();
        case 0x1A:
            return ModeSense();
        case 0xBB:
            return SetSpeed();
        case 0xBE:
            return ReadCd();
        default:
            return Fail(b_, kIllegalRequest, 0x20); // invalid command operation code
        }
    }

private:
    int Invalid() { return Fail(b_, kIllegalRequest, kInvalidField); }
    // The qualifier tells the two empty states apart: 2 with the tray open, 1 with it closed.
    int NoDisc() { return Fail(b_, kNotReady, kNoMedium, s_.TrayOpen ? 2 : 1); }

    int TestUnitReady()
    {
        if (!CdbIs(b_, {0, 0, 0, 0, 0, 0}) || !NoData(b_))
            return Invalid();
        return s_.Disc ? Done(b_, 0) : NoDisc();
    }

    int Inquiry()
    {
        if (!CdbIs(b_, {0x12, 0, 0, 0, 36, 0}) || !DataIn(b_, 36))
            return Invalid();
        uint8_t* p = b_.Buffer;
        p[0] = 0x05; // CD-ROM
        p[1] = 0x80; // removable
        p[2] = 0x05;
        p[3] = 0x32;
        // Additional length: the 36 bytes of the reply less the first 5.
        p[4] = 31;
        std::string name = s_.Name;
        // The name covers vendor (8), product (16) and revision (4) in one string, so it must
        // already be spaced to those widths; here it is only cut or padded at its end.
        name.resize(28, ' ');
        std::memcpy(p + 8, name.data(), 28);
        return Done(b_, 36);
    }

    int StartStop()
    {
        if (!CdbIs(b_, {0x1B, 1, 0, 0, 0, 0}, {4}) || !NoData(b_) || (b_.Cdb[4] != 2 && b_.Cdb[4] != 3))
            return Invalid();
        // An ejected disc is set aside so that closing the tray brings the same one back. The
        // TrayOpen test matters: a second eject would otherwise overwrite the set-aside disc with
        // nothing. Repeating either command succeeds without effect.
        if (b_.Cdb[4] == 2 && !s_.TrayOpen) {
            s_.Ejected = std::move(s_.Disc);
            s_.Disc.reset();
            s_.TrayOpen = true;
        } else if (b_.Cdb[4] == 3 && s_.TrayOpen) {
            s_.Disc = std::move(s_.Ejected);
            s_.Ejected.reset();
            s_.TrayOpen = false;
        }
        return Done(b_, 0);
    }

    int ReadToc()
    {
        const bool full = b_.Cdb[2] == 2;
        // Room for the largest tables: 4 + 100 * 8 = 804 for 99 tracks and the lead-out, and 4 +
        // 200 * 11 = 2204 for 200 full descriptors. The command must ask for exactly this size.
        const uint16_t allocation = full ? 2204 : 804;
        if (!CdbIs(b_, {0x43, 2, 0, 0, 0, 0, 1, allocation >> 8, allocation & 0xFF, 0}, {2}) ||
            (b_.Cdb[2] != 0 && !full) || !DataIn(b_, allocation))
            return Invalid();
        if (!s_.Disc)
            return NoDisc();
        SxSys::ByteWriter w;
        // Holds the place of the length, which is filled in once the table is complete.
        w.Be16(0);
        if (full)
            FullToc(w);
        else
            PlainToc(w);
        SxSys::PutBe16(w.bytes.data(), static_cast<uint16_t>(w.Size() - 2));
        // A table longer than the allocation is cut, while its length field still gives the full
        // size.
        const size_t n = std::min<size_t>(w.Size(), allocation);
        std::memcpy(b_.Buffer, w.Data(), n);
        return Done(b_, static_cast<uint32_t>(n));
    }

    void PlainToc(SxSys::ByteWriter& w)
    {
        // The disc needs at least one track, in ascending order, because the first and last
        // entries supply the track range of the header.
        const SimulatedDisc& disc = *s_.Disc;
        w.U8(static_cast<uint8_t>(disc.Tracks.front().Number));
        w.U8(static_cast<uint8_t>(disc.Tracks.back().Number));
        auto descriptor = [&](uint8_t control, uint8_t number, int64_t sector) {
            // The high half of the second byte is the address type 1, the low half the track's
            // control bits: 0x10 for plain audio, 0x14 for data.
            uint8_t d[8] = {0, static_cast<uint8_t>(0x10 | control), number, 0, 0};
            PutMsf(d + 5, sector);
            w.Raw(d, 8);
        };
        for (const SimulatedDisc::Track& t : disc.Tracks)
            descriptor(t.Control, static_cast<uint8_t>(t.Number), t.StartSector);
        // The lead-out has no control bits of its own and takes those of the last track.
        descriptor(disc.Tracks.back().Control, 0xAA, disc.LeadOutSector);
    }

    // Per session: the first and last track points, the session's lead-out, then its tracks.
    void FullToc(SxSys::ByteWriter& w)
    {
        const SimulatedDisc& disc = *s_.Disc;
        // Taken from the last track, so tracks must be listed in session order.
        const int sessions = disc.Tracks.back().Session;
        w.U8(1);
        w.U8(static_cast<uint8_t>(sessions));
        for (int session = 1; session <= sessions; ++session) {
            std::vector<const SimulatedDisc::Track*> tracks;
            for (const SimulatedDisc::Track& t : disc.Tracks)
                if (t.Session == session)
                    tracks.push_back(&t);
            if (tracks.empty())
                continue;
            // Anything after the first session is taken to end at the disc's lead-out, which fits
            // discs of at most two sessions.
            const int64_t end = session == 1 ? disc.SessionEndSector : disc.LeadOutSector;
            auto descriptor = [&](uint8_t control, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf) {
                const uint8_t d[11] = {static_cast<uint8_t>(session),
                                       static_cast<uint8_t>(0x10 | control),
                                       0,
                                       point,
                                       0,
                                       0,
                                       0,
                                       0,
                                       pm,
                                       ps,
                                       pf};
                w.Raw(d, 11);
            };
            uint8_t m[3];
            // The points 0xA0 and 0xA1 carry a track number in the minute field; only 0xA2 and the
            // tracks carry a time. One session of three tracks gives 3 + 3 = 6 descriptors, a
            // table of 4 + 6 * 11 = 70 bytes.
            descriptor(tracks.front()->Control, 0xA0, static_cast<uint8_t>(tracks.front()->Number), 0, 0);
            descriptor(tracks.back()->Control, 0xA1, static_cast<uint8_t>(tracks.back()->Number), 0, 0);
            PutMsf(m, end);
            descriptor(tracks.back()->Control, 0xA2, m[0], m[1], m[2]);
            for (const SimulatedDisc::Track* t : tracks) {
                PutMsf(m, t->StartSector);
                descriptor(t->Control, static_cast<uint8_t>(t->Number), m[0], m[1], m[2]);
            }
        }
    }

    int ModeSense()
    {
        if (!CdbIs(b_, {0x1A, 0, 0x2A, 0, 26, 0}) || !DataIn(b_, 26))
            return Invalid();
        // A maximum speed of 0 makes the drive refuse this page, like one that does not offer it.
        if (s_.MaxSpeed == 0)
            return Invalid();
        uint8_t* p = b_.Buffer;
        std::memset(p, 0, 26);
        // The reply's length without this byte itself. The page starts at byte 4 and its own
        // length, 20, counts from byte 6, so both end at byte 26.
        p[0] = 25;
        p[4] = 0x2A;
        p[5] = 20;
        // Bytes 8 and 9 of the page, behind the 4-byte header.
        SxSys::PutBe16(p + 12, s_.MaxSpeed);
        return Done(b_, 26);
    }

    int SetSpeed()
    {
        if (!CdbIs(b_, {0xBB, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {2, 3}) || !NoData(b_))
            return Invalid();
        s_.Speed = SxSys::GetBe16(b_.Cdb + 2);
        // In Rereads mode the next read therefore gets no jitter, wherever it starts.
        s_.LastReadEnd = -1; // the drive seeks afresh
        return Done(b_, 0);
    }

    int ReadCd()
    {
        const uint32_t count = SxSys::GetBe24(b_.Cdb + 6);
        if (!CdbIs(b_, {0xBE, 4, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0, 0}, {2, 3, 4, 5, 7, 8}) || count == 0 ||
            !DataIn(b_, count * SectorBytes) || b_.BufferLength != count * SectorBytes)
            return Invalid();
        if (!s_.Disc)
            return NoDisc();
        const SimulatedDisc& disc = *s_.Disc;
        // The address is signed: going through int32_t keeps a negative one negative, so
        // CheckSectors can refuse it.
        const int64_t lba = static_cast<int32_t>(SxSys::GetBe32(b_.Cdb + 2));
        if (const int refused = CheckSectors(disc, lba, count))
            return refused;
        // Drawn before LastReadEnd moves, because NextJitter compares this read with the end of
        // the previous one. A refused read has already returned, so it neither moves that end nor
        // adds to the list of jitters.
        const int jitter = NextJitter(lba);
        s_.ReadJitters.push_back(jitter);
        s_.LastReadEnd = lba + count;
        // Jitter shifts the start by whole frames: address 10 with a jitter of -3 starts at frame
        // 10 * 588 - 3 = 5877. The length stays the same.
        CopyFrames(disc, lba * SectorFrames + jitter, count * SectorFrames);
        return Done(b_, b_.BufferLength);
    }

    // The sectors must be audio of the first session (or its first 150 sectors of lead-out silence), and none
    // of them bad.
    int CheckSectors(const SimulatedDisc& disc, int64_t lba, uint32_t count)
    {
        // Converts the session's end from a sector number to a read address. With an end at sector
        // 1150 there are 1000 audio sectors, and addresses 0 to 1149 are accepted, the last 150 of
        // them as silence.
        const int64_t audioSectors = disc.SessionEndSector - LeadInSectors;
        for (int64_t a = lba; a < lba + count; ++a) {
            if (a < 0 || a >= audioSectors + 150) {
                // The first sector outside the audio decides the error. Inside a data track the
                // drive says the mode does not fit the track; anywhere else, such as the gap
                // between sessions, the address is out of range.
                for (const SimulatedDisc::Track& t : disc.Tracks)
                    if ((t.Control & 0x04) && a + LeadInSectors >= t.StartSector &&
                        a + LeadInSectors < disc.LeadOutSector)
                        return Fail(b_, kIllegalRequest, kIllegalMode);
                return Fail(b_, kIllegalRequest, kOutOfRange);
            }
        }
        for (auto it = s_.BadSectors.lower_bound(lba); it != s_.BadSectors.end() && it->first < lba + count; ++it) {
            // A positive value is the number of failures left: with 2, two reads fail and the
            // third gets past this sector. A negative value never runs down, and 0 means readable.
            // Since the loop returns at the first failure, one read uses up one failure of one
            // sector.
            if (it->second != 0) {
                if (it->second > 0)
                    --it->second;
                return Fail(b_, kMediumError, kUnrecoveredRead, 5);
            }
        }
        return 0;
    }

    int NextJitter(int64_t lba)
    {
        if (s_.Jitter <= 0)
            return 0;
        // Only a read that starts before the end of the last one counts as a reread. One that
        // carries straight on, starting exactly at LastReadEnd, gets 0 and draws no random number.
        if (s_.Jitters == JitterMode::Rereads && !(s_.LastReadEnd >= 0 && lba < s_.LastReadEnd))
            return 0;
        return std::uniform_int_distribution<int>(-s_.Jitter, s_.Jitter)(s_.Random);
    }

    // Frames from `first` (counted from address 0); silence outside the audio.
    void CopyFrames(const SimulatedDisc& disc, int64_t first, int64_t frames)
    {
        uint8_t* out = b_.Buffer;
        const int64_t have = disc.AudioFrames();
        // Both ends are clamped to the stored audio, and what falls outside keeps the zeros set
        // below. With first = -3 and 588 frames, frames 0 to 584 are copied 12 bytes into the
        // buffer, behind three silent frames.
        const int64_t from = std::clamp<int64_t>(first, 0, have);
        const int64_t to = std::clamp<int64_t>(first + frames, 0, have);
        std::memset(out, 0, static_cast<size_t>(frames) * 4);
        if (to > from)
            std::memcpy(out + (from - first) * 4, disc.Audio.data() + from * 4, static_cast<size_t>(to - from) * 4);
    }

    SimulatedDriveState& s_;
    CommandBlock& b_;
};

// Completes a disc from its samples and track starts. Tracks are numbered from 1 as audio of
// session 1, and the starts must be sector numbers that include the lead-in.
SimulatedDisc Cut(std::vector<uint8_t> audio, const std::vector<int64_t>& starts, bool dataSession)
{
    SimulatedDisc disc;
    // Rounds up to whole sectors with zero bytes: 2353 bytes become 4704.
    audio.resize((audio.size() + SectorBytes - 1) / SectorBytes * SectorBytes);
    disc.Audio = std::move(audio);
    int number = 1;
    for (int64_t start : starts)
        disc.Tracks.push_back({number++, 0, start, 1});
    disc.SessionEndSector = LeadInSectors + static_cast<int64_t>(disc.Audio.size() / SectorBytes);
    disc.LeadOutSector = disc.SessionEndSector;
    if (dataSession) {
        // The first session's lead-out (1:30), the second's lead-in (1:00) and the data track's pregap (2 s).
        const int64_t start = disc.SessionEndSector + 6750 + 4500 + 150;
        disc.Tracks.push_back({number, 0x04, start, 2});
        // Gives the data track a length of 3000 sectors, 40 seconds; no contents are stored for
        // it.
        disc.LeadOutSector = start + 3000;
    }
    return disc;
}

} // namespace

// Computes a sample from its position alone, so the expected value at any frame can be worked out
// again without keeping the audio. Doubling the frame and adding the side gives each channel its
// own input, and the shifts and multiplications, in the style of splitmix64, make neighbouring
// samples unrelated.
int16_t DiscSample(int64_t frame, int side)
{
    uint64_t x = static_cast<uint64_t>(frame) * 2 + static_cast<uint64_t>(side) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<int16_t>(static_cast<uint16_t>(x));
}

// Lays the tracks end to end from sector 150. Lengths of 100 and 200 sectors give starts at 150
// and 250 and 300 * 588 = 176400 frames of audio.
SimulatedDisc MakeDisc(const std::vector<int>& trackSectors, bool dataSession)
{
    std::vector<int64_t> starts;
    int64_t sector = LeadInSectors;
    for (int n : trackSectors) {
        starts.push_back(sector);
        sector += n;
    }
    const int64_t frames = (sector - LeadInSectors) * SectorFrames;
    std::vector<uint8_t> audio(static_cast<size_t>(frames) * 4);
    for (int64_t f = 0; f < frames; ++f) {
        // Samples are numbered from MSF 00:00:00, so the first stored frame is DiscSample frame
        // 150 * 588 = 88200. A comparison with data read at address 0 has to add the same offset.
        const int64_t absolute = f + LeadInSectors * SectorFrames;
        SxSys::PutLe16(audio.data() + f * 4, static_cast<uint16_t>(DiscSample(absolute, 0)));
        SxSys::PutLe16(audio.data() + f * 4 + 2, static_cast<uint16_t>(DiscSample(absolute, 1)));
    }
    return Cut(std::move(audio), starts, dataSession);
}

SimulatedDisc DiscFromAudio(std::vector<uint8_t> audio, const std::vector<int64_t>& trackStarts, bool dataSession)
{
    return Cut(std::move(audio), trackStarts, dataSession);
}

// Loads a disc as if the tray had just closed on it. Reseeding makes the same reads draw the same
// jitters after each insertion; the logs, the bad sectors and the speed are left as they were.
void SimulatedDriveState::Insert(std::shared_ptr<const SimulatedDisc> disc)
{
    std::lock_guard lock(Lock);
    Disc = std::move(disc);
    Ejected.reset();
    TrayOpen = false;
    Random.seed(Seed);
    LastReadEnd = -1;
}

// Takes the disc away without moving the tray, so the "no medium" answer still follows TrayOpen. A
// disc set aside by an eject stays there.
void SimulatedDriveState::Remove()
{
    std::lock_guard lock(Lock);
    Disc.reset();
}

// Counts the READ CD commands that Answer carried out; refused ones and those answered by Reply
// add no entry.
int SimulatedDriveState::ReadCount()
{
    std::lock_guard lock(Lock);
    return static_cast<int>(ReadJitters.size());
}

SimulatedDrive::SimulatedDrive(std::shared_ptr<SimulatedDriveState> state) : state_(std::move(state)) {}

int SimulatedDrive::ScanDevices()
{
    // A count of 0 is not kept, so a drive added to the state later is found by the next scan.
    if (count_ == 0) {
        std::lock_guard lock(state_->Lock);
        count_ = std::max(0, state_->DriveCount);
    }
    return count_;
}

int SimulatedDrive::SelectDevice(unsigned index)
{
    if (index >= static_cast<unsigned>(count_))
        return StatusInvalidDevice;
    std::lock_guard lock(state_->Lock);
    // A refused open leaves any earlier selection in place.
    if (state_->OpenFails)
        return StatusCannotOpen;
    selected_ = static_cast<int>(index);
    return StatusOk;
}

int SimulatedDrive::Execute(CommandBlock& block)
{
    if (selected_ < 0)
        return StatusInvalidDevice;
    std::lock_guard lock(state_->Lock);
    block.Transferred = 0;
    // Logged before the command is judged, so refused commands and those answered by Reply appear
    // as well.
    state_->Commands.emplace_back(block.Cdb, block.Cdb + std::min<int>(block.CdbLength, sizeof block.Cdb));
    // A hook that returns true has taken over the answer and must have set the block's status,
    // from which the result is derived. Returning false passes the block on to Answer.
    if (state_->Reply && state_->Reply(block)) {
        block.Transferred = std::min(block.Transferred, block.BufferLength);
        return block.Status == BlockDone ? StatusOk : StatusCommandFailed;
    }
    return Answer(*state_, block).Run();
}

// Takes over as factory for the object's lifetime and remembers the one it replaced. Nested
// instances must be destroyed in reverse order, or the destructor puts back a factory that is
// already gone.
SimulatedDrives::SimulatedDrives() : previous_(SetTransportFactory(this)) {}

SimulatedDrives::~SimulatedDrives()
{
    SetTransportFactory(previous_);
}

std::unique_ptr<InterfaceObject> SimulatedDrives::Create(int kind)
{
    // With AspiStatus set to StatusOk both kinds give a simulated drive; otherwise asking for ASPI
    // throws the chosen code.
    if (kind == KindAspi && AspiStatus != StatusOk)
        throw Status{AspiStatus};
    if (kind != KindAspi && kind != KindPassThrough)
        throw Status{StatusOutOfRange};
    return std::make_unique<SimulatedDrive>(State);
}

} // namespace Scsi
