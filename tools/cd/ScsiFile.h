// The audio CD reader: one transport (chosen by kind), the drive commands the reader window and the track saving
// need (names, disc test, eject and load, the table of contents with the disc id, the end of the first session,
// speeds), and the audio of a time range streamed as float frames. Reads are made in blocks of N sectors; with an
// overlap of V sectors each block re-reads the last V sectors of the one before and is placed where its start
// matches them, so that a drive landing a few frames off between reads leaves no gap and no repeated frame.
//
// Every operation answers a CD status code (Scsi::StatusCode; 0 success, 14 without a transport). Drive replies are
// never trusted: every count is bounded by the bytes the drive delivered. No Qt; one thread at a time (the reader
// window's, or the thread it polls the drive from).
#pragma once

#include "platform/scsi/Scsi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Scsi {

// Receives the entries of a table of contents, the lead-out (track number 0xAA) last.
class TrackList {
public:
    virtual ~TrackList() = default;
    virtual void Add(int control, int track, double start) = 0;
};

// The CD database's disc id: the digit sums of each track's start in whole seconds (lead-in counted) summed
// modulo 255 in the top byte, the playing time from the first track to the lead-out in seconds, and the track
// count in the low byte.
uint32_t DiscId(const std::vector<int>& trackSeconds, int leadOutSeconds);

class ScsiFile {
public:
    // One block of read audio: its bytes, and the frames (counted from MSF 00:00:00) it holds, end exclusive.
    struct Buffer {
        std::vector<uint8_t> data;
        int64_t first = 0;
        int64_t end = 0;
    };

    ScsiFile();
    ~ScsiFile();
    ScsiFile(const ScsiFile&) = delete;
    ScsiFile& operator=(const ScsiFile&) = delete;

    // Replaces the transport by one of the kind (1 ASPI, 2 pass-through); the code a failed construction gave.
    int SetInterface(int kind);
    // Whether a transport of the kind can be made: 0, or the code that prevents it.
    static int TestInterface(int kind);
    bool HasInterface() const { return transport_ != nullptr; }
    // The number of drives the transport lists (0 without one).
    int ScanDevices();

    int SelectDevice(unsigned index);
    // Selects the drive and names it from INQUIRY: vendor, product and revision, 28 characters as the drive
    // gave them (a NUL ends the name early).
    int GetDeviceName(unsigned index, std::string& name);
    // 8 when the command fails or no medium is present.
    int TestUnitReady();
    // Closes the tray when no disc is ready, else ejects.
    int EjectOrLoad();
    // Reads the table of contents into `tracks` (entries of tracks 1..99, then the lead-out) and the disc id.
    // 9 for a table that is empty or inconsistent with itself or with the bytes delivered, 12 when the drive fails.
    int ReadToc(TrackList& tracks, uint32_t* discId = nullptr);
    // For a disc of more than one session: lowers `limit` to the first session's lead-out when that lies after
    // `after` and before `limit`. 0 when nothing needed changing as well.
    int FindSessionEnd(double after, double& limit);
    // The maximum read speed in kB/s from the capabilities page; 0 when unknown.
    int GetMaxSpeed();
    int SetSpeed(int kilobytesPerSecond);
    // The user chooses 6 to 27 sectors; 1 to 75 are taken (15 otherwise). More sectors than before grow both
    // blocks, once (16 when that fails).
    int SetSectorsPerRead(int sectors);
    // 15 unless 0 <= V < N.
    int SetOverlap(int sectors);
    void SetSwap(bool swap) { swap_ = swap; }
    int SectorsPerRead() const { return sectors_; }
    int Overlap() const { return overlap_; }
    // Starts streaming the range (seconds from MSF 00:00:00).
    int SetRange(double start, double end);
    int ReadSectors(int64_t sector, int count, uint8_t* buffer);
    // Delivers `frames` stereo frames from the position on and advances it by what was delivered (also when a
    // status ends the call early: Position() tells how far it got). 11 when an overlapped read found no match in
    // five attempts (its data is then taken as read, unshifted).
    int Read(float* out, int frames);
    int64_t Position() const { return position_; }

    // The pause between two tries of the first overlapped read after a range starts, while the drive spins up.
    int spinUpMilliseconds = 1400;

private:
    int Run(CommandBlock& block);
    int FillBlock();
    int FillFirst(int64_t end, int64_t sector, int count);
    int FillOverlapped(int64_t end, int64_t sector, int count);
    int ReadWithTries(int64_t sector, int count, uint8_t* buffer);
    bool FindShift(const uint8_t* fresh, int64_t nominal, int& shiftFrames) const;

    std::unique_ptr<InterfaceObject> transport_;
    int sectors_ = 0;
    int overlap_ = 0;
    Buffer blocks_[2];
    int current_ = 0;
    size_t capacity_ = 0;
    bool swap_ = false;
    bool spinUp_ = false;
    int64_t position_ = 0;
    int64_t startSector_ = -1;
    int64_t endSector_ = -1;
};

} // namespace Scsi
