// Compressed WAVE data through the codec-manager decoder and encoder: real files made by the ffmpeg program, read
// through the file reader and compared with ffmpeg's own decoding; what we encode must read back the same through
// ffmpeg; drivers that refuse float, stall or fail show the fallbacks and the status 12.
#include "formats/AcmCodec.h"
#include "engine/Serr.h"
#include "platform/system/ByteOrder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using SxAcm::WaveFormatEx;

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Ffmpeg(const std::string& args)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A WAVE file made by ffmpeg: its format block and where its data lies.
struct Fixture {
    std::string path;
    std::vector<uint8_t> block;
    int64_t dataOffset = 0;
    int64_t dataSize = 0;
    const WaveFormatEx* format() const { return reinterpret_cast<const WaveFormatEx*>(block.data()); }
};

Fixture MakeFixture(const std::string& name, const std::string& encode, double seconds = 1.0)
{
    Fixture f;
    f.path = SxTest::ScratchPath(name + ".wav");
    Ffmpeg("-f lavfi -i \"sine=f=440:d=" + std::to_string(seconds) + ",aformat=s16\" " + encode + " " + f.path);
    const std::vector<uint8_t> file = ReadFileBytes(f.path);
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = SxSys::GetLe32(&file[at + 4]);
        if (std::memcmp(&file[at], "fmt ", 4) == 0) {
            f.block.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + size));
            f.block.resize(std::max<size_t>(f.block.size(), sizeof(WaveFormatEx)), 0);
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            f.dataOffset = static_cast<int64_t>(at + 8);
            f.dataSize = size;
        }
        at += 8 + size + (size & 1);
    }
    return f;
}

std::vector<int16_t> ReferenceDecode(const std::string& path)
{
    Ffmpeg("-i " + path + " -f s16le -c:a pcm_s16le " + path + ".raw");
    const std::vector<uint8_t> bytes = ReadFileBytes(path + ".raw");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Reads the decoder to its end in calls of `frames` frames.
std::vector<float> ReadToEnd(AudioDecoder& decoder, int channels, int frames = 1000)
{
    std::vector<float> all, block(static_cast<size_t>(frames) * channels);
    for (int guard = 0; guard < 100000; ++guard) {
        const int got = decoder.Read(block.data(), frames);
        if (got <= 0)
            return all;
        all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(got) * channels);
    }
    ADD_FAILURE() << "no end";
    return all;
}

// Forwards to the manager and counts; optionally refuses the float side, or stalls.
struct TestDriver : AcmDriver {
    bool refuseFloat = false;
    bool stall = false;
    bool failPrepare = false;
    int prepares = 0;
    int converts = 0;
    int* destroyed = nullptr;

    ~TestDriver() override
    {
        if (destroyed)
            ++*destroyed;
    }
    SxAcm::Result StreamOpen(SxAcm::Stream** s, const WaveFormatEx* source, const WaveFormatEx* target,
                             uint32_t flags) override
    {
        if (refuseFloat && (source->formatTag == SxAcm::kTagFloat || target->formatTag == SxAcm::kTagFloat))
            return SxAcm::kNotPossible;
        return AcmDriver::StreamOpen(s, source, target, flags);
    }
    SxAcm::Result PrepareHeader(SxAcm::Stream* s, SxAcm::StreamHeader* h, uint32_t flags) override
    {
        ++prepares;
        return failPrepare ? SxAcm::kError : AcmDriver::PrepareHeader(s, h, flags);
    }
    SxAcm::Result StreamConvert(SxAcm::Stream* s, SxAcm::StreamHeader* h, uint32_t flags) override
    {
        ++converts;
        if (stall) {
            h->sourceLengthUsed = h->destinationLengthUsed = 0;
            return SxAcm::kOk;
        }
        return AcmDriver::StreamConvert(s, h, flags);
    }
};

std::unique_ptr<AudioDecoder> DecoderOver(const Fixture& f, TestDriver* driver = nullptr)
{
    auto* reader = new CodecFileReader(f.path.c_str(), f.dataOffset, f.dataSize);
    if (!driver)
        return std::unique_ptr<AudioDecoder>(CreateAcmDecoder(reader, f.format()));
    return std::make_unique<AcmDecoder>(reader, f.format(), std::unique_ptr<AcmDriver>(driver));
}

struct Case {
    const char* name;
    const char* encode;
    int tolerance; // in 16-bit steps
};

class AcmCodecDecodeTest : public ::testing::TestWithParam<Case> {};

TEST_P(AcmCodecDecodeTest, ReadsTheDataAsTheReferenceDecoderDoes)
{
    const Case& c = GetParam();
    const Fixture f = MakeFixture(c.name, c.encode);
    const std::vector<int16_t> want = ReferenceDecode(f.path);
    const int channels = f.format()->channels;
    ASSERT_TRUE(AcmCanDecode(f.format()));

    // The float side carries the decoder's samples over 32768.
    std::unique_ptr<AudioDecoder> decoder = DecoderOver(f);
    ASSERT_TRUE(decoder);
    decoder->Open();
    const std::vector<float> got = ReadToEnd(*decoder, channels, 777);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i] * 32768.0f, want[i], c.tolerance) << i;

    // A seek back to the start forgets what the codec held: the stream reads the same again.
    decoder->Seek(0);
    EXPECT_EQ(ReadToEnd(*decoder, channels, 4000), got);
    decoder->Close();

    // A driver without the float side: 16-bit samples widened here (over 32767).
    auto* driver = new TestDriver;
    driver->refuseFloat = true;
    std::unique_ptr<AudioDecoder> narrow = DecoderOver(f, driver);
    narrow->Open();
    EXPECT_TRUE(static_cast<AcmDecoder*>(narrow.get())->Pcm16());
    const std::vector<float> got16 = ReadToEnd(*narrow, channels, 500);
    ASSERT_EQ(got16.size(), want.size());
    for (size_t i = 0; i < got16.size(); ++i)
        ASSERT_NEAR(got16[i] * 32767.0f, want[i], c.tolerance * 1.01f + 0.01f) << i;
    narrow->Close();
}

INSTANTIATE_TEST_SUITE_P(Files, AcmCodecDecodeTest,
                         ::testing::Values(Case{"Ima", "-c:a adpcm_ima_wav -ar 44100 -ac 2", 0},
                                           Case{"Ms", "-c:a adpcm_ms -ar 22050 -ac 1", 0},
                                           Case{"Gsm", "-c:a libgsm_ms -ar 8000 -ac 1", 0},
                                           Case{"Mp3", "-c:a libmp3lame -ar 44100 -ac 2 -b:a 96k", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames of another rate than the block's are resampled to it; a block whose rate is far from the data's (a damaged
// header) would turn every frame into megabytes, and is a codec failure instead.
TEST(AcmCodec, RateFarFromTheDataIsAFailureNotAHugeResampling)
{
    Fixture f = MakeFixture("Mp3FarRate", "-c:a libmp3lame -ar 8000 -ac 1 -b:a 16k", 0.5);
    const int channels = f.format()->channels;
    {
        // Twice the data's rate is still resampled.
        Fixture twice = f;
        reinterpret_cast<WaveFormatEx*>(twice.block.data())->samplesPerSec = 16000;
        std::unique_ptr<AudioDecoder> decoder = DecoderOver(twice);
        decoder->Open();
        EXPECT_GE(ReadToEnd(*decoder, channels).size(), 16000u * 0.5);
        decoder->Close();
    }
    Fixture far = f;
    reinterpret_cast<WaveFormatEx*>(far.block.data())->samplesPerSec = 8000 * 1000;
    std::unique_ptr<AudioDecoder> decoder = DecoderOver(far);
    decoder->Open();
    std::vector<float> block(4000);
    try {
        decoder->Read(block.data(), 4000);
        ADD_FAILURE() << "a thousandfold resampling was made";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusNoCodec);
    }
    decoder->Close();
}

// The bytes per second of a stream of frames only estimate how much data fills the output. A damaged header that
// claims a byte or two per second must not make every step take a single byte: the data then reads as it does
// with the right figure, in about as many conversions.
TEST(AcmCodec, DamagedBitRateOfAFramedStreamDoesNotStarveTheDecoder)
{
    Fixture f = MakeFixture("Mp3Rate", "-c:a libmp3lame -ar 44100 -ac 2 -b:a 128k");
    ASSERT_GT(f.dataSize, 10000);
    const int channels = f.format()->channels;
    auto* right = new TestDriver;
    std::unique_ptr<AudioDecoder> decoder = DecoderOver(f, right);
    decoder->Open();
    const std::vector<float> want = ReadToEnd(*decoder, channels, 4000);
    decoder->Close();
    ASSERT_FALSE(want.empty());

    for (uint32_t damaged : {1u, 2u, 100u}) {
        Fixture bad = f;
        // Block align 1, as many writers of such files give it: nothing but the bit rate sizes the steps.
        reinterpret_cast<WaveFormatEx*>(bad.block.data())->blockAlign = 1;
        reinterpret_cast<WaveFormatEx*>(bad.block.data())->avgBytesPerSec = damaged;
        auto* driver = new TestDriver;
        std::unique_ptr<AudioDecoder> slow = DecoderOver(bad, driver);
        slow->Open();
        EXPECT_EQ(ReadToEnd(*slow, channels, 4000), want) << damaged;
        EXPECT_LE(driver->converts, right->converts * 2 + 10) << damaged;
        slow->Close();
    }
}

// Writes a WAVE file whose data comes from `encoder`, with the format block as given.
void WriteWave(const std::string& path, const std::vector<uint8_t>& block, const std::vector<float>& signal,
               int channels, TestDriver* driver)
{
    File file;
    ASSERT_TRUE(file.Create(path.c_str()));
    file.throwing = 1;
    auto put32 = [&](uint32_t v) { file.Write(&v, 4); };
    file.Write("RIFF", 4);
    put32(0);
    file.Write("WAVEfmt ", 8);
    put32(static_cast<uint32_t>(block.size()));
    file.Write(block.data(), static_cast<int>(block.size()));
    file.Write("data", 4);
    put32(0);
    const int64_t start = file.Seek(0, File::Current);
    std::unique_ptr<SequentialEncoder> encoder(
        CreateAcmEncoder(new CodecFileWriter(&file), reinterpret_cast<const WaveFormatEx*>(block.data()), driver));
    ASSERT_TRUE(encoder);
    encoder->Open();
    const int frames = static_cast<int>(signal.size()) / channels;
    for (int at = 0; at < frames;) {
        const int n = std::min(3000, frames - at);
        ASSERT_EQ(encoder->Write(signal.data() + static_cast<size_t>(at) * channels, n), n);
        at += n;
    }
    encoder->Close();
    const int64_t end = file.Seek(0, File::Current);
    file.Seek(start - 4, File::Begin);
    put32(static_cast<uint32_t>(end - start));
    file.Seek(4, File::Begin);
    put32(static_cast<uint32_t>(end - 8));
    file.Close();
}

std::vector<uint8_t> FirstStandardFormat(uint16_t tag, uint32_t rate, uint16_t channels)
{
    std::vector<uint8_t> buffer(SxAcm::MaxFormatSize()), found;
    SxAcm::FormatDetails details;
    details.formatTag = tag;
    details.format = reinterpret_cast<WaveFormatEx*>(buffer.data());
    details.formatSize = static_cast<uint32_t>(buffer.size());
    SxAcm::FormatEnum(
        nullptr, details,
        [&](const SxAcm::FormatDetails& d) {
            if (d.format->samplesPerSec != rate || d.format->channels != channels)
                return true;
            found.assign(buffer.begin(), buffer.begin() + static_cast<long>(SxAcm::FormatSize(d.format)));
            return false;
        },
        SxAcm::kEnumFormatTag);
    return found;
}

std::vector<float> Signal(uint32_t rate, int channels, double seconds)
{
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<float> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<float>(0.6 * std::sin(2 * M_PI * (250.0 + 150 * c) * i / rate));
    return s;
}

} // namespace

TEST(AcmCodec, SavedDataReadsBackThroughOthersAndThroughUs)
{
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "16-bit side" : "float side");
        const std::vector<uint8_t> block = FirstStandardFormat(0x11, 22050, 2);
        ASSERT_FALSE(block.empty());
        const auto* format = reinterpret_cast<const WaveFormatEx*>(block.data());
        const std::vector<float> signal = Signal(22050, 2, 1.1);
        const std::string path = SxTest::ScratchPath(narrow ? "saved16.wav" : "saved.wav");
        TestDriver* driver = nullptr;
        if (narrow) {
            driver = new TestDriver;
            driver->refuseFloat = true;
        }
        WriteWave(path, block, signal, 2, driver);
        const std::vector<int16_t> theirs = ReferenceDecode(path);
        // Every frame given is there; the last block is completed with silence.
        ASSERT_GE(theirs.size(), signal.size());
        EXPECT_LT(theirs.size(), signal.size() + static_cast<size_t>(format->blockAlign) * 2);
        double error = 0, power = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            const double d = theirs[i] / 32768.0 - signal[i];
            error += d * d;
            power += double{signal[i]} * signal[i];
        }
        EXPECT_GT(10 * std::log10(power / error), 20.0); // ADPCM keeps the tones well above its noise

        Fixture f;
        f.path = path;
        f.block = block;
        f.dataOffset = 12 + 8 + static_cast<int64_t>(block.size()) + 8;
        f.dataSize = 0;
        std::unique_ptr<AudioDecoder> decoder = DecoderOver(f);
        decoder->Open();
        const std::vector<float> ours = ReadToEnd(*decoder, 2);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i] * 32768.0f, theirs[i]) << i;
    }
}

TEST(AcmCodec, HeaderIsPreparedAgainOnlyForNewBuffers)
{
    const std::vector<uint8_t> block = FirstStandardFormat(0x02, 44100, 1);
    ASSERT_FALSE(block.empty());
    int destroyed = 0;
    auto* driver = new TestDriver;
    driver->destroyed = &destroyed;
    {
        File file;
        ASSERT_TRUE(file.Create(SxTest::ScratchPath("prepare.raw").c_str()));
        std::unique_ptr<SequentialEncoder> encoder(
            CreateAcmEncoder(new CodecFileWriter(&file), reinterpret_cast<const WaveFormatEx*>(block.data()), driver));
        encoder->Open();
        const std::vector<float> signal = Signal(44100, 1, 2.0);
        for (size_t at = 0; at < signal.size(); at += 5000)
            encoder->Write(signal.data() + at, static_cast<int>(std::min<size_t>(5000, signal.size() - at)));
        encoder->Close();
        EXPECT_GT(driver->converts, 10);
        EXPECT_EQ(driver->prepares, 1); // the encoder's buffers never move
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1); // the encoder owns the driver it was given
}

TEST(AcmCodec, FailuresOfTheManagerAreStatus12)
{
    const Fixture f = MakeFixture("fail", "-c:a adpcm_ima_wav -ar 8000 -ac 1", 0.5);

    // No codec for the block.
    std::vector<uint8_t> unknown = f.block;
    reinterpret_cast<WaveFormatEx*>(unknown.data())->formatTag = 0x1234;
    EXPECT_EQ(AcmPcmSize(reinterpret_cast<const WaveFormatEx*>(unknown.data()), 10000), 0);
    EXPECT_FALSE(AcmCanDecode(reinterpret_cast<const WaveFormatEx*>(unknown.data())));
    std::unique_ptr<SequentialDecoder> none(
        CreateAcmDecoder(new CodecFileReader(f.path.c_str(), f.dataOffset, f.dataSize),
                         reinterpret_cast<const WaveFormatEx*>(unknown.data())));
    try {
        none->Open();
        ADD_FAILURE() << "opened";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusNoCodec);
    }

    // A decoder whose codec neither consumes nor produces.
    auto* stalling = new TestDriver;
    stalling->stall = true;
    std::unique_ptr<AudioDecoder> stuck = DecoderOver(f, stalling);
    stuck->Open();
    std::vector<float> buffer(1000);
    try {
        stuck->Read(buffer.data(), 1000);
        ADD_FAILURE() << "read";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusNoCodec);
    }

    // A header the driver refuses to prepare.
    auto* refusing = new TestDriver;
    refusing->failPrepare = true;
    std::unique_ptr<AudioDecoder> refused = DecoderOver(f, refusing);
    refused->Open();
    try {
        refused->Read(buffer.data(), 1000);
        ADD_FAILURE() << "read";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusNoCodec);
    }

    // An encoder that stalls.
    auto* stallingEncoder = new TestDriver;
    stallingEncoder->stall = true;
    File out;
    ASSERT_TRUE(out.Create(SxTest::ScratchPath("stall.raw").c_str()));
    std::unique_ptr<SequentialEncoder> encoder(
        CreateAcmEncoder(new CodecFileWriter(&out), f.format(), stallingEncoder));
    encoder->Open();
    const std::vector<float> signal = Signal(8000, 1, 3.0);
    try {
        encoder->Write(signal.data(), static_cast<int>(signal.size()));
        ADD_FAILURE() << "written";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusNoCodec);
    }
}

TEST(AcmCodec, PcmSizeFollowsTheBlocksAndHalvesHugeCounts)
{
    const Fixture f = MakeFixture("size", "-c:a adpcm_ima_wav -ar 44100 -ac 2 -block_size 2048", 0.2);
    const int64_t perBlock = int64_t{(2048 - 8) * 8 / 8 + 1} * 4; // 2041 stereo 16-bit frames
    EXPECT_EQ(AcmPcmSize(f.format(), 10000), 4 * perBlock);
    EXPECT_TRUE(AcmCanDecode(f.format()));
    EXPECT_EQ(AcmPcmSize(f.format(), 100), 0);
    // 120,000,000 bytes are asked as 30,000,000 and the answer doubled twice.
    EXPECT_EQ(AcmPcmSize(f.format(), 120000000), (30000000 / 2048) * perBlock * 4);
}
