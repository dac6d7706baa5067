// What every CD drive transport shares: the status codes of the whole CD layer with their texts, the command block
// the drive command layer builds once for any transport, the abstract transport, and the installed factory that
// makes a transport of a kind (the SG_IO one by default, a simulated drive in tests).
//
// The transports run on whichever thread drives the CD reader; one transport object serves one thread at a time.
// The texts and the factory hook are safe from any thread once installed at start-up.
#pragma once

#include <cstdint>
#include <memory>

namespace Scsi {

// The status codes of the CD layer (0 success). Transports, the drive command layer and the reader window all
// report in these codes.
enum StatusCode : int {
    StatusOk = 0,
    StatusNoAspiModule = 1,
    StatusAspiDamaged = 2,
    StatusNoAdapter = 3,
    StatusNoAspi = 4,
    StatusNoPassThrough = 5,
    StatusCannotOpen = 6,
    StatusNoDrive = 7,
    StatusInsertDisc = 8,
    StatusNoTracks = 9,
    StatusNoAudioTracks = 10,
    StatusReadFailures = 11,
    StatusCommandFailed = 12,
    StatusInvalidDevice = 13,
    StatusNotInitialised = 14,
    StatusOutOfRange = 15,
    StatusNoMemory = 16,
};
constexpr int StatusCount = 17;

// The text of a CD status code (UTF-8); a code outside the table gives the text of 12.
const char* StatusText(int code) noexcept;

// Thrown by transport constructors (and only there); operations return their codes.
struct Status {
    int code;
};

// The disc's geometry: a sector holds 588 stereo frames of 16-bit samples (2352 bytes), 75 sectors a second. Sector
// numbers count from MSF 00:00:00; sector 150 (00:02:00) is the one a READ CD reaches at address 0.
constexpr int SectorBytes = 2352;
constexpr int SectorFrames = 588;
constexpr int LeadInSectors = 150;

// ---- the command block ----

// Command codes, flags and completion states of a command block.
constexpr uint8_t CommandExecute = 2;
constexpr uint8_t FlagDataIn = 0x08;
constexpr uint8_t FlagDataOut = 0x10;
constexpr uint8_t BlockPending = 0; // still pending after the time-out
constexpr uint8_t BlockDone = 1;
constexpr uint8_t BlockFailed = 4;
constexpr int SenseBytes = 14;

// One SCSI command with its data buffer and the drive's answer. The buffer belongs to the caller.
struct CommandBlock {
    uint8_t Command = CommandExecute;
    uint8_t Status = BlockPending;
    uint8_t Adapter = 0;
    uint8_t Flags = 0;
    uint8_t Target = 0;
    uint8_t Lun = 0;
    uint32_t BufferLength = 0;
    uint8_t* Buffer = nullptr;
    uint8_t SenseLength = 0;
    uint8_t CdbLength = 0;
    uint8_t TargetStatus = 0; // the SCSI status byte the drive answered (2 = check condition)
    uint8_t Cdb[16] = {};
    uint8_t Sense[SenseBytes + 2] = {};
    // The bytes the drive actually delivered into the buffer (at most BufferLength). A reply is never read
    // past this count, however much its own length fields claim.
    uint32_t Transferred = 0;
};

// Zeroes the whole block and the buffer, then sets an execute command with data in (or out; no direction
// without buffer and length), adapter, target and LUN 0, the buffer and a 14-byte sense area. The caller then
// sets the CDB length and bytes.
void InitCommandBlock(CommandBlock& block, uint32_t length, uint8_t* buffer, bool dataIn);

// ---- the transport ----

// Carries a command to one of the drives it found.
class InterfaceObject {
public:
    virtual ~InterfaceObject() = default;
    // Finds the CD drives once (the list is kept for the object's life) and answers their count.
    virtual int ScanDevices() = 0;
    // Makes a listed drive the target of later commands: 0, 13 for an index past the list, 6 when the drive
    // cannot be opened.
    virtual int SelectDevice(unsigned index) = 0;
    // Sends the command to the selected drive and waits for it: 0 with the block's status 1, 12 with status 4
    // when the drive refused or failed it, 13 when no drive is selected.
    virtual int Execute(CommandBlock& block) = 0;

    int retries = 2;
};

// The transport kinds a user chooses between. The first names a layer this platform does not have.
enum InterfaceKind : int {
    KindAspi = 1,
    KindPassThrough = 2,
};

// Makes the transport of a kind; throws Status when it cannot exist on this system.
class TransportFactory {
public:
    virtual ~TransportFactory() = default;
    virtual std::unique_ptr<InterfaceObject> Create(int kind) = 0;
};

// Installs a factory (null restores the system's: kind 2 is the SG_IO transport, kind 1 throws 4) and answers
// the one installed before. The caller keeps ownership and uninstalls it before destroying it.
TransportFactory* SetTransportFactory(TransportFactory* factory);
// A transport of the kind from the installed factory; throws Status (15 for an unknown kind).
std::unique_ptr<InterfaceObject> CreateTransport(int kind);

} // namespace Scsi
