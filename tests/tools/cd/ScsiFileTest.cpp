// The drive commands of the CD reader against the simulated drive: the command bytes sent, the table of contents
// and the disc id (against a Python rendering of the CD database's formula), the end of the first session, the
// speed page, and replies that are short, inconsistent or only sense data.
#include "tools/cd/ScsiFile.h"
#include "platform/scsi/SimulatedDrive.h"
#include "platform/system/ByteOrder.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Scsi;
using Bytes = std::vector<uint8_t>;

// Runs the reader against an in-memory drive and compares what it sends and returns with values
// worked out here. The fixture inserts a disc, binds the reader to the pass-through interface,
// scans and selects device 0, so a test body starts with a usable device. From there a test either
// lets the simulated drive answer by itself or installs a Reply handler that fills the command
// block by hand. Tracks come back through the TrackList callback, which the collector below stores
// for comparison. Handlers and drive state last for one test, because the fixture is built anew
// each time.
struct Entry {
    int control;
    int track;
    double start;
    bool operator==(const Entry&) const = default;
};

class ScsiFileEntries : public TrackList {
public:
    // Appends in the order the reader reports, so a test can compare by index. The lead-out
    // arrives through the same call as track 0xAA, which makes the list one longer than the number
    // of tracks. Nothing is cleared between reads; a list that is used again must be emptied
    // first.
    void Add(int control, int track, double start) override { list.push_back({control, track, start}); }
    std::vector<Entry> list;
};

class Reader : public ::testing::Test {
protected:
    // The steps build on each other: an interface must be set before a scan can find anything, and
    // a scan must precede selection. The assertions are fatal, so when one fails googletest skips
    // the test body instead of running it on a half-prepared reader.
    void SetUp() override
    {
        drives_.State->Insert(std::make_shared<SimulatedDisc>(MakeDisc({300, 450, 200}, true)));
        ASSERT_EQ(reader_.SetInterface(KindPassThrough), StatusOk);
        ASSERT_EQ(reader_.ScanDevices(), 1);
        ASSERT_EQ(reader_.SelectDevice(0), StatusOk);
    }
    SimulatedDriveState& Drive() { return *drives_.State; }
    // Returns a copy of the newest command block bytes. At least one command must have been sent,
    // since back() on an empty list is undefined.
    Bytes LastCommand() { return Drive().Commands.back(); }
    // The drive answers the next commands of `op` with these bytes (as many as delivered, in a buffer of the
    // command's size), or with a failure carrying the sense bytes.
    void Answer(uint8_t op, Bytes reply, uint32_t delivered)
    {
        // The handler captures by value because it stays installed after this call returns. It
        // remains in force until Reply is assigned again, so one Answer serves any number of
        // commands with that operation code.
        Drive().Reply = [op, reply, delivered](CommandBlock& block) {
            if (block.Cdb[0] != op)
                return false;
            // The copy is bounded by the buffer, while the delivered count below is set
            // independently. A case can therefore leave plausible bytes in the buffer and still
            // report fewer, which shows whether the reader goes by the count: a 28-byte table
            // reported as 4 bytes must count as a bare header.
            std::copy_n(reply.begin(), std::min<size_t>(reply.size(), block.BufferLength), block.Buffer);
            block.Transferred = delivered;
            block.Status = BlockDone;
            return true;
        };
    }

    // Declared before the reader, so it is destroyed after it: the simulated drive still stands
    // while the reader shuts down.
    SimulatedDrives drives_;
    ScsiFile reader_;
};

TEST_F(Reader, SendsTheCommandBytesOfEachOperation)
{
    std::string name;
    ScsiFileEntries entries;
    double limit = 1e9;
    uint8_t sectors[2 * 2352];
    // Reading sectors needs a block size first; without this call ReadSectors answers
    // StatusNotInitialised.
    ASSERT_EQ(reader_.SetSectorsPerRead(8), StatusOk);
    struct Case {
        const char* what;
        std::function<int()> run;
        Bytes cdb;
    };
    // Row order matters at the end: EjectOrLoad toggles, so the first call must send 2 (eject) and
    // the second 3 (load), and the sector read has to come while the disc is still in. The lengths
    // are the reply sizes: 0x0324 is 804 = 4 + 100 * 8, and 0x089C is 2204 = 4 + 200 * 11. Speed
    // 5632 is 0x1600, sent high byte first. Sector 150 + 0x0123 goes out as 0x0123, because the
    // drive's addresses start 150 sectors later than the reader's.
    const Case cases[] = {
        {"test unit ready", [&] { return reader_.TestUnitReady(); }, {0, 0, 0, 0, 0, 0}},
        {"inquiry", [&] { return reader_.GetDeviceName(0, name); }, {0x12, 0, 0, 0, 36, 0}},
        {"read toc", [&] { return reader_.ReadToc(entries); }, {0x43, 2, 0, 0, 0, 0, 1, 0x03, 0x24, 0}},
        {"full toc", [&] { return reader_.FindSessionEnd(0, limit); }, {0x43, 2, 2, 0, 0, 0, 1, 0x08, 0x9C, 0}},
        {"mode sense", [&] { return reader_.GetMaxSpeed() == 7056 ? 0 : 1; }, {0x1A, 0, 0x2A, 0, 0x1A, 0}},
        {"set speed", [&] { return reader_.SetSpeed(5632); }, {0xBB, 0, 0x16, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {"read cd",
         [&] { return reader_.ReadSectors(150 + 0x0123, 2, sectors); },
         {0xBE, 4, 0, 0, 0x01, 0x23, 0, 0, 2, 0xF8, 0, 0}},
        {"eject", [&] { return reader_.EjectOrLoad(); }, {0x1B, 1, 0, 0, 2, 0}},
        {"load", [&] { return reader_.EjectOrLoad(); }, {0x1B, 1, 0, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        // The operation has to run before LastCommand is looked at, and only the last command it
        // sent is compared.
        EXPECT_EQ(c.run(), StatusOk) << c.what;
        EXPECT_EQ(LastCommand(), c.cdb) << c.what;
    }
    // The 28 characters are bytes 8 to 35 of the 36-byte inquiry reply: 8 of vendor, 16 of product
    // and 4 of revision, joined without separators.
    EXPECT_EQ(name, "SONATRIXSIMULATED CD-ROM1.00");
    EXPECT_EQ(Drive().Speed, 5632);
}

TEST_F(Reader, WithoutATransportEveryOperationIsUninitialised)
{
    // A second reader is needed because the fixture's own already has an interface and a device.
    ScsiFile bare;
    ScsiFileEntries entries;
    double limit = 10;
    std::string name;
    float out[2];
    uint8_t sector[2352];
    EXPECT_EQ(bare.SelectDevice(0), StatusNotInitialised);
    EXPECT_EQ(bare.GetDeviceName(0, name), StatusNotInitialised);
    EXPECT_EQ(bare.TestUnitReady(), StatusNotInitialised);
    EXPECT_EQ(bare.EjectOrLoad(), StatusNotInitialised);
    EXPECT_EQ(bare.ReadToc(entries), StatusNotInitialised);
    EXPECT_EQ(bare.FindSessionEnd(0, limit), StatusNotInitialised);
    EXPECT_EQ(bare.SetSpeed(1), StatusNotInitialised);
    EXPECT_EQ(bare.ReadSectors(150, 1, sector), StatusNotInitialised);
    EXPECT_EQ(bare.Read(out, 1), StatusNotInitialised);
    // These two return a number and not a status, so a missing transport shows as 0.
    EXPECT_EQ(bare.GetMaxSpeed(), 0);
    EXPECT_EQ(bare.ScanDevices(), 0);
    // A refused interface must not count as one: HasInterface stays false after the failed call.
    EXPECT_EQ(bare.SetInterface(KindAspi), StatusNoAspi);
    EXPECT_FALSE(bare.HasInterface());
    EXPECT_EQ(ScsiFile::TestInterface(KindAspi), StatusNoAspi);
    EXPECT_EQ(ScsiFile::TestInterface(KindPassThrough), StatusOk);
}

TEST_F(Reader, SelectionAndTheDiscTest)
{
    // The scan found one device, so index 0 is the only valid one. The refused selection leaves
    // the earlier one in place, as the successful TestUnitReady on the next line shows.
    EXPECT_EQ(reader_.SelectDevice(1), StatusInvalidDevice);
    EXPECT_EQ(reader_.TestUnitReady(), StatusOk);
    EXPECT_EQ(reader_.EjectOrLoad(), StatusOk);
    EXPECT_TRUE(Drive().TrayOpen);
    // An open tray and, further down, a removed disc give the same status, so a caller can't tell
    // the two apart from it.
    EXPECT_EQ(reader_.TestUnitReady(), StatusInsertDisc);
    EXPECT_EQ(reader_.EjectOrLoad(), StatusOk);
    EXPECT_EQ(reader_.TestUnitReady(), StatusOk);
    Drive().Remove();
    EXPECT_EQ(reader_.TestUnitReady(), StatusInsertDisc);
    Drive().OpenFails = true;
    EXPECT_EQ(reader_.SelectDevice(0), StatusCannotOpen);
}

TEST_F(Reader, DeviceNamesAreCutAtANulAndKeepOnlyPrintableCharacters)
{
    struct Case {
        std::string inquiry;
        std::string name;
    };
    // The explicit length 15 keeps the NULs inside the first string; the plain constructor would
    // stop at the first one. In the second, the tab, 0x7F and the two bytes above it each turn
    // into one space, so the 28 characters keep their positions and their count.
    const Case cases[] = {{std::string("ACME\0\0\0\0WRITER", 15), "ACME"},
                          {"AB\tC\x7F\xC3\xA9" + std::string(21, 'x'), "AB C   " + std::string(21, 'x')}};
    for (const Case& c : cases) {
        Bytes reply(36, 0);
        // The name fields start at byte 8 of the reply, which leaves 36 - 8 = 28 bytes for the
        // text; a longer case string would run past the vector.
        std::copy(c.inquiry.begin(), c.inquiry.end(), reply.begin() + 8);
        Answer(0x12, reply, 36);
        std::string name;
        EXPECT_EQ(reader_.GetDeviceName(0, name), StatusOk);
        EXPECT_EQ(name, c.name);
    }
    Answer(0x12, Bytes(36, 'A'), 20); // short: only what arrived
    std::string name;
    EXPECT_EQ(reader_.GetDeviceName(0, name), StatusOk);
    // 20 bytes arrived and the first 8 are not part of the name, which leaves 12.
    EXPECT_EQ(name, std::string(12, 'A'));
}

TEST_F(Reader, TableOfContentsOfAnAudioDiscWithADataSession)
{
    ScsiFileEntries entries;
    uint32_t id = 0;
    ASSERT_EQ(reader_.ReadToc(entries, &id), StatusOk);
    // Counted in sectors: the start offset of 150, then 950 of audio (300 + 450 + 200), then 11400
    // between the sessions. That gives 12500, or 166.67 seconds at 75 sectors per second.
    const int64_t dataStart = 150 + 950 + 6750 + 4500 + 150;
    const std::vector<Entry> expected = {{0x10, 1, 2.0},
                                         {0x10, 2, 2.0 + 300 / 75.0},
                                         {0x10, 3, 2.0 + 750 / 75.0},
                                         {0x14, 4, dataStart / 75.0},
                                         {0x14, 0xAA, (dataStart + 3000) / 75.0}};
    // Fatal, because the loop below indexes the reported list by the expected size.
    ASSERT_EQ(entries.list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries.list[i].control, expected[i].control) << i;
        EXPECT_EQ(entries.list[i].track, expected[i].track) << i;
        EXPECT_NEAR(entries.list[i].start, expected[i].start, 1e-9) << i;
    }
    // The first session ends at its own lead-out; a limit before it or a time after it changes nothing.
    double limit = expected.back().start;
    // The limit is both input and output. It goes in as the disc's lead-out, 15500 / 75 = 206.67
    // seconds, and comes back as 1100 / 75 = 14.67, the end of the session that holds the start
    // time of 12 seconds.
    ASSERT_EQ(reader_.FindSessionEnd(expected[2].start, limit), StatusOk);
    EXPECT_NEAR(limit, (150 + 950) / 75.0, 1e-9);
    // Against a session end of 14.67 seconds, a limit of 5 already lies earlier, and the start of
    // 20 used below already lies later. Both calls still succeed, so StatusOk does not mean that
    // the limit was moved.
    double early = 5.0;
    EXPECT_EQ(reader_.FindSessionEnd(0, early), StatusOk);
    EXPECT_EQ(early, 5.0);
    double late = expected.back().start;
    EXPECT_EQ(reader_.FindSessionEnd(20.0, late), StatusOk);
    EXPECT_EQ(late, expected.back().start);

    Drive().Insert(std::make_shared<SimulatedDisc>(MakeDisc({75}, false)));
    entries.list.clear();
    ASSERT_EQ(reader_.ReadToc(entries, &id), StatusOk); // one track: its lead-out follows
    EXPECT_EQ(entries.list.size(), 2u);
    // The single track ends at 225 / 75 = 3 seconds, yet the limit of 100 stays: without a later
    // session there is no session end to apply.
    double single = 100;
    EXPECT_EQ(reader_.FindSessionEnd(0, single), StatusOk);
    EXPECT_EQ(single, 100);
}

// A plain table of contents from whole-second track starts (the last is the lead-out).
Bytes Toc(const std::vector<int>& seconds, int first = 1)
{
    SxSys::ByteWriter w;
    // Placeholder for the length, which is known only after the descriptors are written and is
    // filled in at the end.
    w.Be16(0);
    w.U8(static_cast<uint8_t>(first));
    // The list includes the lead-out, so the last track number is first + size - 2: three starts
    // from track 1 give tracks 1 and 2. The list needs at least two entries to describe a track.
    w.U8(static_cast<uint8_t>(first + seconds.size() - 2));
    for (size_t i = 0; i < seconds.size(); ++i) {
        const uint8_t number = i + 1 < seconds.size() ? static_cast<uint8_t>(first + i) : 0xAA;
        // One eight-byte descriptor, with the start split into minutes, seconds and frames. A
        // start of 182 seconds becomes 3, 2, 0.
        const uint8_t d[8] = {0, 0x10, number, 0, 0, uint8_t(seconds[i] / 60), uint8_t(seconds[i] % 60), 0};
        w.Raw(d, 8);
    }
    // The length field does not count its own two bytes: a table of 28 bytes says 26.
    SxSys::PutBe16(w.bytes.data(), static_cast<uint16_t>(w.Size() - 2));
    return w.bytes;
}

// The CD database's disc id as a separate Python program computes it, and its digit sum, for each list of
// whole-second starts (the last is the lead-out). One run for all of them.
std::vector<std::pair<uint32_t, int>> PythonDiscIds(const std::vector<std::vector<int>>& discs)
{
    std::string arguments;
    for (const std::vector<int>& seconds : discs) {
        arguments += " ";
        for (int s : seconds)
            arguments += std::to_string(s) + ",";
        // Drops the comma after the last number, so that a disc becomes one argument such as
        // 2,182,362. An empty list would lose its separating space instead, so each list must hold
        // something.
        arguments.pop_back();
    }
    // The digit sum modulo 255 goes into the top byte, the playing time from the first track to
    // the lead-out into the middle two, and the track count into the lowest. The sum is printed as
    // well, so that a test can tell whether the modulo mattered.
    const std::string program = "import sys\n"
                                "for disc in sys.argv[1:]:\n"
                                "    t = [int(a) for a in disc.split(',')]\n"
                                "    tracks, lead_out = t[:-1], t[-1]\n"
                                "    n = sum(sum(int(c) for c in str(s)) for s in tracks)\n"
                                "    print((n % 0xff) << 24 | (lead_out - tracks[0]) << 8 | len(tracks), n)\n";
    const std::string path = SxTest::ScratchPath("discid.py");
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(program.c_str(), f);
    std::fclose(f);
    std::vector<std::pair<uint32_t, int>> ids;
    std::istringstream out(SxTest::Output("python3 " + path + arguments));
    unsigned long id = 0;
    int sum = 0;
    // Reading stops at the first thing that is no number, so a failed run yields fewer pairs than
    // discs; the caller compares the two counts before it indexes.
    while (out >> id >> sum)
        ids.emplace_back(static_cast<uint32_t>(id), sum);
    return ids;
}

TEST_F(Reader, DiscIdsEqualTheDatabaseFormula)
{
    if (!SxTest::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    std::vector<int> ninetyNine;
    // A hundred starts make 99 tracks and a lead-out at 2 + 40 * 99 = 3962 seconds. The table is
    // then 4 + 100 * 8 = 804 bytes and fills the request exactly.
    for (int i = 0; i <= 99; ++i)
        ninetyNine.push_back(2 + 40 * i);
    struct Case {
        const char* what;
        std::vector<int> seconds;
    };
    const Case cases[] = {
        {"two tracks", {2, 182, 362}},
        {"fifteen tracks", {2, 389, 799, 1199, 1589, 1899, 2299, 2699, 2889, 2999, 3389, 3499, 3599, 3789, 3899, 3999}},
        {"one track", {2, 300}},
        {"ninety-nine tracks", ninetyNine},
    };
    std::vector<std::vector<int>> discs;
    for (const Case& c : cases)
        discs.push_back(c.seconds);
    const auto ids = PythonDiscIds(discs);
    ASSERT_EQ(ids.size(), discs.size());
    for (size_t i = 0; i < discs.size(); ++i) {
        const Case& c = cases[i];
        // The delivered count is the full 804 even for short tables, so here the table's own
        // length field and track counts have to bound the scan.
        Answer(0x43, Toc(c.seconds), 804);
        ScsiFileEntries entries;
        uint32_t id = 0;
        ASSERT_EQ(reader_.ReadToc(entries, &id), StatusOk) << c.what;
        EXPECT_EQ(entries.list.size(), c.seconds.size()) << c.what;
        const auto [expected, sum] = ids[i];
        EXPECT_EQ(id, expected) << c.what << " digit sum " << sum;
        if (std::string(c.what) == "fifteen tracks") {
            // The fifteen starts have a digit sum of 351. Modulo 255 that is 96, whereas its low
            // eight bits are 95, so a reader that merely cuts the sum to a byte fails here.
            EXPECT_GT(sum, 255); // where the low eight bits and the remainder differ
        }
    }
    // Worked by hand, without Python: the digits 2 + 1 + 8 + 2 make 13 = 0x0D, 362 - 2 = 360 =
    // 0x0168, and there are 2 tracks.
    EXPECT_EQ(DiscId({2, 182}, 362), 0x0D016802u);
}

TEST_F(Reader, MalformedTablesGiveAStatusAndNoEntries)
{
    // Takes the table by value, so the shared good table stays intact for the other cases.
    auto withCounts = [](int first, int last, Bytes toc) {
        toc[2] = static_cast<uint8_t>(first);
        toc[3] = static_cast<uint8_t>(last);
        return toc;
    };
    const Bytes good = Toc({2, 100, 200});
    Bytes noLeadOut = good;
    // The number byte of the third descriptor, which held 0xAA. With 3 in its place the table has
    // no lead-out, and the last track would have no end.
    noLeadOut[4 + 8 * 2 + 2] = 3;
    Bytes zeroTrack = Toc({2, 100});
    zeroTrack[4 + 2] = 0;
    Bytes claimsLess = good;
    // The two count bytes plus two descriptors: the length now stops before the lead-out although
    // its bytes are delivered.
    SxSys::PutBe16(claimsLess.data(), 2 + 8 * 2);
    struct Case {
        const char* what;
        Bytes reply;
        uint32_t delivered;
    };
    // Each row breaks one rule. A table for tracks 1 to 2 needs 4 + 3 * 8 = 28 bytes, so 20 is one
    // descriptor short. A hundred tracks with their lead-out would need 812 bytes, more than the
    // 804 requested, which puts the highest usable count at 99.
    const Case cases[] = {
        {"nothing delivered", good, 0},
        {"header only", good, 4},
        {"shorter than its descriptors", good, 4 + 8 * 2},
        {"length field shorter than its descriptors", claimsLess, 804},
        {"first above last", withCounts(3, 2, good), 804},
        {"track 0", withCounts(0, 1, good), 804},
        {"200 tracks", withCounts(1, 200, Bytes(804, 0x11)), 804},
        {"100 tracks", withCounts(1, 100, Bytes(804, 0x11)), 804},
        {"no lead-out", noLeadOut, 804},
        {"first descriptor numbered 0", zeroTrack, 804},
        {"empty table", withCounts(1, 0, Bytes(804, 0)), 804},
    };
    for (const Case& c : cases) {
        Answer(0x43, c.reply, c.delivered);
        ScsiFileEntries entries;
        EXPECT_EQ(reader_.ReadToc(entries), StatusNoTracks) << c.what;
        EXPECT_TRUE(entries.list.empty()) << c.what;
    }
    // Full tables whose counts run past the reply end the scan where the bytes end.
    double limit = 1000;
    Bytes full(2204, 0);
    SxSys::PutBe16(full.data(), 0xFFFF);
    full[2] = 1;
    full[3] = 2;
    // Marks each 11-byte descriptor with session 1 and leaves the rest zero. No descriptor gives a
    // usable session end, so the limit must survive even though the length field claims 65535
    // bytes.
    for (size_t at = 4; at + 11 <= full.size(); at += 11)
        full[at] = 1;
    Answer(0x43, full, 2204);
    EXPECT_EQ(reader_.FindSessionEnd(0, limit), StatusOk);
    EXPECT_EQ(limit, 1000);
    // Three bytes are less than the four-byte header, and that is an error, unlike a full table in
    // which nothing is found.
    Answer(0x43, full, 3);
    EXPECT_EQ(reader_.FindSessionEnd(0, limit), StatusNoTracks);
}

TEST_F(Reader, MaximumSpeedFromTheCapabilitiesPageWhereverItStands)
{
    EXPECT_EQ(reader_.GetMaxSpeed(), 7056);
    auto page = [](uint8_t descriptorLength, uint8_t code, uint16_t speed) {
        Bytes r(64, 0); // room for a page past the 42 bytes asked for
        r[3] = descriptorLength;
        r[4 + descriptorLength] = code;
        // The page starts after the 4-byte header and the block descriptors, and its speed field
        // is at offset 8 of the page. With an 8-byte descriptor that is byte 20 of the reply.
        SxSys::PutBe16(r.data() + 4 + descriptorLength + 8, speed);
        return r;
    };
    struct Case {
        const char* what;
        Bytes reply;
        uint32_t delivered;
        int speed;
    };
    // The last two rows sit right at the edge. With no descriptor the speed takes bytes 12 and 13,
    // so 13 delivered bytes cut it in half. With a 30-byte descriptor it starts at byte 42, just
    // past the 42 delivered. 0xAA is page 0x2A with the top bit set, which has to be masked off
    // before the comparison.
    const Case cases[] = {
        {"after a block descriptor", page(8, 0x2A, 4234), 26 + 8, 4234},
        {"saveable page bit", page(0, 0xAA, 1764), 26, 1764},
        {"another page", page(0, 0x0E, 1764), 26, 0},
        {"short", page(0, 0x2A, 1764), 13, 0},
        {"descriptor past the reply", page(30, 0x2A, 1764), 42, 0},
    };
    for (const Case& c : cases) {
        Answer(0x1A, c.reply, c.delivered);
        EXPECT_EQ(reader_.GetMaxSpeed(), c.speed) << c.what;
    }
    // Without a handler the drive answers by itself again, which the refusal below depends on.
    Drive().Reply = nullptr;
    Drive().MaxSpeed = 0; // the drive refuses the page
    EXPECT_EQ(reader_.GetMaxSpeed(), 0);
}

TEST_F(Reader, SenseDataOfEveryKindGivesAFailureStatus)
{
    ASSERT_EQ(reader_.SetSectorsPerRead(6), StatusOk);
    uint8_t sectors[6 * 2352];
    for (int key = 0; key < 16; ++key) {
        for (int code : {0x00, 0x04, 0x11, 0x21, 0x24, 0x28, 0x29, 0x3A, 0x64, 0xFF}) {
            Drive().Reply = [key, code](CommandBlock& block) {
                // The rest of the sense bytes is filled with 0xFF, so a length or offset taken
                // from them would be large. The key then goes into byte 2 and the additional code
                // into byte 12, as the fixed format 0x70 has it.
                std::fill(block.Sense, block.Sense + sizeof block.Sense, 0xFF);
                block.Sense[0] = 0x70;
                block.Sense[2] = static_cast<uint8_t>(key);
                block.Sense[12] = static_cast<uint8_t>(code);
                block.Status = BlockFailed;
                block.TargetStatus = 2;
                // Claims a complete transfer along with the failure: the block's status must win
                // over the byte count.
                block.Transferred = block.BufferLength;
                return true;
            };
            ScsiFileEntries entries;
            double limit = 100;
            std::string name;
            // A failed readiness check means no disc whatever the key and code say, while the
            // other operations report the failure itself.
            EXPECT_EQ(reader_.TestUnitReady(), StatusInsertDisc);
            EXPECT_EQ(reader_.ReadToc(entries), StatusCommandFailed);
            EXPECT_EQ(reader_.FindSessionEnd(0, limit), StatusCommandFailed);
            EXPECT_EQ(reader_.GetDeviceName(0, name), StatusCommandFailed);
            EXPECT_EQ(reader_.GetMaxSpeed(), 0);
            EXPECT_EQ(reader_.ReadSectors(200, 6, sectors), StatusCommandFailed);
            EXPECT_TRUE(entries.list.empty());
            EXPECT_EQ(limit, 100);
        }
    }
    // A disc that is ready but whose drive reports no medium in its sense data counts as no disc.
    Drive().Reply = [](CommandBlock& block) {
        block.Sense[12] = 0x3A;
        block.Status = BlockDone;
        return block.Cdb[0] == 0;
    };
    EXPECT_EQ(reader_.TestUnitReady(), StatusInsertDisc);
}

TEST_F(Reader, RandomRepliesToEveryCommandGiveStatusesAndEndEveryStream)
{
    // The fixed seed makes each run see the same replies, so a failure can be repeated.
    std::mt19937 random(7);
    auto byte = [&] { return static_cast<uint8_t>(random()); };
    ASSERT_EQ(reader_.SetSectorsPerRead(6), StatusOk);
    reader_.spinUpMilliseconds = 0;
    for (int round = 0; round < 300; ++round) {
        Drive().Reply = [&](CommandBlock& block) {
            // A third of the replies fill the buffer and the others stop at a random point. The +
            // 1 makes a full buffer possible there too and keeps the divisor from being zero.
            const uint32_t length = random() % 3 == 0 ? block.BufferLength : random() % (block.BufferLength + 1);
            for (uint32_t i = 0; i < length; ++i)
                block.Buffer[i] = byte();
            for (uint8_t& b : block.Sense)
                b = byte();
            // A quarter of the replies claim far more bytes than the buffer holds, so the reader
            // must not use the count as a bound without limiting it.
            block.Transferred = random() % 4 == 0 ? 0xFFFFFFFFu : length;
            block.Status = random() % 4 == 0 ? BlockFailed : BlockDone;
            return true;
        };
        ScsiFileEntries entries;
        double limit = 1000;
        std::string name;
        reader_.TestUnitReady();
        const int toc = reader_.ReadToc(entries);
        EXPECT_TRUE(toc == StatusOk || toc == StatusNoTracks || toc == StatusCommandFailed);
        // 99 tracks and the lead-out are the most that a table can give.
        EXPECT_LE(entries.list.size(), 100u);
        reader_.FindSessionEnd(0, limit);
        EXPECT_LE(limit, 1000);
        EXPECT_LE(reader_.GetMaxSpeed(), 0xFFFF);
        reader_.GetDeviceName(0, name);
        EXPECT_LE(name.size(), 28u);
        // The overlap runs from 0 to 5 and so stays below the six sectors of a read, as SetOverlap
        // demands.
        ASSERT_EQ(reader_.SetOverlap(round % 6), StatusOk);
        ASSERT_EQ(reader_.SetRange(2.0, 2.5), StatusOk);
        std::vector<float> out(2 * 4096);
        int64_t delivered = 0;
        // The range of half a second is 22050 frames, which takes six reads of 4096. The cap of 20
        // ends the loop even if a stream succeeds without moving its position.
        for (int i = 0; i < 20 && delivered < 22050; ++i) {
            const int before = static_cast<int>(reader_.Position());
            if (reader_.Read(out.data(), 4096) != StatusOk)
                break;
            delivered += reader_.Position() - before;
        }
        for (float x : out)
            ASSERT_TRUE(x >= -1.001f && x <= 1.0f);
    }
}

TEST_F(Reader, SectorReadsCheckTheirArgumentsAndTheDeliveredLength)
{
    uint8_t sectors[8 * 2352];
    EXPECT_EQ(reader_.ReadSectors(150, 1, sectors), StatusNotInitialised); // no blocks yet
    EXPECT_EQ(reader_.SetSectorsPerRead(0), StatusOutOfRange);
    EXPECT_EQ(reader_.SetSectorsPerRead(76), StatusOutOfRange);
    ASSERT_EQ(reader_.SetSectorsPerRead(8), StatusOk);
    // The overlap must be smaller than the number of sectors per read: with 8 set, 7 is the
    // largest accepted.
    EXPECT_EQ(reader_.SetOverlap(8), StatusOutOfRange);
    EXPECT_EQ(reader_.SetOverlap(-1), StatusOutOfRange);
    EXPECT_EQ(reader_.SetOverlap(7), StatusOk);
    EXPECT_EQ(reader_.ReadSectors(-1, 1, sectors), StatusNotInitialised);
    EXPECT_EQ(reader_.ReadSectors(150, 9, sectors), StatusCommandFailed);
    ASSERT_EQ(reader_.ReadSectors(160, 2, sectors), StatusOk);
    // A sector holds 588 frames of 4 bytes. The expected value comes from the absolute frame
    // number, so a read that is off by one sector shows up too.
    for (int i = 0; i < 2 * 588; ++i)
        ASSERT_EQ(static_cast<int16_t>(SxSys::GetLe16(sectors + 4 * i)), DiscSample(160 * 588 + i, 0));
    reader_.SetSwap(true);
    ASSERT_EQ(reader_.ReadSectors(160, 2, sectors), StatusOk);
    // Swapping turns the two bytes within a sample and leaves the channels in place: channel 1
    // still stands at offset 2 of the frame, now high byte first.
    for (int i = 0; i < 2 * 588; ++i)
        ASSERT_EQ(static_cast<int16_t>(SxSys::GetBe16(sectors + 4 * i + 2)), DiscSample(160 * 588 + i, 1));
    Drive().Reply = [](CommandBlock& block) {
        block.Status = BlockDone;
        // Two sectors are 4704 bytes and 4700 are reported. Even one missing frame fails the whole
        // read.
        block.Transferred = block.BufferLength - 4; // one frame short
        return true;
    };
    EXPECT_EQ(reader_.ReadSectors(160, 2, sectors), StatusCommandFailed);
}

} // namespace
