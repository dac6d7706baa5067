/*
 * Picks the sound backend of the process and holds the helpers that device code shares.
 * DefaultAudioBackend makes the choice on its first call and keeps it. BuildWaveFormat describes
 * the stereo sample layout, and SplitRing turns a range of a ring into the one or two parts that
 * the copy and zero functions then work through in order.
 */
#include "platform/audio/AudioBackend.h"

#include "platform/audio/ClockedAudio.h"
#include "platform/audio/PortAudioBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace SxAudio {

namespace {

// The PCM sub-format of the extensible format: {00000001-0000-0010-8000-00AA00389B71}.
constexpr uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr int64_t kLoopbackDelayNs = 100000000; // 100 ms

std::unique_ptr<AudioBackend> ChooseBackend()
{
    const char* asked = std::getenv("SONATRIX_AUDIO");
    // getenv gives null for an unset variable, which a string_view must not be built from.
    const std::string_view wish = asked ? asked : "";
    if (wish == "null" || wish == "loopback") {
        ClockedOptions options;
        options.loopback = wish == "loopback";
        options.delayNs = options.loopback ? kLoopbackDelayNs : 0;
        return std::make_unique<ClockedBackend>(SteadyClock(), options);
    }
    auto real = MakePortAudioBackend();
    // The list starts with the default entry, so only a second entry shows that a real device
    // exists.
    if (real && real->Outputs().size() > 1)
        return real;
    std::fputs("Sonatrix: no sound device found; playback goes to the silent null device.\n", stderr);
    return std::make_unique<ClockedBackend>(SteadyClock(), ClockedOptions{});
}

} // namespace

// For 48000 and 24 bits a frame takes 2 * 24 / 8 = 6 bytes and a second 288000.
WaveFormat BuildWaveFormat(int rate, int bits)
{
    WaveFormat format;
    format.channels = 2;
    format.samplesPerSec = static_cast<uint32_t>(rate);
    format.bitsPerSample = static_cast<uint16_t>(bits);
    format.blockAlign = static_cast<uint16_t>(2 * bits / 8);
    format.avgBytesPerSec = format.blockAlign * static_cast<uint32_t>(rate);
    if (bits == 24) {
        format.formatTag = 0xFFFE;
        // The bytes of the fields after extraSize: 2 for validBits, 4 for the mask and 16 for the
        // sub-format.
        format.extraSize = 22;
        format.validBits = 24;
        format.channelMask = 3;
        std::memcpy(format.subFormat, kSubFormatPcm, sizeof kSubFormatPcm);
    } else {
        format.formatTag = bits == 32 ? 3 : 1;
    }
    return format;
}

AudioBackend& DefaultAudioBackend()
{
    // A local static is initialised once even when several threads make the first call together.
    static const std::unique_ptr<AudioBackend> backend = ChooseBackend();
    return *backend;
}

// In a ring of 1000 bytes, 300 bytes from offset 900 become 100 at the offset and 200 at the base.
// An offset equal to the size is refused, and a refused range leaves both parts empty.
bool SplitRing(uint8_t* base, int size, int offset, int bytes, LockedParts& parts)
{
    parts = {};
    if (offset < 0 || offset >= size || bytes < 0 || bytes > size)
        return false;
    parts.first = base + offset;
    parts.firstBytes = std::min(bytes, size - offset);
    if (parts.firstBytes < bytes) {
        parts.second = base;
        parts.secondBytes = bytes - parts.firstBytes;
    }
    return true;
}

void CopyToParts(const LockedParts& parts, const uint8_t* from)
{
    std::memcpy(parts.first, from, static_cast<size_t>(parts.firstBytes));
    // Without a wrap the second pointer is null, so it is used only when it has bytes. The flat
    // block must hold the bytes of both parts.
    if (parts.secondBytes > 0)
        std::memcpy(parts.second, from + parts.firstBytes, static_cast<size_t>(parts.secondBytes));
}

void CopyFromParts(const LockedParts& parts, uint8_t* to)
{
    std::memcpy(to, parts.first, static_cast<size_t>(parts.firstBytes));
    if (parts.secondBytes > 0)
        std::memcpy(to + parts.firstBytes, parts.second, static_cast<size_t>(parts.secondBytes));
}

void ZeroParts(const LockedParts& parts)
{
    std::memset(parts.first, 0, static_cast<size_t>(parts.firstBytes));
    if (parts.secondBytes > 0)
        std::memset(parts.second, 0, static_cast<size_t>(parts.secondBytes));
}

} // namespace SxAudio
