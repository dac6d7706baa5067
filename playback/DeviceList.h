// The sound devices of each direction as the control window offers them: a list of entries whose first is the alias
// of the system's default device (the backend's zero id), named "1. " and so on with each entry's place in its
// list. The default entry shows the description of the real device it stands for, whose own entry it replaces, so
// each device is listed once. Building a list asks the backend to look for devices again (PortAudio restarts for it
// only while no device is open). Also the capability probes of the device diagnostics report.
//
// Threads: main thread.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "playback/Device.h"

#include <memory>
#include <string>
#include <vector>

class DeviceList {
public:
    virtual ~DeviceList();
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Null outside the list.
    const OSDeviceInfo* Item(int index) const;

protected:
    DeviceList(SxAudio::AudioBackend& backend, bool output);

private:
    void EnumerateDevice(const SxAudio::DeviceEntry& entry);
    // The default entry takes the description and driver of the device that is the default now (with two entries
    // or more) and stands for it in the list.
    void ResolveDefaultDevice(SxAudio::AudioBackend& backend, bool output);

    std::vector<std::unique_ptr<OSDeviceInfo>> items_;
};

class DeviceListPlayback : public DeviceList {
public:
    explicit DeviceListPlayback(SxAudio::AudioBackend& backend = SxAudio::DefaultAudioBackend());
};

class DeviceListRecord : public DeviceList {
public:
    explicit DeviceListRecord(SxAudio::AudioBackend& backend = SxAudio::DefaultAudioBackend());
};

// The entry that a description names: the first entry for an empty name; else the first entry of exactly that
// description; else the first whose description and the name, both longer than three characters, agree from their
// fourth character on (names that differ only in the number in front); -1 when none does.
int MatchDeviceEntry(const DeviceList& list, const std::string& wanted);

// The rates and bit depths the capture probe tries, in the order of the bits of its mask: bit
// (rate index x 3 + bits index).
inline constexpr int kProbeRates[] = {44100, 48000, 88200, 96000, 192000};
inline constexpr int kProbeBits[] = {16, 24, 32};

// Opens the device: its highest rate, with the certified and emulated flags; 0 when it cannot be opened.
int PlaybackDeviceCaps(SxAudio::AudioBackend& backend, const DeviceInfo& device, bool& certified, bool& emulated);
// Opens the device: the mask of the supported rates and bit depths, with the flags; 0 when it cannot be opened.
int CaptureDeviceCaps(SxAudio::AudioBackend& backend, const DeviceInfo& device, bool& certified, bool& emulated);
// A capture buffer of 8192 bytes of the two-channel format can be made, and the device is not only emulated.
bool CaptureFormatSupported(SxAudio::InputDevice& device, int rate, int bits);
