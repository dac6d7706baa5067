/*
 * Builds the numbered list of sound devices for one direction, and matches and probes its entries.
 * Construction rescans the backend, adds an entry per device and then folds the system's default
 * device into the alias entry, so positions and names are settled once the constructor returns.
 * MatchDeviceEntry turns a description into a position in such a list, and the caps functions open
 * a device to ask what it supports.
 */
#include "playback/DeviceList.h"

#include <string>

namespace {

SxAudio::DeviceId IdOf(const DeviceInfo& device)
{
    const auto* os = dynamic_cast<const OSDeviceInfo*>(&device);
    return os ? os->id : SxAudio::DeviceId{};
}

} // namespace

DeviceList::DeviceList(SxAudio::AudioBackend& backend, bool output)
{
    backend.Rescan();
    for (const SxAudio::DeviceEntry& entry : output ? backend.Outputs() : backend.Inputs())
        EnumerateDevice(entry);
    ResolveDefaultDevice(backend, output);
}

DeviceList::~DeviceList()
{
    while (!items_.empty())
        items_.pop_back();
}

const OSDeviceInfo* DeviceList::Item(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void DeviceList::EnumerateDevice(const SxAudio::DeviceEntry& entry)
{
    auto info = std::make_unique<OSDeviceInfo>();
    // The entry without an id of its own is the default alias; it learns its description afterwards.
    info->id = entry.id;
    if (!(entry.id == SxAudio::DeviceId{}))
        info->description = entry.description;
    info->name = std::to_string(items_.size() + 1) + ". " + entry.description;
    info->module = entry.module;
    items_.push_back(std::move(info));
}

void DeviceList::ResolveDefaultDevice(SxAudio::AudioBackend& backend, bool output)
{
    if (items_.size() < 2)
        return;
    SxAudio::DeviceId real;
    if (!backend.DefaultDevice(output, real))
        return;
    // 0 also means not found. With the alias at 0 and the default device at 2, r is 0 and s is 2;
    // a default device that is not listed leaves both at 0 and the list unchanged.
    size_t r = 0;
    size_t s = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->id == SxAudio::DeviceId{} && r == 0)
            r = i;
        if (items_[i]->id == real && s == 0)
            s = i;
    }
    if (r == s)
        return;
    // The default entry stands for that device: it takes its description and driver, and the device's own entry
    // leaves the list, so that every device is offered once. The entry that follows the system's default comes
    // first, so an empty choice still means the default.
    items_[r]->description = items_[s]->description;
    items_[r]->module = items_[s]->module;
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(s));
    for (size_t i = 0; i < items_.size(); ++i) {
        std::string& name = items_[i]->name;
        // With index 2 erased, "4. Speakers" becomes "3. Speakers". The first ". " is the one
        // after the number, so the same characters inside a description survive.
        name = std::to_string(i + 1) + name.substr(name.find(". "));
    }
}

DeviceListPlayback::DeviceListPlayback(SxAudio::AudioBackend& backend) : DeviceList(backend, true) {}

DeviceListRecord::DeviceListRecord(SxAudio::AudioBackend& backend) : DeviceList(backend, false) {}

int MatchDeviceEntry(const DeviceList& list, const std::string& wanted)
{
    if (list.Count() == 0)
        return -1;
    if (wanted.empty())
        return 0;
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Item(i)->description == wanted)
            return i;
    }
    // A separate pass, so an exact match further down wins over a loose one. "1- USB Audio" and
    // "2- USB Audio" agree from index 3. The length tests keep two short names from matching on an
    // empty rest.
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& d = list.Item(i)->description;
        if (d.size() > 3 && wanted.size() > 3 && d.compare(3, std::string::npos, wanted, 3, std::string::npos) == 0)
            return i;
    }
    return -1;
}

int PlaybackDeviceCaps(SxAudio::AudioBackend& backend, const DeviceInfo& device, bool& certified, bool& emulated)
{
    std::string error;
    const auto output = backend.OpenOutput(IdOf(device), error);
    // The flags stay untouched on this path, so the caller has to initialise them.
    if (!output)
        return 0;
    const SxAudio::OutputCaps caps = output->Caps();
    certified = caps.certified;
    emulated = caps.emulated;
    return caps.maxRate;
}

int CaptureDeviceCaps(SxAudio::AudioBackend& backend, const DeviceInfo& device, bool& certified, bool& emulated)
{
    std::string error;
    const auto input = backend.OpenInput(IdOf(device), error);
    if (!input)
        return 0;
    const SxAudio::OutputCaps caps = input->Caps();
    certified = caps.certified;
    emulated = caps.emulated;
    int mask = 0;
    int bit = 0;
    for (int rate : kProbeRates) {
        for (int bits : kProbeBits) {
            if (CaptureFormatSupported(*input, rate, bits))
                mask |= 1 << bit;
            // Advances for unsupported combinations too, which keeps positions fixed: 48000 at 24
            // bits is bit 1 x 3 + 1 = 4, mask value 16.
            ++bit;
        }
    }
    return mask;
}

bool CaptureFormatSupported(SxAudio::InputDevice& device, int rate, int bits)
{
    std::string error;
    const auto buffer = device.CreateBuffer(SxAudio::BuildWaveFormat(rate, bits), 8192, error);
    // Creating the buffer is itself the test. An emulated device fails for every format, so its
    // mask is 0 even though it opened.
    return buffer != nullptr && !device.Caps().emulated;
}
