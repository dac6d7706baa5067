// The transports: the command block, the status texts, the factory hook, the SG_IO transport's drive list and its
// open and read-only paths over a scratch folder (no drive is needed), and the simulated drive's strictness about
// the command bytes it accepts.
#include "platform/scsi/Scsi.h"
#include "platform/scsi/SgioInterface.h"
#include "platform/scsi/SimulatedDrive.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Scsi;

void WriteText(const fs::path& path, const std::string& text)
{
    // A path such as sr2/device/vendor needs its folders first; the temporary stream closes at the
    // end of its statement, so the text is on disk on return.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(CommandBlock, InitZeroesBlockAndBufferAndSetsTheDirection)
{
    struct Case {
        uint32_t length;
        bool withBuffer;
        bool dataIn;
        uint8_t flags;
    };
    // The direction flag depends on the length: with 0 bytes the flags stay 0 even when a buffer
    // is given.
    const Case cases[] = {
        {36, true, true, FlagDataIn}, {36, true, false, FlagDataOut}, {0, false, true, 0}, {0, true, true, 0}};
    for (const Case& c : cases) {
        // The filler shows how far the zeroing goes: for length 36, bytes 0 to 35 become 0 and 36
        // to 63 keep 0xEE.
        std::vector<uint8_t> buffer(64, 0xEE);
        CommandBlock block;
        // Leftovers of an earlier command, which the initialisation must clear so that a block can
        // be used again.
        block.Status = BlockFailed;
        block.Cdb[3] = 9;
        block.Sense[5] = 9;
        InitCommandBlock(block, c.length, c.withBuffer ? buffer.data() : nullptr, c.dataIn);
        EXPECT_EQ(block.Command, CommandExecute);
        EXPECT_EQ(block.Flags, c.flags) << c.length << c.withBuffer << c.dataIn;
        EXPECT_EQ(block.SenseLength, 14);
        EXPECT_EQ(block.Status, BlockPending);
        EXPECT_EQ(block.Cdb[3], 0);
        EXPECT_EQ(block.Sense[5], 0);
        // The OR is 0 only if all four fields are. CdbLength is among them, so a caller sets it
        // after InitCommandBlock, not before.
        EXPECT_EQ(block.Adapter | block.Target | block.Lun | block.CdbLength, 0);
        for (uint32_t i = 0; i < 64; ++i)
            EXPECT_EQ(buffer[i], i < c.length && c.withBuffer ? 0 : 0xEE);
    }
}

TEST(StatusTexts, EveryCodeHasItsTextAndTheOpenFailureNamesTheGroup)
{
    EXPECT_STREQ(StatusText(0), "成功。");
    EXPECT_STREQ(StatusText(8), "请在驱动器中插入一张音频 CD。");
    EXPECT_STREQ(StatusText(11), "由于划痕或某些缺陷导致连续读取失败。无论如何还要继续吗？");
    EXPECT_STREQ(StatusText(16), "没有足够的有效内存空间来完成任务。");
    EXPECT_NE(std::strstr(StatusText(6), "\"cdrom\""), nullptr);
    // Codes on either side of 0 to 16 fall back to the text of code 12.
    EXPECT_STREQ(StatusText(-1), StatusText(12));
    EXPECT_STREQ(StatusText(17), StatusText(12));
}

TEST(TransportFactory, SystemKindsAndAnInstalledSimulator)
{
    // CreateTransport reports failure by throwing a Status; this turns it into a number, with 0
    // for a transport that was made and dropped at once.
    auto codeOf = [](int kind) {
        try {
            CreateTransport(kind);
        } catch (const Status& s) {
            return s.code;
        }
        return 0;
    };
    EXPECT_EQ(codeOf(KindAspi), StatusNoAspi);
    EXPECT_EQ(codeOf(7), StatusOutOfRange);
    EXPECT_NE(dynamic_cast<SgioInterface*>(CreateTransport(KindPassThrough).get()), nullptr);
    {
        // The simulator is installed for as long as this object lives; the inner scope ends it, so
        // the last check gets the SG_IO transport again.
        SimulatedDrives drives;
        EXPECT_NE(dynamic_cast<SimulatedDrive*>(CreateTransport(KindPassThrough).get()), nullptr);
        drives.AspiStatus = StatusNoAdapter;
        EXPECT_EQ(codeOf(KindAspi), StatusNoAdapter);
    }
    EXPECT_NE(dynamic_cast<SgioInterface*>(CreateTransport(KindPassThrough).get()), nullptr);
}

class SgioFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new fixture object is made for each test, so the static counter gives each its own
        // folder, and the sr3 added by one test is not seen by another.
        root_ = SxTest::ScratchPath("sgio-" + std::to_string(counter_++));
        // Only sr followed by a number counts as a drive, which leaves sr0, sr2 and sr10; sorted
        // as text, sr10 would come before sr2.
        for (const char* name : {"sr10", "sda", "sr2", "srx", "loop0", "sr0", "sr"})
            fs::create_directories(fs::path(root_) / "block" / name);
        // The folder starts without nodes, so a listed drive cannot be opened until a test makes
        // its node.
        fs::create_directories(fs::path(root_) / "dev");
    }
    std::string Block() const { return root_ + "/block"; }
    std::string Dev() const { return root_ + "/dev"; }

    std::string root_;
    static inline int counter_ = 0;
};

TEST_F(SgioFolder, ListsTheSrDrivesInNumberOrderOnce)
{
    SgioInterface sgio(Block(), Dev());
    EXPECT_EQ(sgio.ScanDevices(), 3);
    EXPECT_EQ(sgio.Drives(), (std::vector<std::string>{"sr0", "sr2", "sr10"}));
    fs::create_directories(fs::path(Block()) / "sr3");
    EXPECT_EQ(sgio.ScanDevices(), 3); // the list is kept for the object's life
}

TEST_F(SgioFolder, SelectionAndExecutionStatuses)
{
    SgioInterface sgio(Block(), Dev());
    CommandBlock block;
    InitCommandBlock(block, 0, nullptr, true);
    block.CdbLength = 6;
    EXPECT_EQ(sgio.Execute(block), StatusInvalidDevice); // nothing listed
    sgio.ScanDevices();
    // Three drives have the indices 0 to 2, so 3 is the first invalid one.
    EXPECT_EQ(sgio.SelectDevice(3), StatusInvalidDevice);
    EXPECT_EQ(sgio.Execute(block), StatusInvalidDevice); // nothing selected
    EXPECT_EQ(sgio.SelectDevice(0), StatusCannotOpen);   // no device node
    // A node that is no SCSI device opens, and its commands fail as a drive's would.
    WriteText(fs::path(Dev()) / "sr0", "");
    ASSERT_EQ(sgio.SelectDevice(0), StatusOk);
    EXPECT_FALSE(sgio.ReadOnly());
    EXPECT_EQ(sgio.Execute(block), StatusCommandFailed);
    EXPECT_EQ(block.Status, BlockFailed);
}

TEST_F(SgioFolder, AReadOnlyDriveIsServedThroughTheIoctls)
{
    // A folder opens for reading only, whoever asks.
    fs::create_directories(fs::path(Dev()) / "sr2");
    // These files supply the inquiry answer: the type becomes byte 0, and vendor, model and
    // revision follow from byte 8 in fields of 8, 16 and 4 characters, 28 in all, without the line
    // ends.
    WriteText(fs::path(Block()) / "sr2/device/vendor", "HL-DT-ST\n");
    WriteText(fs::path(Block()) / "sr2/device/model", "DVDRAM GH24NSD1 \n");
    WriteText(fs::path(Block()) / "sr2/device/rev", "LG00\n");
    WriteText(fs::path(Block()) / "sr2/device/type", "5\n");
    SgioInterface sgio(Block(), Dev());
    sgio.ScanDevices();
    // Index 1 is sr2, the second in number order after sr0.
    ASSERT_EQ(sgio.SelectDevice(1), StatusOk);
    EXPECT_TRUE(sgio.ReadOnly());

    uint8_t answer[36];
    CommandBlock block;
    InitCommandBlock(block, sizeof answer, answer, true);
    block.CdbLength = 6;
    // INQUIRY, with the length of the answer, 36, in byte 4.
    block.Cdb[0] = 0x12;
    block.Cdb[4] = 36;
    ASSERT_EQ(sgio.Execute(block), StatusOk);
    EXPECT_EQ(block.Status, BlockDone);
    EXPECT_EQ(answer[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 8), 28), "HL-DT-STDVDRAM GH24NSD1 LG00");

    // The cdrom ioctls fail on a node that is no drive; commands without an emulation fail too.
    for (uint8_t op : {0x00, 0x43, 0xBE, 0x1A, 0xBB}) {
        std::vector<uint8_t> data(2352, 0);
        // Opcode 0x00 moves no data, so it gets no buffer. Initialising on each pass also clears
        // the failed status left by the previous command.
        InitCommandBlock(block, op == 0x00 ? 0 : 2352, op == 0x00 ? nullptr : data.data(), true);
        block.CdbLength = 10;
        block.Cdb[0] = op;
        // For 0xBE this is the low byte of the sector count: one sector, matching the 2352 bytes
        // of the buffer.
        block.Cdb[8] = 1;
        EXPECT_EQ(sgio.Execute(block), StatusCommandFailed) << int{op};
        EXPECT_EQ(block.Status, BlockFailed);
    }
}

// ---- the simulated drive ----

struct Command {
    std::vector<uint8_t> cdb;
    uint32_t length;
};

// Sends one command with a fresh buffer, which the caller owns so that the answer can be read
// afterwards. The block is initialised before the command bytes are copied, since that step zeroes
// them. The copy is unchecked: cdb must fit into block.Cdb.
int Send(SimulatedDrive& drive, const Command& c, CommandBlock& block, std::vector<uint8_t>& data)
{
    // At least one byte is kept even for a command without data, but such a command is still sent
    // with a null buffer.
    data.assign(std::max<uint32_t>(c.length, 1), 0);
    InitCommandBlock(block, c.length, c.length ? data.data() : nullptr, true);
    block.CdbLength = static_cast<uint8_t>(c.cdb.size());
    std::copy(c.cdb.begin(), c.cdb.end(), block.Cdb);
    return drive.Execute(block);
}

TEST(SimulatedDrive, AcceptsTheCommandsExactlyAndRefusesAnyOtherByte)
{
    // Shared with the drive, so the test can change the disc and read what the drive recorded
    // while the drive is in use.
    auto state = std::make_shared<SimulatedDriveState>();
    state->Insert(std::make_shared<SimulatedDisc>(MakeDisc({300, 200}, true)));
    SimulatedDrive drive(state);
    ASSERT_EQ(drive.ScanDevices(), 1);
    ASSERT_EQ(drive.SelectDevice(0), StatusOk);
    // The lengths in the 0x43 commands stand in bytes 7 and 8, high byte first: 0x03 0x24 is 804
    // and 0x08 0x9C is 2204.
    const std::vector<Command> good = {
        {{0x00, 0, 0, 0, 0, 0}, 0},
        {{0x12, 0, 0, 0, 36, 0}, 36},
        {{0x43, 2, 0, 0, 0, 0, 1, 0x03, 0x24, 0}, 804},
        {{0x43, 2, 2, 0, 0, 0, 1, 0x08, 0x9C, 0}, 2204},
        {{0x1A, 0, 0x2A, 0, 0x1A, 0}, 42},
        {{0xBB, 0, 0x16, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 0},
        {{0xBE, 4, 0, 0, 0, 10, 0, 0, 2, 0xF8, 0, 0}, 2 * 2352},
    };
    CommandBlock block;
    std::vector<uint8_t> data;
    for (const Command& c : good) {
        EXPECT_EQ(Send(drive, c, block, data), StatusOk) << std::hex << int{c.cdb[0]};
        EXPECT_EQ(block.Status, BlockDone);
        // Every other value of any byte that is not a parameter is refused as an invalid field.
        for (size_t i = 1; i < c.cdb.size(); ++i) {
            // These bytes may vary: the speed for 0xBB, the sector address and the low byte of the
            // count for 0xBE, and the format for 0x43.
            const bool parameter = (c.cdb[0] == 0xBB && (i == 2 || i == 3)) ||
                                   (c.cdb[0] == 0xBE && ((i >= 2 && i <= 5) || i == 8)) || (c.cdb[0] == 0x43 && i == 2);
            if (parameter)
                continue;
            Command wrong = c;
            // Flipping one bit is sure to give a different value, for example 0x24 becomes 0x64;
            // the fresh copy keeps every other byte right.
            wrong.cdb[i] ^= 0x40;
            EXPECT_EQ(Send(drive, wrong, block, data), StatusCommandFailed) << std::hex << int{c.cdb[0]} << " " << i;
            // Sense key 5 is an illegal request, and code 0x24 an invalid field in the command
            // block.
            EXPECT_EQ(block.Sense[2], 0x05);
            EXPECT_EQ(block.Sense[12], 0x24);
        }
        // The length is checked as well: one extra zero byte is enough for a refusal.
        Command longer = c;
        longer.cdb.push_back(0);
        EXPECT_EQ(Send(drive, longer, block, data), StatusCommandFailed);
    }
    // Bytes 2 and 3 of the 0xBB command, high byte first: 0x16 and 0x00.
    EXPECT_EQ(state->Speed, 0x1600);
}

TEST(SimulatedDrive, ReadsAudioFailsDataAndBeyondAndReportsNoMedium)
{
    auto state = std::make_shared<SimulatedDriveState>();
    auto disc = std::make_shared<SimulatedDisc>(MakeDisc({100}, true));
    state->Insert(disc);
    SimulatedDrive drive(state);
    drive.ScanDevices();
    drive.SelectDevice(0);
    CommandBlock block;
    std::vector<uint8_t> data;
    // Reads one sector; the address goes into bytes 2 to 5, high byte first, so 249 is sent as 0,
    // 0, 0, 0xF9.
    auto read = [&](int64_t lba) {
        const auto a = static_cast<uint32_t>(lba);
        return Send(
            drive,
            {{0xBE, 4, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, 1, 0xF8, 0, 0}, 2352},
            block, data);
    };
    // The last sector of the 100-sector first track; its samples start 99 * 2352 bytes into the
    // disc's audio.
    ASSERT_EQ(read(99), StatusOk);
    EXPECT_EQ(std::memcmp(data.data(), disc->Audio.data() + 99 * 2352, 2352), 0);
    EXPECT_EQ(read(100 + 149), StatusOk); // lead-out silence
    // Sectors 100 to 249 are the lead-out, so 250 is the first address out of range, sense code
    // 0x21.
    EXPECT_EQ(read(100 + 150), StatusCommandFailed);
    EXPECT_EQ(block.Sense[12], 0x21);
    // StartSector counts from 150 sectors before address 0, so 150 is taken off; the read lands 5
    // sectors into the data track and fails with 0x64, the wrong mode for the track.
    EXPECT_EQ(read(disc->Tracks[1].StartSector - 150 + 5), StatusCommandFailed);
    EXPECT_EQ(block.Sense[12], 0x64);
    // The number is how many reads will fail: the first gives sense key 3, a medium error, and the
    // second succeeds.
    state->BadSectors[7] = 1;
    EXPECT_EQ(read(7), StatusCommandFailed);
    EXPECT_EQ(block.Sense[2], 0x03);
    EXPECT_EQ(read(7), StatusOk);
    // Sector 7 has just been read, so the failure comes from the missing disc alone: key 2 is not
    // ready, code 0x3A no medium.
    state->Remove();
    EXPECT_EQ(read(7), StatusCommandFailed);
    EXPECT_EQ(block.Sense[2], 0x02);
    EXPECT_EQ(block.Sense[12], 0x3A);
}

} // namespace
