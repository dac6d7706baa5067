// Streams on several threads at once, from a cold start: the tag table and the standard formats are built once
// whichever thread asks first, and streams of their own do not disturb each other.
#include "platform/codecs/Acm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace SxAcm;

namespace {

// Offers the input in slices of up to 4096 bytes and moves on by what the codec reports as used,
// so bytes it leaves are offered again at the front of the next slice. A failing call returns an
// empty vector, which the size check in the test catches.
std::vector<uint8_t> Convert(Stream* stream, const std::vector<uint8_t>& input)
{
    std::vector<uint8_t> output, room(8192);
    size_t at = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        StreamHeader h;
        h.source = const_cast<uint8_t*>(input.data()) + at;
        h.sourceLength = static_cast<uint32_t>(std::min<size_t>(input.size() - at, 4096));
        h.destination = room.data();
        h.destinationLength = static_cast<uint32_t>(room.size());
        // True once the slice reaches the last input byte: 10000 bytes go as 4096, 4096 and 1808
        // if all is used, and the third is the first end conversion. More follow until one neither
        // reads nor writes.
        const bool end = at + h.sourceLength == input.size();
        if (StreamPrepareHeader(stream, &h, 0) != kOk ||
            StreamConvert(stream, &h, end ? kConvertEnd : kConvertBlockAlign) != kOk)
            return {};
        StreamUnprepareHeader(stream, &h, 0);
        output.insert(output.end(), room.begin(), room.begin() + h.destinationLengthUsed);
        at += h.sourceLengthUsed;
        if (end && h.sourceLengthUsed == 0 && h.destinationLengthUsed == 0)
            break;
    }
    return output;
}

// Encodes a tone of its own into the first IMA ADPCM format and decodes it again.
std::vector<uint8_t> RoundTrip(int seed)
{
    std::vector<uint8_t> buffer(MaxFormatSize());
    FormatDetails details;
    details.formatTag = 0x11;
    details.format = reinterpret_cast<WaveFormatEx*>(buffer.data());
    details.formatSize = static_cast<uint32_t>(buffer.size());
    bool found = false;
    // The callback sets found and returns false, which stops at the first format and leaves it in
    // buffer; packed points there, so buffer must outlive both streams.
    FormatEnum(
        nullptr, details, [&](const FormatDetails&) { return !(found = true); }, kEnumFormatTag);
    if (!found)
        return {};
    const WaveFormatEx* packed = details.format;
    WaveFormatEx pcm{};
    pcm.formatTag = kTagFloat;
    pcm.channels = packed->channels;
    pcm.samplesPerSec = packed->samplesPerSec;
    pcm.bitsPerSample = 32;
    pcm.blockAlign = static_cast<uint16_t>(4 * pcm.channels);
    pcm.avgBytesPerSec = pcm.blockAlign * pcm.samplesPerSec;

    std::vector<float> tone(20000 * pcm.channels);
    // Without the + 1, seed 0 would give silence; a tone for each seed lets a mix-up between
    // streams show.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.4 * std::sin(0.01 * (seed + 1) * static_cast<double>(i)));
    std::vector<uint8_t> input(tone.size() * 4);
    std::memcpy(input.data(), tone.data(), input.size());

    Stream* encoder = nullptr;
    Stream* decoder = nullptr;
    if (StreamOpen(&encoder, nullptr, &pcm, packed, 0) != kOk)
        return {};
    const std::vector<uint8_t> packedData = Convert(encoder, input);
    StreamClose(encoder, 0);
    if (StreamOpen(&decoder, nullptr, packed, &pcm, 0) != kOk)
        return {};
    std::vector<uint8_t> decoded = Convert(decoder, packedData);
    StreamClose(decoder, 0);
    return decoded;
}

} // namespace

TEST(AcmConcurrent, StreamsOnSeveralThreadsMatchTheirSingleThreadedResults)
{
    constexpr int Threads = 4;
    // Sized before the threads start, so each writes an element of its own and no lock is needed.
    std::vector<std::vector<uint8_t>> results(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&results, t] { results[t] = RoundTrip(t); });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t) {
        // Two empty results would compare equal, so the length is checked first: 20000 frames of
        // 4-byte floats in at least one channel.
        ASSERT_GE(results[t].size(), 20000u * 4) << t;
        // The single-threaded run comes after the threads, as running it first would end the cold
        // start.
        EXPECT_EQ(results[t], RoundTrip(t)) << t;
    }
}
