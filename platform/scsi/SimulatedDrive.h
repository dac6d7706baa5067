// A CD drive for tests and benchmarks: it answers the command blocks of the CD reader from a disc image, checking
// every CDB byte as a drive checks it, and can be told to fail sectors, to land each read a few frames off, or to
// answer a command with whatever a test wants (short, inconsistent or sense-only replies).
//
// The drive's state is shared between the test and the transports made from it, under one lock: a test may
// change the disc while another thread polls the drive.
#pragma once

#include "platform/scsi/Scsi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace Scsi {

// A disc: its table of contents and the audio of its first session.
struct SimulatedDisc {
    struct Track {
        int Number = 1;
        uint8_t Control = 0; // 0x04: data
        int64_t StartSector = LeadInSectors;
        int Session = 1;
    };
    std::vector<Track> Tracks;
    int64_t LeadOutSector = LeadInSectors;    // of the last session: the plain table's lead-out
    int64_t SessionEndSector = LeadInSectors; // the first session's lead-out
    // 16-bit little-endian stereo samples from sector 150 to the first session's lead-out.
    std::vector<uint8_t> Audio;

    int64_t AudioFrames() const { return static_cast<int64_t>(Audio.size() / 4); }
};

// The sample on one side (0 left, 1 right) of a frame of a generated disc, counted from MSF 00:00:00: a hash, so
// that no stretch of it repeats and every shift between two reads is found in one place only.
int16_t DiscSample(int64_t frame, int side);

// Audio tracks of the given lengths in sectors, one after the other from 00:02:00, filled with DiscSample; with
// `dataSession` a data track of 3000 sectors follows in a second session.
SimulatedDisc MakeDisc(const std::vector<int>& trackSectors, bool dataSession);

// A disc from 16-bit little-endian stereo audio (starting at 00:02:00) cut into tracks at the given sectors (the
// first is 150); the audio is padded with silence to whole sectors.
SimulatedDisc DiscFromAudio(std::vector<uint8_t> audio, const std::vector<int64_t>& trackStarts, bool dataSession);

// How a read lands: `Every` read starts up to Jitter frames before or after its address; with `Rereads` only a
// read that starts before the end of the read before it does (a drive re-reading what it just streamed), and a
// read after a SET CD SPEED or a new disc is exact: the first read of each range that follows one is exact.
enum class JitterMode { Every, Rereads };

struct SimulatedDriveState {
    std::mutex Lock;

    // ---- what the test sets ----
    std::shared_ptr<const SimulatedDisc> Disc; // null: no disc in the drive
    int DriveCount = 1;
    bool OpenFails = false;                            // selecting a drive gives 6
    std::string Name = "SONATRIXSIMULATED CD-ROM1.00"; // vendor 8, product 16, revision 4
    uint16_t MaxSpeed = 7056;                          // kB/s; 0 answers MODE SENSE with a failure
    int Jitter = 0;
    JitterMode Jitters = JitterMode::Every;
    uint32_t Seed = 1;
    // Addresses that fail: the count of failures before the sector reads (-1 always).
    std::map<int64_t, int> BadSectors;
    // Answers a command in the drive's place when it returns true (it sets the block's status, sense and
    // transferred count itself); the drive's own answer otherwise.
    std::function<bool(CommandBlock&)> Reply;

    // ---- what the drive saw ----
    std::vector<std::vector<uint8_t>> Commands; // each CDB as sent, CdbLength bytes
    std::vector<int> ReadJitters;               // the shift of each READ CD, in frames
    int Speed = -1;                             // the last SET CD SPEED value
    bool TrayOpen = false;
    std::shared_ptr<const SimulatedDisc> Ejected; // the disc in the open tray

    // Changes under the lock.
    void Insert(std::shared_ptr<const SimulatedDisc> disc);
    void Remove();
    int ReadCount();

    // The drive's generator of jitter, reset by Insert.
    std::mt19937 Random{1};
    int64_t LastReadEnd = -1;
};

// The transport over one shared drive state (each listed drive is the same drive).
class SimulatedDrive : public InterfaceObject {
public:
    explicit SimulatedDrive(std::shared_ptr<SimulatedDriveState> state);

    int ScanDevices() override;
    int SelectDevice(unsigned index) override;
    int Execute(CommandBlock& block) override;

private:
    std::shared_ptr<SimulatedDriveState> state_;
    int count_ = 0;
    int selected_ = -1;
};

// Installs itself as the transport factory for its lifetime: kind 2 makes a SimulatedDrive over the state, kind 1
// throws AspiStatus when that is not 0.
class SimulatedDrives : public TransportFactory {
public:
    SimulatedDrives();
    ~SimulatedDrives() override;
    SimulatedDrives(const SimulatedDrives&) = delete;
    SimulatedDrives& operator=(const SimulatedDrives&) = delete;

    std::unique_ptr<InterfaceObject> Create(int kind) override;

    std::shared_ptr<SimulatedDriveState> State = std::make_shared<SimulatedDriveState>();
    int AspiStatus = StatusNoAspi;

private:
    TransportFactory* previous_;
};

} // namespace Scsi
