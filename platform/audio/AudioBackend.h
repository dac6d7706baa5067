// What the device threads get from a sound device: the output ring with play and write cursors, the capture ring
// with capture and read cursors, locking of two parts, play, stop, status and restore, and the enumeration of
// devices with 16-byte ids and a default entry. Backends: PortAudio (real devices), a clocked null device and a
// loopback device whose input is its output after a fixed delay (ClockedAudio.h).
//
// Threads: a device object and its buffers are used by one device thread at a time; backends may run threads of
// their own (the PortAudio callback) that never block on the caller. Enumeration runs on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SxAudio {

// A 16-byte device id; all zero is the default device of its direction.
struct DeviceId {
    uint8_t bytes[16] = {};
    bool operator==(const DeviceId&) const = default;
};

struct DeviceEntry {
    DeviceId id;
    std::string description;
    std::string module;
};

// The 40-byte wave format of the device buffers: two channels, the rate and the bits; 16 bits is PCM (tag 1),
// 24 bits the extensible tag 0xFFFE with 24 valid bits, channel mask 3 and the PCM sub-format, 32 bits IEEE float
// (tag 3).
#pragma pack(push, 1)
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint16_t validBits = 0;
    uint32_t channelMask = 0;
    uint8_t subFormat[16] = {};
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 40);

WaveFormat BuildWaveFormat(int rate, int bits);

enum class LockResult { Ok, Lost, Failed };

// Two parts of a ring locked for writing or reading: the second is empty unless the range wraps.
struct LockedParts {
    uint8_t* first = nullptr;
    int firstBytes = 0;
    uint8_t* second = nullptr;
    int secondBytes = 0;
};

// A looping output ring. The play cursor is the byte the listener hears now, the write cursor the first byte that
// may still be changed without a gap; between them the device has the data already.
class OutputBuffer {
public:
    enum : unsigned { StatusPlaying = 1, StatusLost = 2 };
    virtual ~OutputBuffer() = default;
    virtual int Bytes() const = 0;
    virtual bool GetStatus(unsigned& status) = 0;
    virtual bool GetCurrentPosition(int& play, int& write) = 0;
    virtual LockResult Lock(int offset, int bytes, LockedParts& parts) = 0;
    virtual void Unlock(const LockedParts& parts) = 0;
    // Starts looping playback from the current position.
    virtual bool Play() = 0;
    // Stops; the position stays. A real device fades out what it is sounding instead of cutting it off.
    virtual bool Stop() = 0;
    virtual bool SetCurrentPosition(int offset) = 0;
    // Gets a lost buffer back (its content is lost); false when the device is gone.
    virtual bool Restore() = 0;
};

// A looping capture ring. The capture cursor is where the device writes now, the read cursor the end of what may
// be read; the part before the read cursor holds captured data.
class InputBuffer {
public:
    enum : unsigned { StatusCapturing = 1 };
    virtual ~InputBuffer() = default;
    virtual int Bytes() const = 0;
    virtual bool GetStatus(unsigned& status) = 0;
    virtual bool GetCurrentPosition(int& capture, int& read) = 0;
    virtual LockResult Lock(int offset, int bytes, LockedParts& parts) = 0;
    virtual void Unlock(const LockedParts& parts) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
};

struct OutputCaps {
    bool certified = false;
    bool emulated = false; // a driver that needs long latencies
    int maxRate = 0;
};

// An opened output device; makes the buffers. A refused format gives none and the reason in `error`.
class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual OutputCaps Caps() = 0;
    virtual std::unique_ptr<OutputBuffer> CreateBuffer(const WaveFormat& format, int bytes, std::string& error) = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual OutputCaps Caps() = 0;
    virtual std::unique_ptr<InputBuffer> CreateBuffer(const WaveFormat& format, int bytes, std::string& error) = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual const char* Name() const = 0;
    // The devices of each direction, the default entry (id zero) first.
    virtual std::vector<DeviceEntry> Outputs() = 0;
    virtual std::vector<DeviceEntry> Inputs() = 0;
    // None when the device cannot be opened (gone, busy), with the reason in `error`.
    virtual std::unique_ptr<OutputDevice> OpenOutput(const DeviceId& id, std::string& error) = 0;
    virtual std::unique_ptr<InputDevice> OpenInput(const DeviceId& id, std::string& error) = 0;
    // The id of the real device that the default entry of a direction stands for now; false when there is none.
    virtual bool DefaultDevice(bool output, DeviceId& id) = 0;
    // Looks for devices again (one plugged in since the start). A backend that must restart for it does so only
    // while none of its devices is open; otherwise the lists stay as they were.
    virtual void Rescan() {}
};

// The backend of the program, chosen once: SONATRIX_AUDIO=null or loopback asks for a device without hardware;
// otherwise PortAudio when it finds an output device, else the null device, which is then announced once on the
// standard error stream.
AudioBackend& DefaultAudioBackend();

// Copies two locked parts from or to a flat block.
void CopyToParts(const LockedParts& parts, const uint8_t* from);
void CopyFromParts(const LockedParts& parts, uint8_t* to);
// Fills both locked parts with zero bytes (silence in every sample format the devices use).
void ZeroParts(const LockedParts& parts);

// Splits [offset, offset + bytes) of a ring of `size` bytes into at most two parts of `base`.
bool SplitRing(uint8_t* base, int size, int offset, int bytes, LockedParts& parts);

} // namespace SxAudio
