// The codec manager against real files: fixtures are made by the ffmpeg program, our decoding is compared with its
// own, and what we encode must read back through it.
#include "platform/codecs/Acm.h"
#include "platform/system/ByteOrder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace SxAcm;

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The ASSERT leaves only this helper: the caller goes on after a failed command, with a file that
// may be missing. An ffmpeg without a needed encoder therefore fails the test and does not skip
// it.
void Ffmpeg(const std::string& args)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The "fmt " block and the "data" bytes of a WAVE file.
struct WaveParts {
    std::vector<uint8_t> block;
    std::vector<uint8_t> data;
    // Points into block, so it holds only while this object lives and block is not changed.
    // SplitWave makes the block at least as long as the structure when it finds a "fmt " chunk.
    const WaveFormatEx* format() const { return reinterpret_cast<const WaveFormatEx*>(block.data()); }
};

// Walks the chunks from offset 12, behind "RIFF", the size and "WAVE", and passes over those it
// does not know. A chunk that claims more than the file holds is cut at the end of the file.
WaveParts SplitWave(const std::vector<uint8_t>& file)
{
    WaveParts parts;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t size = SxSys::GetLe32(&file[at + 4]);
        const size_t body = at + 8;
        const size_t end = std::min(file.size(), body + size);
        if (std::memcmp(&file[at], "fmt ", 4) == 0) {
            parts.block.assign(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(end));
            // A shorter format block is filled up with zeros, so that reading it as a WaveFormatEx
            // stays inside the vector.
            parts.block.resize(std::max<size_t>(parts.block.size(), sizeof(WaveFormatEx)), 0);
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            parts.data.assign(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(end));
        }
        // Chunks start at even offsets, and the padding byte is not part of the size: a chunk of 5
        // bytes at 12 has its body at 20 and the next chunk at 26.
        at = body + size + (size & 1);
    }
    return parts;
}

// Writes the format block as given, extra bytes included, since a reader needs them to decode the
// data. The RIFF size is written as 0 first and set when the length is known.
std::vector<uint8_t> MakeWave(const std::vector<uint8_t>& block, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        file.insert(file.end(), b, b + n);
    };
    auto put32 = [&](uint32_t v) { put(&v, 4); };
    put("RIFF", 4);
    put32(0);
    put("WAVE", 4);
    put("fmt ", 4);
    put32(static_cast<uint32_t>(block.size()));
    put(block.data(), block.size());
    put("data", 4);
    put32(static_cast<uint32_t>(data.size()));
    put(data.data(), data.size());
    // The padding byte counts in the RIFF size but not in the data size: a 20-byte block and 5
    // data bytes make a file of 54 bytes, with 46 as the RIFF size and 5 as the data size.
    if (data.size() & 1)
        file.push_back(0);
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(&file[4], &riff, 4);
    return file;
}

// Builds the uncompressed partner of a packed format. Channels and rate are taken over because the
// manager refuses to convert either. 16-bit stereo at 44100 Hz gets a blockAlign of 4 and 176400
// bytes per second.
WaveFormatEx PcmSide(const WaveFormatEx* packed, bool useFloat)
{
    WaveFormatEx pcm{};
    pcm.formatTag = useFloat ? kTagFloat : kTagPcm;
    pcm.channels = packed->channels;
    pcm.samplesPerSec = packed->samplesPerSec;
    pcm.bitsPerSample = useFloat ? 32 : 16;
    pcm.blockAlign = static_cast<uint16_t>(pcm.channels * pcm.bitsPerSample / 8);
    pcm.avgBytesPerSec = pcm.blockAlign * pcm.samplesPerSec;
    return pcm;
}

// Runs `input` through an open stream the way a caller with fixed buffers does: source chunks of `chunk` bytes,
// a destination of `room` bytes, block-align conversions and then end conversions until nothing more comes.
std::vector<uint8_t> Pump(Stream* stream, const std::vector<uint8_t>& input, uint32_t chunk, uint32_t room)
{
    std::vector<uint8_t> output;
    std::vector<uint8_t> source(chunk), destination(room);
    size_t at = 0;
    size_t held = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        // Tops up the source behind the bytes the last call left. With a chunk of 4096 of which
        // 3584 were used, 512 stay at the front and up to 3584 new ones follow.
        const size_t add = std::min<size_t>(chunk - held, input.size() - at);
        std::memcpy(source.data() + held, input.data() + at, add);
        at += add;
        held += add;
        // Says that the last input byte is in the source buffer, not that it has been converted;
        // the calls from here on are end conversions and may be many when the destination is
        // small.
        const bool end = at == input.size();
        StreamHeader h;
        h.source = source.data();
        h.sourceLength = static_cast<uint32_t>(held);
        h.destination = destination.data();
        h.destinationLength = room;
        // These are EXPECTs because gtest's ASSERT macros cannot be used in a function that
        // returns a value; the loop goes on after a failure.
        EXPECT_EQ(StreamPrepareHeader(stream, &h, 0), kOk);
        EXPECT_EQ(StreamConvert(stream, &h, end ? kConvertEnd : kConvertBlockAlign), kOk);
        EXPECT_TRUE(h.status & kHeaderDone);
        EXPECT_EQ(StreamUnprepareHeader(stream, &h, 0), kOk);
        EXPECT_LE(h.sourceLengthUsed, held);
        EXPECT_LE(h.destinationLengthUsed, room);
        output.insert(output.end(), destination.begin(), destination.begin() + h.destinationLengthUsed);
        // The ranges may overlap, hence memmove. What the codec did not take must come first in
        // the next call, or the stream would lose its block boundaries.
        std::memmove(source.data(), source.data() + h.sourceLengthUsed, held - h.sourceLengthUsed);
        held -= h.sourceLengthUsed;
        // One call that neither reads nor writes marks the end. No input left is not enough, as
        // the stream may still hold decoded samples that did not fit into the destination.
        if (end && h.sourceLengthUsed == 0 && h.destinationLengthUsed == 0)
            return output;
    }
    // Reached only after a million calls, so a stream that keeps reporting progress fails the test
    // and does not hang it.
    ADD_FAILURE() << "the stream never ended";
    return output;
}

// Opens a decoder for the file's own format block and pumps the data through it. If the open fails
// the result is empty, so callers compare the size before they index.
std::vector<uint8_t> Decode(const WaveParts& wave, bool useFloat, uint32_t chunk = 4096, uint32_t room = 3000)
{
    const WaveFormatEx pcm = PcmSide(wave.format(), useFloat);
    Stream* stream = nullptr;
    EXPECT_EQ(StreamOpen(&stream, nullptr, wave.format(), &pcm, kOpenNonRealtime), kOk);
    if (!stream)
        return {};
    std::vector<uint8_t> out = Pump(stream, wave.data, chunk, room);
    EXPECT_EQ(StreamClose(stream, 0), kOk);
    return out;
}

std::vector<int16_t> AsShorts(const std::vector<uint8_t>& bytes)
{
    // Copied, not cast, so the bytes need no alignment for samples; an odd byte at the end is
    // dropped.
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

std::vector<float> AsFloats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

// ffmpeg's own decoding of a file to 16-bit samples.
std::vector<int16_t> ReferenceDecode(const std::string& path)
{
    const std::string raw = path + ".raw";
    // Raw output has no header, so the whole file can be read as samples.
    Ffmpeg("-i " + path + " -f s16le -c:a pcm_s16le " + raw);
    return AsShorts(ReadAll(raw));
}

struct DecodeCase {
    const char* name;
    const char* encode; // ffmpeg arguments that make the fixture
    // Compared with the format tag ffmpeg wrote before anything is decoded, so that a fixture in
    // another format is not taken for a decoder error.
    uint16_t tag;
    // 0 asks for the very same samples.
    int tolerance; // largest sample difference from ffmpeg's decoding
};

class AcmDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Decodes one fixture twice, to 16-bit and to float samples, with different buffer sizes, and
// holds both against ffmpeg's decoding. Lengths must match too, so samples lost or added at the
// end also fail.
TEST_P(AcmDecodeTest, DecodesLikeTheReferenceDecoderInSmallSteps)
{
    const DecodeCase& c = GetParam();
    const std::string path = SxTest::ScratchPath(std::string(c.name) + ".wav");
    Ffmpeg(std::string("-f lavfi -i \"sine=f=440:d=1.3,aformat=s16\" ") + c.encode + " " + path);
    const WaveParts wave = SplitWave(ReadAll(path));
    ASSERT_EQ(wave.format()->formatTag, c.tag);
    const std::vector<int16_t> want = ReferenceDecode(path);
    // Even the lowest rate used, 8000 Hz, gives about 10400 samples in 1.3 seconds; fewer than
    // this means the fixture was not made properly.
    ASSERT_GT(want.size(), 8000u);

    const std::vector<int16_t> got = AsShorts(Decode(wave, false));
    // Must stop the test on a difference, because the loop below indexes both vectors by the
    // length of one.
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, c.tolerance);

    // The float side carries the same samples scaled to -1..1, also through a destination smaller than a block.
    const std::vector<float> floats = AsFloats(Decode(wave, true, 4100, 256));
    ASSERT_EQ(floats.size(), want.size());
    // A float of 0.5 stands for 16384. One step is allowed on top of the tolerance for the
    // rounding between float and 16 bits.
    for (size_t i = 0; i < floats.size(); ++i)
        ASSERT_NEAR(floats[i] * 32768.0f, want[i], c.tolerance + 1.0f) << i;
}

// The name becomes both the scratch file's name and the test's name, for which gtest takes only
// letters, digits and underscores. The GSM and MP3 cases need an ffmpeg with libgsm and
// libmp3lame.
INSTANTIATE_TEST_SUITE_P(Fixtures, AcmDecodeTest,
                         ::testing::Values(DecodeCase{"ImaMono", "-c:a adpcm_ima_wav -ar 22050 -ac 1", 0x11, 0},
                                           DecodeCase{"ImaStereo", "-c:a adpcm_ima_wav -ar 44100 -ac 2", 0x11, 0},
                                           DecodeCase{"MsStereo", "-c:a adpcm_ms -ar 22050 -ac 2 -block_size 512", 0x02,
                                                      0},
                                           DecodeCase{"Yamaha", "-c:a adpcm_yamaha -ar 22050 -ac 1", 0x20, 0},
                                           DecodeCase{"G726", "-c:a g726 -ar 8000 -ac 1 -b:a 24k", 0x45, 0},
                                           DecodeCase{"Gsm", "-c:a libgsm_ms -ar 8000 -ac 1", 0x31, 0},
                                           DecodeCase{"Mp3", "-c:a libmp3lame -ar 44100 -ac 2 -b:a 128k", 0x55, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives half a second of a 300 Hz tone in the format the arguments ask for. The name is the file
// name, so a second call with it may overwrite the first file; the parts returned are copies and
// stay valid.
WaveParts MakeFixture(const std::string& name, const std::string& encode)
{
    const std::string path = SxTest::ScratchPath(name + ".wav");
    Ffmpeg("-f lavfi -i \"sine=f=300:d=0.5,aformat=s16\" " + encode + " " + path);
    return SplitWave(ReadAll(path));
}

// A two-tone test signal as interleaved floats.
std::vector<uint8_t> TestSignal(const WaveFormatEx* f, double seconds)
{
    // Three frames more than a round count, so the last block is never full.
    const size_t frames = static_cast<size_t>(f->samplesPerSec * seconds) + 3;
    // Channel 0 carries 300 Hz and channel 1 500 Hz, so the two can be told apart.
    std::vector<float> samples(frames * f->channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < f->channels; ++c)
            samples[i * f->channels + c] = static_cast<float>(
                0.5 * std::sin(2 * M_PI * (300.0 + 200 * c) * static_cast<double>(i) / f->samplesPerSec));
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Collects the formats offered for a tag, each as a whole block with its extra bytes. A known tag
// without formats, such as MP3, still enumerates with kOk and gives an empty list.
std::vector<std::vector<uint8_t>> StandardFormats(uint16_t tag)
{
    std::vector<std::vector<uint8_t>> blocks;
    FormatDetails details;
    std::vector<uint8_t> buffer(MaxFormatSize());
    details.formatTag = tag;
    details.format = reinterpret_cast<WaveFormatEx*>(buffer.data());
    details.formatSize = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(FormatEnum(
                  nullptr, details,
                  [&](const FormatDetails& d) {
                      EXPECT_EQ(d.format->formatTag, tag);
                      EXPECT_GT(std::strlen(d.text), 0u);
                      // The enumeration reuses the one buffer for each format, so the block is
                      // copied here, at its full FormatSize and not just the size of the
                      // structure.
                      blocks.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(FormatSize(d.format)));
                      return true;
                  },
                  kEnumFormatTag),
              kOk);
    return blocks;
}

} // namespace

// Checks the list of tags first, then single tags looked up by number, then the texts and numbers
// of the GSM format.
TEST(Acm, TagsCarryTheirCodecsAndOnlyEncodableFormatsAreOffered)
{
    std::vector<uint32_t> tags;
    FormatTagDetails details;
    ASSERT_EQ(FormatTagEnum(
                  nullptr, details,
                  [&](const FormatTagDetails& d) {
                      tags.push_back(d.formatTag);
                      EXPECT_TRUE(d.support & kSupportCodec);
                      EXPECT_GT(std::strlen(d.name), 0u);
                      return true;
                  },
                  0),
              kOk);
    for (uint32_t tag : {0x02u, 0x11u, 0x20u, 0x31u, 0x45u, 0x55u})
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
    // Plain PCM and float are no codec formats; a codec is offered under one tag only.
    for (uint32_t tag : {0x01u, 0x03u, 0xFFFEu, 0x49u})
        EXPECT_EQ(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;

    FormatTagDetails byTag;
    byTag.formatTag = 0x31;
    ASSERT_EQ(GetFormatTagDetails(nullptr, byTag, kDetailsFormatTag), kOk);
    EXPECT_STREQ(byTag.name, "GSM 6.10");
    byTag.formatTag = 0x55;
    ASSERT_EQ(GetFormatTagDetails(nullptr, byTag, kDetailsFormatTag), kOk);
    EXPECT_EQ(byTag.standardFormats, 0u); // decoding only
    byTag.formatTag = 0x1234;
    // A tag that no codec has is reported as an error, so a caller cannot take the details of the
    // previous lookup for an answer.
    EXPECT_EQ(GetFormatTagDetails(nullptr, byTag, kDetailsFormatTag), kNotSupported);

    const auto gsm = StandardFormats(0x31);
    ASSERT_EQ(gsm.size(), 1u);
    const auto* g = reinterpret_cast<const WaveFormatEx*>(gsm[0].data());
    EXPECT_EQ(g->samplesPerSec, 8000u);
    EXPECT_EQ(g->blockAlign, 65);
    // Follows from the block: 65 bytes hold 320 samples, so 8000 samples a second take 25 blocks,
    // or 1625 bytes. Times 8 that is the 13 kbps in the text below.
    EXPECT_EQ(g->avgBytesPerSec, 1625u);
    EXPECT_TRUE(StandardFormats(0x55).empty());
    // 18 bytes of WaveFormatEx and 32 extra bytes: two 16-bit counts and seven coefficient pairs
    // of 4 bytes.
    EXPECT_GE(MaxFormatSize(), 50u); // MS ADPCM carries its coefficient table

    FormatDetails about;
    about.format = const_cast<WaveFormatEx*>(g);
    about.formatSize = static_cast<uint32_t>(gsm[0].size());
    ASSERT_EQ(GetFormatDetails(nullptr, about, kDetailsFormat), kOk);
    EXPECT_STREQ(about.text, "8000 Hz, 13 kbps, Mono");
}

// Every offered format encodes, and the block it is offered with describes the data so exactly that ffmpeg's WAVE
// reader decodes our file to the very samples our decoder gives.
TEST(Acm, EveryStandardFormatSavesAFileOthersRead)
{
    int checked = 0;
    // MP3 (0x55) is not in the list because it is only decoded.
    for (uint16_t tag : {0x02, 0x06, 0x07, 0x11, 0x20, 0x31, 0x45, 0x28F}) {
        const auto formats = StandardFormats(tag);
        ASSERT_FALSE(formats.empty()) << tag;
        // The lowest rate in mono and the highest in stereo (where offered).
        const size_t picks[] = {0, formats.size() - 1};
        // A tag with a single format, such as GSM, has it checked twice, which keeps the count at
        // two for each tag.
        for (size_t pick : picks) {
            const std::vector<uint8_t>& block = formats[pick];
            const auto* f = reinterpret_cast<const WaveFormatEx*>(block.data());
            SCOPED_TRACE(std::to_string(tag) + " " + std::to_string(f->samplesPerSec) + "/" +
                         std::to_string(f->channels));
            // The encoder is fed floats because TestSignal produces them.
            const WaveFormatEx pcm = PcmSide(f, true);
            Stream* stream = nullptr;
            ASSERT_EQ(StreamOpen(&stream, nullptr, &pcm, f, kOpenNonRealtime), kOk);
            const std::vector<uint8_t> input = TestSignal(f, 0.3);
            const std::vector<uint8_t> encoded = Pump(stream, input, 32768, 32768);
            StreamClose(stream, 0);
            ASSERT_FALSE(encoded.empty());
            if (f->blockAlign > 1) {
                // A file must end on a block boundary, so the end conversions have to fill up the
                // last block.
                EXPECT_EQ(encoded.size() % f->blockAlign, 0u);
            }

            // The same file name serves all formats, so each file must be read back before the
            // next round writes its own.
            const std::string path = SxTest::ScratchPath("saved.wav");
            WriteAll(path, MakeWave(block, encoded));
            const std::vector<int16_t> theirs = ReferenceDecode(path);
            // Our side also starts from the saved file, so the format block and the sizes written
            // by MakeWave are tested along with the data.
            const std::vector<int16_t> ours = AsShorts(Decode(SplitWave(ReadAll(path)), false));
            EXPECT_EQ(ours, theirs);
            // Nothing is lost: every frame given comes back (the last block completed with silence).
            EXPECT_GE(ours.size(), input.size() / 4);
            // And it is still the signal: the strongest sample sits near the 0.5 amplitude.
            int peak = 0;
            for (int16_t s : ours)
                peak = std::max(peak, std::abs(int{s}));
            EXPECT_NEAR(peak, 16384, 4000);
            ++checked;
        }
    }
    // Eight tags with two picks each.
    EXPECT_EQ(checked, 16);
}

// Asks in both directions: kSizeSource gives the destination bytes for a source length,
// kSizeDestination the source bytes for a destination length. Block codecs count whole blocks
// only.
TEST(Acm, SizeQueriesFollowTheBlocks)
{
    const WaveParts ima = MakeFixture("size", "-c:a adpcm_ima_wav -ar 44100 -ac 2 -block_size 2048");
    ASSERT_EQ(ima.format()->blockAlign, 2048);
    // Each channel has a 4-byte header that holds one sample, and the rest are 4-bit samples: 2040
    // * 8 / 8 + 1 = 2041 frames, or 8164 bytes of 16-bit stereo.
    const int samplesPerBlock = (2048 - 4 * 2) * 8 / (4 * 2) + 1; // 2041
    const WaveFormatEx pcm = PcmSide(ima.format(), false);
    Stream* stream = nullptr;
    ASSERT_EQ(StreamOpen(&stream, nullptr, ima.format(), &pcm, kOpenNonRealtime), kOk);
    uint32_t bytes = 0;
    // The 100 bytes behind the tenth block are not counted: 10 * 8164 = 81640.
    ASSERT_EQ(StreamSize(stream, 10 * 2048 + 100, &bytes, kSizeSource), kOk);
    EXPECT_EQ(bytes, 10u * samplesPerBlock * 4);
    // 10000 bytes hold four whole blocks (8192), not five.
    ASSERT_EQ(StreamSize(stream, 10000, &bytes, kSizeSource), kOk);
    EXPECT_EQ(bytes, 4u * samplesPerBlock * 4);
    // 24497 bytes have room for three decoded blocks of 8164, and the 5 left over ask for no
    // further source.
    ASSERT_EQ(StreamSize(stream, 3u * samplesPerBlock * 4 + 5, &bytes, kSizeDestination), kOk);
    EXPECT_EQ(bytes, 3u * 2048);
    ASSERT_EQ(StreamSize(stream, 100, &bytes, kSizeDestination), kOk);
    EXPECT_EQ(bytes, 2048u); // never less than one block
    StreamClose(stream, 0);

    // A stream of frames of varying size is sized by its bit rate.
    WaveFormatEx mp3{};
    mp3.formatTag = 0x55;
    mp3.channels = 2;
    mp3.samplesPerSec = 44100;
    mp3.avgBytesPerSec = 16000;
    mp3.blockAlign = 1;
    const WaveFormatEx mp3Pcm = PcmSide(&mp3, false);
    ASSERT_EQ(StreamOpen(&stream, nullptr, &mp3, &mp3Pcm, kOpenNonRealtime), kOk);
    // 16000 bytes at 16000 a second are one second, thus 44100 frames of 4 bytes.
    ASSERT_EQ(StreamSize(stream, 16000, &bytes, kSizeSource), kOk);
    EXPECT_EQ(bytes, 44100u * 4);
    StreamClose(stream, 0);
}

TEST(Acm, RefusesWhatNoCodecConverts)
{
    const WaveParts ima = MakeFixture("refuse", "-c:a adpcm_ima_wav -ar 22050 -ac 2");
    const WaveFormatEx pcm = PcmSide(ima.format(), false);
    // Starts as a pointer that is not null, so the check for nullptr below proves that a refused
    // open clears it.
    Stream* stream = reinterpret_cast<Stream*>(1);

    WaveFormatEx unknown = *ima.format();
    unknown.formatTag = 0x1234;
    // The copy takes only the WaveFormatEx and not the bytes behind it in the block, so it must
    // not announce any.
    unknown.extraSize = 0;
    EXPECT_EQ(StreamOpen(&stream, nullptr, &unknown, &pcm, 0), kNotPossible);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(StreamOpen(&stream, nullptr, &pcm, &pcm, 0), kNotPossible); // nothing to convert

    WaveFormatEx mono = PcmSide(ima.format(), false);
    // The manager does not mix channels: a stereo source needs a stereo destination. The rate
    // below is held to the same rule.
    mono.channels = 1;
    mono.blockAlign = 2;
    EXPECT_EQ(StreamOpen(&stream, nullptr, ima.format(), &mono, 0), kNotPossible);
    WaveFormatEx slower = pcm;
    slower.samplesPerSec = 11025;
    EXPECT_EQ(StreamOpen(&stream, nullptr, ima.format(), &slower, 0), kNotPossible);
    WaveFormatEx noChannels = *ima.format();
    noChannels.channels = 0;
    EXPECT_EQ(StreamOpen(&stream, nullptr, &noChannels, &pcm, 0), kNotPossible);

    // Decoding only: MP3 data cannot be written.
    WaveFormatEx mp3{};
    mp3.formatTag = 0x55;
    mp3.channels = 2;
    mp3.samplesPerSec = 22050;
    mp3.avgBytesPerSec = 8000;
    mp3.blockAlign = 1;
    // kOpenQuery only asks whether the conversion is possible, so no stream pointer is passed and
    // there is nothing to close. The second query swaps the same two formats, so the direction
    // alone decides.
    EXPECT_EQ(StreamOpen(nullptr, nullptr, &mp3, &pcm, kOpenQuery), kOk);
    EXPECT_EQ(StreamOpen(nullptr, nullptr, &pcm, &mp3, kOpenQuery), kNotPossible);

    // An encoder must write exactly the block the file announces: an IMA block size the encoder cannot make, or MS
    // ADPCM coefficients other than its own, are refused.
    WaveFormatEx odd = *ima.format();
    odd.blockAlign = 1000;
    odd.extraSize = 0;
    EXPECT_EQ(StreamOpen(&stream, nullptr, &pcm, &odd, 0), kNotPossible);
    auto ms = StandardFormats(0x02);
    ASSERT_FALSE(ms.empty());
    std::vector<uint8_t> changed = ms[0];
    // Flips one bit in the last byte of the block, which belongs to the coefficients. The
    // unchanged block is queried first and accepted, so the refusal can only come from this bit.
    changed.back() ^= 0x10;
    const WaveFormatEx msPcm = PcmSide(reinterpret_cast<const WaveFormatEx*>(ms[0].data()), true);
    EXPECT_EQ(StreamOpen(nullptr, nullptr, &msPcm, reinterpret_cast<const WaveFormatEx*>(ms[0].data()), kOpenQuery),
              kOk);
    EXPECT_EQ(StreamOpen(nullptr, nullptr, &msPcm, reinterpret_cast<const WaveFormatEx*>(changed.data()), kOpenQuery),
              kNotPossible);

    // Only the manager's own driver exists.
    EXPECT_EQ(StreamOpen(&stream, reinterpret_cast<Driver*>(8), ima.format(), &pcm, 0), kBadHandle);
}

// Takes one header through its states: not prepared, prepared, changed behind the manager's back,
// converted, released. The refused calls must leave it prepared, as the conversion that succeeds
// has no new preparation.
TEST(Acm, ConvertsOnlyWithTheBuffersTheHeaderWasPreparedFor)
{
    const WaveParts ima = MakeFixture("prepared", "-c:a adpcm_ima_wav -ar 22050 -ac 1 -block_size 512");
    const WaveFormatEx pcm = PcmSide(ima.format(), false);
    Stream* stream = nullptr;
    ASSERT_EQ(StreamOpen(&stream, nullptr, ima.format(), &pcm, 0), kOk);
    std::vector<uint8_t> source(ima.data.begin(), ima.data.begin() + 2048), destination(65536), other(65536);
    StreamHeader h;
    h.source = source.data();
    h.sourceLength = 1024;
    h.destination = destination.data();
    h.destinationLength = 4096;
    EXPECT_EQ(StreamConvert(stream, &h, kConvertBlockAlign), kUnprepared);
    ASSERT_EQ(StreamPrepareHeader(stream, &h, 0), kOk);
    EXPECT_EQ(StreamPrepareHeader(stream, &h, 0), kBusy);
    h.sourceLength = 2048; // more than prepared
    EXPECT_EQ(StreamConvert(stream, &h, kConvertBlockAlign), kUnprepared);
    // A shorter source than prepared is allowed, as the successful call below shows; here only the
    // other destination buffer causes the refusal.
    h.sourceLength = 1000;
    h.destination = other.data();
    EXPECT_EQ(StreamConvert(stream, &h, kConvertBlockAlign), kUnprepared);
    h.destination = destination.data();
    ASSERT_EQ(StreamConvert(stream, &h, kConvertBlockAlign), kOk);
    // Of the 1000 bytes offered, 488 are left for the caller to offer again.
    EXPECT_EQ(h.sourceLengthUsed, 512u); // whole 512-byte blocks only
    // A mono block of 512 bytes has a 4-byte header with one sample and 508 bytes with two each:
    // 508 * 2 + 1 = 1017 samples of 2 bytes.
    EXPECT_EQ(h.destinationLengthUsed, 1017u * 2);
    EXPECT_EQ(StreamUnprepareHeader(stream, &h, 0), kOk);
    EXPECT_EQ(StreamUnprepareHeader(stream, &h, 0), kUnprepared);
    StreamClose(stream, 0);
}

// The first part compares a pass after a reset with one from a fresh stream; the second feeds
// noise to three decoders and needs them only to finish.
TEST(Acm, ResetStartsAfreshAndDamagedDataEnds)
{
    const WaveParts mp3 = MakeFixture("reset", "-c:a libmp3lame -ar 22050 -ac 1 -b:a 32k");
    const WaveFormatEx pcm = PcmSide(mp3.format(), false);
    Stream* stream = nullptr;
    ASSERT_EQ(StreamOpen(&stream, nullptr, mp3.format(), &pcm, 0), kOk);
    const std::vector<uint8_t> whole = Pump(stream, mp3.data, 1000, 5000);
    ASSERT_FALSE(whole.empty());
    // Halfway through a second pass, a reset forgets what the stream held; a third pass equals the first.
    std::vector<uint8_t> half(mp3.data.begin(), mp3.data.begin() + static_cast<long>(mp3.data.size() / 2));
    StreamHeader h;
    // Room for just 50 samples, less than an MP3 frame decodes to, so the stream is left holding
    // data that the reset has to drop.
    std::vector<uint8_t> out(100);
    h.source = half.data();
    h.sourceLength = static_cast<uint32_t>(half.size());
    h.destination = out.data();
    h.destinationLength = 100;
    ASSERT_EQ(StreamPrepareHeader(stream, &h, 0), kOk);
    ASSERT_EQ(StreamConvert(stream, &h, kConvertBlockAlign), kOk);
    StreamUnprepareHeader(stream, &h, 0);
    ASSERT_EQ(StreamReset(stream, 0), kOk);
    // Anything kept from the half pass would shift or change the samples at the start.
    EXPECT_EQ(Pump(stream, mp3.data, 1000, 5000), whole);
    StreamClose(stream, 0);

    // Noise in place of compressed data: the streams end without hanging, whatever they make of it.
    std::vector<uint8_t> noise(20000);
    // A fixed seed gives the same noise in each run, so a failure can be repeated. The unsigned
    // product wraps by rule, and the shift takes the top 8 bits.
    uint32_t seed = 12345;
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    for (const char* name : {"ImaNoise", "GsmNoise", "Mp3Noise"}) {
        // The MP3 parts serve the third name as they are; the other two names replace them with a
        // fixture of their own.
        WaveParts wave = mp3;
        if (std::string(name) == "GsmNoise")
            wave = MakeFixture(name, "-c:a libgsm_ms -ar 8000");
        else if (std::string(name) == "ImaNoise")
            wave = MakeFixture(name, "-c:a adpcm_ima_wav -ar 8000");
        // Only the data is replaced: the format block stays valid, so the stream opens and the
        // noise reaches the decoder.
        wave.data = noise;
        (void)Decode(wave, true, 4096, 3000);
    }
}
