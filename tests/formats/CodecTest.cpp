// The codec family and AudioBase over real files: the data window of the file reader, every plain codec through a
// write and a read, the sequential and block shapes with codecs that behave and codecs that do not, and the status
// every failure becomes at the file-object interface.
#include "formats/Codec.h"
#include "engine/Serr.h"
#include "formats/AudioBase.h"
#include "platform/system/ByteOrder.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An existing file is replaced. The stream closes on return, so a reader opened afterwards sees
// all the bytes.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, so callers compare the size or the content.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Byte i holds i modulo 256, so a value read back tells its offset in the file; byte 300, for
// example, is 44.
std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// Runs work behind the same guard the file objects use, turning what it throws into the status a
// caller would get. This lets a test check readers that throw instead of returning a status.
int StatusOf(const std::function<void()>& work)
{
    return AudioBase::Status(work);
}

// A file type whose header is nothing: the test hands it the decoder and encoder to use.
class TestFile : public AudioBase {
public:
    // Has to be set before OpenRead, which calls it once for each open and takes ownership of the
    // decoder it returns.
    std::function<AudioDecoder*(const char* path)> makeDecoder;
    // The maker receives ownership of the writer: it passes it on to the encoder it returns, or
    // deletes it.
    std::function<AudioEncoder*(CodecWriter* writer)> makeEncoder;
    // Handed to StartDecoder on opening, and what GetLength then answers.
    int64_t frames = 0;

    const char* GetName() noexcept override { return "Test"; }
    // By name: the decoder the test makes opens the file itself, or fails before anything is opened.
    int OpenRead(const char* path, Sap::Format*) noexcept override
    {
        // The maker runs inside Status because OpenRead is noexcept: a codec constructor that
        // throws, for instance on a bad channel count, would otherwise end the program.
        return Status([&] { StartDecoder(std::unique_ptr<AudioDecoder>(makeDecoder(path)), frames); });
    }
    int ReadHeader(const SourceRef& source, Sap::Format* format) override
    {
        return OpenRead(source->Path().c_str(), format);
    }
    int OpenWrite(const char* path, Sap::Format*) noexcept override
    {
        // Checked before Create, so that a second open cannot touch the output of a write still in
        // progress.
        if (encoder)
            return Serr::StatusNotAvailable;
        if (!output.Create(path))
            return Serr::StatusCannotCreate;
        output.throwing = 1;
        // The writer works on the output member through a pointer, so output has to stay in place
        // and open for as long as the encoder lives.
        const int status =
            Status([&] { StartEncoder(std::unique_ptr<AudioEncoder>(makeEncoder(new CodecFileWriter(&output)))); });
        // CloseWrite refuses when there is no encoder, so after a failed start nothing later would
        // close the file.
        if (status != Serr::StatusOk)
            output.Close();
        return status;
    }
    Sap::FormatList* CreateFormatList() noexcept override { return nullptr; }
    Sap::Format* GetFormat() noexcept override { return nullptr; }
};

// Reads the whole open file in blocks of `block` frames.
std::vector<float> CodecReadAll(Sap::AudioFile& file, int channels, int block)
{
    std::vector<float> all;
    // Read counts frames while the buffer holds samples, hence the factor for the channels.
    std::vector<float> buffer(static_cast<size_t>(block) * channels);
    for (;;) {
        const int n = file.Read(buffer.data(), block);
        // An error comes back as a negative number: it is recorded as a failure here, and the next
        // test ends the loop. A short block does not end it, only zero or an error does.
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        EXPECT_LE(n, block);
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n) * channels);
    }
    return all;
}

} // namespace

TEST(CodecFileReader, CoversItsDataWindow)
{
    const std::string path = SxTest::ScratchPath("window.bin");
    WriteBytes(path, Counting(100));

    // A length of 0 means up to the end of the file: 100 bytes from offset 10 leave a window of
    // 90.
    CodecFileReader toEnd(path.c_str(), 10, 0);
    toEnd.Open();
    EXPECT_EQ(toEnd.DataLength(), 90);
    uint8_t buffer[200];
    ASSERT_EQ(toEnd.Read(buffer, 200), 90);
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(buffer[89], 99);
    EXPECT_TRUE(toEnd.Seek(90)); // exactly the end
    EXPECT_EQ(toEnd.Read(buffer, 10), 0);
    EXPECT_FALSE(toEnd.Seek(91));
    EXPECT_FALSE(toEnd.Seek(-1));
    // Positions count from the start of the window, so 5 is byte 15 of the file.
    EXPECT_TRUE(toEnd.Seek(5));
    ASSERT_EQ(toEnd.Read(buffer, 3), 3);
    EXPECT_EQ(buffer[0], 15);

    // The window covers bytes 20 to 49. Reading stops at its end although the file goes on for
    // another 50 bytes.
    CodecFileReader window(path.c_str(), 20, 30);
    window.Open();
    ASSERT_EQ(window.Read(buffer, 200), 30);
    EXPECT_EQ(buffer[29], 49);
    EXPECT_EQ(window.Read(buffer, 200), 0);

    // Constructing the reader does not touch the file; the missing file shows only in Open, which
    // throws.
    CodecFileReader missing(SxTest::ScratchPath("missing.bin").c_str(), 0, 0);
    EXPECT_EQ(StatusOf([&] { missing.Open(); }), Serr::StatusCannotOpen);
}

TEST(CodecFileReader, RenameKeepsReadingAndNeverReplacesAFile)
{
    const std::string path = SxTest::ScratchPath("before.bin");
    const std::string moved = SxTest::ScratchPath("after.bin");
    const std::string other = SxTest::ScratchPath("other.bin");
    WriteBytes(path, Counting(50));
    WriteBytes(other, {1, 2, 3});

    CodecFileReader reader(path.c_str(), 0, 0);
    reader.Open();
    uint8_t buffer[8];
    ASSERT_EQ(reader.Read(buffer, 5), 5);
    // Five bytes have been read, so the next read has to start at byte 5. The reader keeps its
    // position across the rename, even if it closes and reopens the file to do it.
    reader.Rename(path.c_str(), moved.c_str());
    EXPECT_FALSE(DoesFileExist(path.c_str()));
    ASSERT_EQ(reader.Read(buffer, 2), 2);
    EXPECT_EQ(buffer[0], 5);

    // The target exists, so the rename is refused. Its three bytes stay as they were, and the
    // reader goes on with byte 7 after the 5 and 6 read above.
    EXPECT_EQ(StatusOf([&] { reader.Rename(moved.c_str(), other.c_str()); }), Serr::StatusTargetInUse);
    EXPECT_EQ(ReadBytes(other), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(reader.Read(buffer, 1), 1); // still open where it was
    EXPECT_EQ(buffer[0], 7);
}

namespace {

struct Member {
    const char* name;
    // Bytes of one sample in the file, used for the expected file size and for reversing the
    // samples of the swapped members.
    int bytesPerSample;
    // Says that the file has to be the byte-reversed form of the last plain member before this one
    // in the list.
    bool swapped;
    // The largest difference allowed between a sample written and the same sample read back, on a
    // scale where full level is 1.
    float tolerance;
    // Both makers get the channel count as their second argument and return a codec that takes
    // over the writer or reader.
    std::function<AudioEncoder*(CodecWriter*, int)> encoder;
    std::function<AudioDecoder*(CodecReader*, int)> decoder;
};

// sizeof(T) serves as the sample size in the file, so a packed sample type may not contain
// padding.
template <class T> Member PlainMember(const char* name, float tolerance)
{
    return {name,
            sizeof(T),
            false,
            tolerance,
            [](CodecWriter* w, int c) { return new BasicEncoder<T>(w, c); },
            [](CodecReader* r, int c) { return new BasicDecoder<T>(r, c); }};
}

template <class T> Member Swapped(const char* name, float tolerance)
{
    return {name,
            sizeof(T),
            true,
            tolerance,
            [](CodecWriter* w, int c) { return new BasicSwapEncoder<T>(w, c); },
            [](CodecReader* r, int c) { return new BasicSwapDecoder<T>(r, c); }};
}

// Near full level both laws have steps of about 1/32 = 0.03125, so 0.032 allows for one whole
// step. The two functions are captured by value because the lambdas outlive this call.
Member Companded(const char* name, SampleFunction encode, SampleFunction decode)
{
    return {name,
            1,
            false,
            0.032f,
            [encode](CodecWriter* w, int c) { return new BasicEncoderFn<unsigned char>(w, c, encode); },
            [decode](CodecReader* r, int c) { return new BasicDecoderFn<unsigned char>(r, c, decode); }};
}

} // namespace

// Every member of the family writes a file of the expected size and reads back what was written (within its
// resolution), from the file's map and through the system alike, in blocks that do not divide the buffers, and
// seeks to any frame. The byte-swapping members write
// the plain member's bytes reversed per sample.
TEST(Codecs, EveryPlainMemberRoundTripsThroughAFile)
{
    // Each swapped entry has to come right after its plain one: the loop compares it with the
    // bytes kept from the last entry that was not swapped. The passthrough encoder is read back
    // with the plain float decoder, which shows that it writes the floats unchanged.
    const std::vector<Member> family = {
        PlainMember<char>("int8", 1.0f / 127),
        PlainMember<unsigned char>("uint8", 1.0f / 127),
        PlainMember<short>("int16", 1.0f / 32767),
        Swapped<short>("int16 swapped", 1.0f / 32767),
        PlainMember<unsigned short>("uint16", 1.0f / 32767),
        Swapped<unsigned short>("uint16 swapped", 1.0f / 32767),
        PlainMember<pcm12>("pcm12", 1.0f / 1024),
        Swapped<pcm12>("pcm12 swapped", 1.0f / 1024),
        PlainMember<pcmu12>("pcmu12", 1.0f / 1024),
        PlainMember<pcm24>("pcm24", 1.0f / 8388607),
        Swapped<pcm24>("pcm24 swapped", 1.0f / 8388607),
        PlainMember<int>("int32", 1e-7f),
        Swapped<int>("int32 swapped", 1e-7f),
        PlainMember<float>("float", 0),
        Swapped<float>("float swapped", 0),
        PlainMember<double>("double", 0),
        Swapped<double>("double swapped", 0),
        Companded("mu-law", FloatToMuLaw, MuLawToFloat),
        Companded("a-law", FloatToALaw, ALawToFloat),
        Companded("isdn a-law", FloatToIsdnALaw, IsdnALawToFloat),
        {"passthrough", 4, false, 0, [](CodecWriter* w, int c) { return new PassthroughEncoder(w, c); },
         [](CodecReader* r, int c) { return new BasicDecoder<float>(r, c); }},
    };
    constexpr int Frames = 20000; // more than one 32 KB buffer of any member
    for (const int channels : {1, 2}) {
        std::vector<float> signal(static_cast<size_t>(Frames) * channels);
        // The sum stays between -0.9 and 0.95, so nothing clips. The step of 0.05 on every seventh
        // sample is larger than the widest tolerance, so samples that are shifted or change
        // channels are noticed, which the slow sine alone would not show.
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.9f * std::sin(static_cast<float>(i) * 0.001f) + (i % 7 == 0 ? 0.05f : 0.0f);
        std::vector<uint8_t> plainBytes;
        for (const Member& member : family) {
            SCOPED_TRACE(std::string(member.name) + (channels == 2 ? " stereo" : " mono"));
            const std::string path = SxTest::ScratchPath("family.raw");
            TestFile file;
            file.makeEncoder = [&](CodecWriter* w) { return member.encoder(w, channels); };
            ASSERT_EQ(file.OpenWrite(path.c_str(), nullptr), Serr::StatusOk);
            // Six writes of 3001 frames and a last one of 1994, so the ends of the writes do not
            // fall on round buffer sizes.
            for (int at = 0; at < Frames; at += 3001) {
                const int n = std::min(3001, Frames - at);
                ASSERT_EQ(file.Write(signal.data() + static_cast<size_t>(at) * channels, n), Serr::StatusOk);
            }
            // The file may be compared only after this, since an encoder can hold back samples
            // until it is closed.
            ASSERT_EQ(file.CloseWrite(), Serr::StatusOk);
            ASSERT_EQ(file.Write(signal.data(), 1), Serr::StatusNotAvailable);

            const std::vector<uint8_t> bytes = ReadBytes(path);
            ASSERT_EQ(bytes.size(), static_cast<size_t>(Frames) * channels * member.bytesPerSample);
            if (member.swapped) {
                const int w = member.bytesPerSample;
                // Has to hold before the loop below, which indexes both arrays by the same
                // positions.
                ASSERT_EQ(plainBytes.size(), bytes.size());
                // Each sample is compared from opposite ends: with three bytes, bytes 0, 1 and 2
                // of the swapped file equal bytes 2, 1 and 0 of the plain one.
                for (size_t s = 0; s < bytes.size(); s += static_cast<size_t>(w))
                    for (int k = 0; k < w; ++k)
                        ASSERT_EQ(bytes[s + static_cast<size_t>(k)], plainBytes[s + static_cast<size_t>(w - 1 - k)]);
            } else {
                plainBytes = bytes;
            }

            file.frames = Frames;
            file.makeDecoder = [&](const char* p) { return member.decoder(new CodecFileReader(p, 0, 0), channels); };
            ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
            EXPECT_EQ(file.GetLength(), Frames);
            const std::vector<float> back = CodecReadAll(file, channels, 777);
            ASSERT_EQ(back.size(), signal.size());
            // The extra 1e-7 leaves room for float rounding, also for the members whose tolerance
            // is 0.
            for (size_t i = 0; i < signal.size(); ++i)
                ASSERT_NEAR(back[i], signal[i], member.tolerance + 1e-7f) << i;

            // Compared exactly with the first pass rather than with the signal: after a seek a
            // frame has to decode to the same value as in sequence, whatever the member's
            // resolution.
            ASSERT_EQ(file.Seek(12345), Serr::StatusOk);
            std::vector<float> some(static_cast<size_t>(10) * channels);
            ASSERT_EQ(file.Read(some.data(), 10), 10);
            for (int i = 0; i < 10 * channels; ++i)
                ASSERT_EQ(some[i], back[static_cast<size_t>(12345) * channels + i]);
            EXPECT_EQ(file.Seek(Frames + 1), Serr::StatusCannotSeek);
            EXPECT_EQ(file.CloseRead(), Serr::StatusOk);
            EXPECT_EQ(file.GetLength(), 0);
            // Read returns a count of frames, so a status has to be negated to be told apart from
            // one. The other calls return the status as it is.
            EXPECT_EQ(file.Read(some.data(), 1), -Serr::StatusNotAvailable);
        }
    }
}

// Only the counts are checked, since the counting bytes make arbitrary samples. In the first file,
// 42 bytes at four a frame give 10 frames and leave two bytes, which must not turn into a frame
// with a made-up right sample.
TEST(Codecs, DataEndingInHalfAFrameGivesWholeFramesOnly)
{
    const std::string path = SxTest::ScratchPath("half.raw");
    WriteBytes(path, Counting(4 * 10 + 2)); // ten stereo 16-bit frames and one left sample
    TestFile file;
    file.makeDecoder = [](const char* p) { return new BasicDecoder<short>(new CodecFileReader(p, 0, 0), 2); };
    ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    std::vector<float> buffer(200);
    EXPECT_EQ(file.Read(buffer.data(), 100), 10);
    EXPECT_EQ(file.Read(buffer.data(), 100), 0);

    // The double decoder, which goes through its buffer, does the same.
    WriteBytes(path, Counting(16 * 3000 + 8));
    file.makeDecoder = [](const char* p) { return new BasicDecoder<double>(new CodecFileReader(p, 0, 0), 2); };
    ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    // Room for 4000 stereo frames, more than the file has: 48008 bytes at 16 a frame give 3000
    // frames and half of another.
    buffer.resize(2 * 4000);
    EXPECT_EQ(file.Read(buffer.data(), 4000), 3000);
    EXPECT_EQ(file.Read(buffer.data(), 4000), 0);
}

TEST(AudioBase, SidesThatAreNotOpen)
{
    TestFile file;
    float sample[2] = {0, 0};
    EXPECT_EQ(file.Read(sample, 1), -Serr::StatusNotAvailable);
    EXPECT_EQ(file.Seek(0), Serr::StatusNotAvailable);
    // The sides differ here: closing a read side that is not open succeeds, while closing such a
    // write side below answers StatusNotAvailable.
    EXPECT_EQ(file.CloseRead(), Serr::StatusOk);
    EXPECT_EQ(file.Write(sample, 1), Serr::StatusNotAvailable);
    EXPECT_EQ(file.CloseWrite(), Serr::StatusNotAvailable);
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_EQ(file.Reserved(), Serr::StatusNotSupported);

    file.makeDecoder = [](const char* p) { return new BasicDecoder<short>(new CodecFileReader(p, 0, 0), 1); };
    EXPECT_EQ(file.OpenRead(SxTest::ScratchPath("nothing.raw").c_str(), nullptr), Serr::StatusCannotOpen);
    // The failed open above leaves the read side closed rather than half open.
    EXPECT_EQ(file.Read(sample, 1), -Serr::StatusNotAvailable);
    // The file is the same missing one as above, yet the answer is StatusInvalidParameter: the
    // channel count is checked before the file is opened.
    for (const int channels : {0, 65}) {
        file.makeDecoder = [&](const char* p) {
            return new BasicDecoder<short>(new CodecFileReader(p, 0, 0), channels);
        };
        EXPECT_EQ(file.OpenRead(SxTest::ScratchPath("nothing.raw").c_str(), nullptr), Serr::StatusInvalidParameter);
    }
}

TEST(AudioBase, AskAnswersTheDefaultWithoutAnAsker)
{
    // Answers no while the default is yes, so the result shows which of the two was used. It is
    // declared before the file and so outlives it.
    struct Always : Sap::Asker {
        int Ask(const char*, int, int) noexcept override { return Sap::AskNo; }
    } no;
    TestFile file;
    EXPECT_EQ(file.Ask("?", Sap::AskNo | Sap::AskYes, Sap::AskYes), Sap::AskYes);
    file.Attach(nullptr, nullptr, &no);
    EXPECT_EQ(file.Ask("?", Sap::AskNo | Sap::AskYes, Sap::AskYes), Sap::AskNo);
}

namespace {

// A decoder whose reading throws what the test gives it.
class ThrowingDecoder : public AudioDecoder {
public:
    // The base is given one channel. The function runs in Read, Seek and Close, but not in the
    // constructor, so that opening still succeeds.
    ThrowingDecoder(CodecReader* r, std::function<void()> thrower) : AudioDecoder(r, 1, 0), fn(std::move(thrower)) {}
    int Read(float*, int) override
    {
        fn();
        return 0;
    }
    void Seek(int64_t) override { fn(); }
    // The base closes first and the exception follows, so the reader is already closed when the
    // failure is reported.
    void Close() override
    {
        AudioDecoder::Close();
        fn();
    }
    std::function<void()> fn;
};

// A writer that fails on every write, as a full disk does.
class FullWriter : public CodecWriter {
public:
    // Opening and closing succeed, so that the failure can come only from a write.
    void Open() override {}
    void Close() override {}
    void Write(const void*, int) override { throw Serr::Exception(Serr::StatusCannotWrite); }
};

} // namespace

TEST(AudioBase, NoExceptionCrossesTheInterface)
{
    const std::string path = SxTest::ScratchPath("throwing.raw");
    WriteBytes(path, Counting(16));
    // An exhausted memory and any other standard exception are mapped to fixed statuses, while the
    // program's own exception keeps the status it carries.
    const std::vector<std::pair<std::function<void()>, int>> cases = {
        {[] { throw std::bad_alloc(); }, Serr::StatusNoMemory},
        {[] { throw std::runtime_error("odd"); }, Serr::StatusUnknown},
        {[] { throw Serr::Exception(Serr::StatusCorrupt); }, Serr::StatusCorrupt},
    };
    for (const auto& [thrower, status] : cases) {
        TestFile file;
        file.makeDecoder = [&](const char* p) { return new ThrowingDecoder(new CodecFileReader(p, 0, 0), thrower); };
        ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
        float sample = 0;
        // Only Read negates the status; Seek and CloseRead give it as it is.
        EXPECT_EQ(file.Read(&sample, 1), -status);
        EXPECT_EQ(file.Seek(0), status);
        EXPECT_EQ(file.CloseRead(), status);
        EXPECT_EQ(file.Read(&sample, 1), -Serr::StatusNotAvailable); // destroyed all the same
    }

    // A write that fails reports its status; closing still destroys the encoder and closes the file.
    TestFile file;
    // The maker owns the writer it gets and does not use it here, so it deletes it. The encoder
    // gets the failing writer instead.
    file.makeEncoder = [](CodecWriter* w) {
        delete w;
        return new BasicEncoder<short>(new FullWriter, 1);
    };
    ASSERT_EQ(file.OpenWrite(SxTest::ScratchPath("full.raw").c_str(), nullptr), Serr::StatusOk);
    float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Four samples already fail in Write itself, so this encoder does not hold them back. That
    // leaves nothing for the close to write, and the close can succeed.
    EXPECT_EQ(file.Write(samples, 4), Serr::StatusCannotWrite);
    EXPECT_EQ(file.CloseWrite(), Serr::StatusOk);
    EXPECT_EQ(file.Write(samples, 4), Serr::StatusNotAvailable);
}

namespace {

// Mono: every input byte b becomes the sample b / 256, at most `perStep` bytes a step.
class ByteDecoder : public SequentialDecoder {
public:
    // The 8 and 1 given to the base make a frame one byte long when it seeks, so frame 300 is
    // looked for at byte 300. A total of 0 means that the length is not known.
    ByteDecoder(CodecReader* r, int64_t total, int step) : SequentialDecoder(r, 1, 8, 1, total), perStep(step) {}
    int steps = 0;

protected:
    // On entry the two counts say how many bytes are available and how much room there is; on
    // return, how many were used and produced. With 4096 bytes, room for 16384 and perStep 1000, a
    // step takes 1000 bytes and produces 4000.
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool) override
    {
        ++steps;
        const int n = std::min({*inBytes, *outBytes / 4, perStep});
        for (int i = 0; i < n; ++i) {
            const float v = input[i] / 256.0f;
            // Copied rather than assigned through a float pointer, since the output is a plain
            // byte buffer.
            std::memcpy(output + 4 * i, &v, 4);
        }
        *inBytes = n;
        *outBytes = 4 * n;
    }
    int perStep;
};

// A step that makes no progress at all, or that produces one frame from nothing forever.
class StuckDecoder : public SequentialDecoder {
public:
    StuckDecoder(CodecReader* r, bool producing) : SequentialDecoder(r, 1, 8, 1), produces(producing) {}

protected:
    // It never takes any input. Depending on the flag it also produces nothing, or else one silent
    // frame a step, so the data would never run out.
    void Decode(const uint8_t*, uint8_t* output, int* inBytes, int* outBytes, bool) override
    {
        *inBytes = 0;
        *outBytes = produces ? 4 : 0;
        if (produces)
            std::memset(output, 0, 4);
    }
    bool produces;
};

} // namespace

TEST(SequentialDecoder, StopsExactlyAtAKnownTotalAndSeeksByTheBitRate)
{
    const std::string path = SxTest::ScratchPath("stream.bin");
    WriteBytes(path, Counting(100000));
    TestFile file;
    // The file has 100000 bytes, so the total of 70000 has to end the stream before the data does.
    // Neither the steps of 1000 nor the reads of 4097 frames line up with the other, so frames
    // left over from one step have to be kept for the next read.
    file.makeDecoder = [](const char* p) { return new ByteDecoder(new CodecFileReader(p, 0, 0), 70000, 1000); };
    ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    const std::vector<float> all = CodecReadAll(file, 1, 4097);
    ASSERT_EQ(all.size(), 70000u);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<float>(i % 256) / 256.0f) << i;

    ASSERT_EQ(file.Seek(300), Serr::StatusOk);
    float some[3];
    ASSERT_EQ(file.Read(some, 3), 3);
    EXPECT_EQ(some[0], 44 / 256.0f); // byte 300
    EXPECT_EQ(some[2], 46 / 256.0f);

    // Without a total the stream ends with the data.
    file.makeDecoder = [](const char* p) { return new ByteDecoder(new CodecFileReader(p, 0, 0), 0, 40000); };
    ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    EXPECT_EQ(CodecReadAll(file, 1, 10000).size(), 100000u);
}

TEST(SequentialDecoder, AStepWithoutProgressEndsInStatus12)
{
    const std::string path = SxTest::ScratchPath("stuck.bin");
    WriteBytes(path, Counting(10));
    for (const bool producing : {false, true}) {
        TestFile file;
        file.makeDecoder = [&](const char* p) { return new StuckDecoder(new CodecFileReader(p, 0, 0), producing); };
        ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
        float buffer[16];
        int result = 0;
        // The decoder that produces may deliver frames for a while before it is given up. The
        // limit of 5000 reads makes the test fail instead of running forever if that never
        // happens.
        for (int i = 0; i < 5000 && result >= 0; ++i)
            result = file.Read(buffer, 16);
        EXPECT_EQ(result, -Serr::StatusNoCodec) << producing;
    }
}

namespace {

// Mono: each float becomes one byte (the top byte of its 8-bit clip); `consume` false makes it stall.
class ByteEncoder : public SequentialEncoder {
public:
    ByteEncoder(CodecWriter* w, bool consuming) : SequentialEncoder(w, 1), consume(consuming) {}

protected:
    // A sample v becomes the byte v * 100, cut to a whole number: 0.5 gives 50. Values have to
    // stay from 0 to below 2.56 to fit.
    void Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool) override
    {
        // Takes nothing but reports one byte of output, so a caller that looked only at the output
        // would believe that the step was getting on.
        if (!consume) {
            *inBytes = 0;
            *outBytes = 1;
            output[0] = 0;
            return;
        }
        // Four bytes go in for each one that comes out; the smaller of the two limits decides, and
        // input that does not fit stays for the next step.
        const int n = std::min(*inBytes / 4, *outBytes);
        for (int i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, input + 4 * i, 4);
            output[i] = static_cast<uint8_t>(static_cast<int>(v * 100.0f));
        }
        *inBytes = 4 * n;
        *outBytes = n;
    }
    bool consume;
};

} // namespace

TEST(SequentialEncoder, WritesEverythingOnCloseAndGivesUpOnAStallingStep)
{
    const std::string path = SxTest::ScratchPath("encoded.bin");
    TestFile file;
    file.makeEncoder = [](CodecWriter* w) { return new ByteEncoder(w, true); };
    ASSERT_EQ(file.OpenWrite(path.c_str(), nullptr), Serr::StatusOk);
    std::vector<float> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i % 100) / 100.0f;
    // 60 writes of 333 samples and a last one of 20, so the encoder has to gather its input across
    // calls.
    for (size_t at = 0; at < samples.size(); at += 333)
        ASSERT_EQ(file.Write(samples.data() + at, static_cast<int>(std::min<size_t>(333, samples.size() - at))),
                  Serr::StatusOk);
    ASSERT_EQ(file.CloseWrite(), Serr::StatusOk);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), samples.size());
    // The same expression as in Encode, so that both sides cut a value such as 0.29 * 100 the same
    // way.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], static_cast<uint8_t>(static_cast<int>(samples[i] * 100.0f))) << i;

    file.makeEncoder = [](CodecWriter* w) { return new ByteEncoder(w, false); };
    ASSERT_EQ(file.OpenWrite(path.c_str(), nullptr), Serr::StatusOk);
    EXPECT_EQ(file.Write(samples.data(), 9000), Serr::StatusNoCodec); // fills its buffer, then stalls
    EXPECT_EQ(file.CloseWrite(), Serr::StatusNoCodec);                // the flush only produces: given up too
    // The failed close has still removed the encoder, so there is nothing left to close.
    EXPECT_EQ(file.CloseWrite(), Serr::StatusNotAvailable);
}

namespace {

// Blocks of 10 bytes holding five 16-bit samples, mono.
class PairBlocks : public BlockDecoder {
public:
    // The 5 and 10 are the frames and the bytes of a block, which the base needs to find the block
    // that holds a frame.
    explicit PairBlocks(CodecReader* r) : BlockDecoder(r, 1, 64, 5, 10) {}
    int passes = 0;

protected:
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool) override
    {
        ++passes;
        // Only whole blocks are taken: ten bytes in become five floats, or 20 bytes, out. With 25
        // bytes and enough room it decodes two blocks and leaves five bytes unused.
        const int blocks = std::min(*inBytes / 10, *outBytes / 20);
        // The 16-bit samples are put at the start of the output because Int16ToFloat widens them
        // in place, from ten bytes a block to 20.
        std::memcpy(output, input, static_cast<size_t>(blocks) * 10);
        Int16ToFloat(output, blocks * 5);
        *inBytes = blocks * 10;
        *outBytes = blocks * 20;
    }
};

} // namespace

TEST(BlockDecoder, ReadsFromInsideABlockAndEndsWithTheData)
{
    const std::string path = SxTest::ScratchPath("blocks.bin");
    std::vector<uint8_t> bytes;
    // Sample s holds s * 100, so each value tells its position. The 206 bytes are 20 blocks and
    // six bytes over.
    for (int16_t s = 0; s < 103; ++s) { // 20 whole blocks and 3 samples more
        bytes.resize(bytes.size() + 2);
        SxSys::PutLe16(bytes.data() + bytes.size() - 2, static_cast<uint16_t>(s * 100));
    }
    WriteBytes(path, bytes);
    TestFile file;
    file.makeDecoder = [](const char* p) { return new PairBlocks(new CodecFileReader(p, 0, 0)); };
    ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    // Frame 7 is the third of the block that holds frames 5 to 9, so the decoder has to start at
    // that block and drop two frames.
    ASSERT_EQ(file.Seek(7), Serr::StatusOk);
    // Frames 7 to 19 run from inside one block through the end of the second block after it.
    std::vector<float> got(13);
    ASSERT_EQ(file.Read(got.data(), 13), 13);
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(got[i], static_cast<float>((7 + i) * 100) / 32767.0f) << i;
    ASSERT_EQ(file.Seek(0), Serr::StatusOk);
    // Reads of nine frames do not line up with blocks of five, so a block has to be split between
    // reads.
    const std::vector<float> all = CodecReadAll(file, 1, 9);
    ASSERT_EQ(all.size(), 100u); // the three samples of the unfinished block are not a block
    EXPECT_EQ(all[99], 9900 / 32767.0f);
}
