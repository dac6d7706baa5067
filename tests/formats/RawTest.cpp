// The raw, numerical text and temporary-file types on files assembled byte by byte: the header area, whole frames,
// the codecs of the encodings and widths, stored settings (refused when they describe no sample), the text codecs
// in the C locale, and the temporary file as the engine writes it.
#include "FormatFiles.h"

#include "engine/FileStorage.h"
#include "formats/FormatRegistry.h"
#include "formats/Raw.h"
#include "plugins/ConfigStream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

// Builds the integer PCM format that the tests vary. Nothing is checked here, so a case can ask
// for impossible values such as 40 bits or a header of -4. Members not set below keep the defaults
// of RawFormat. The two bools and the header size are positional: Pcm(8, 1, 8000, true, false,
// 100) is signed, little endian, behind 100 bytes.
RawFormat Pcm(int bits, int channels, int rate, bool isSigned = true, bool big = false, int header = 0)
{
    RawFormat f;
    f.encoding = RawFormat::Pcm;
    f.bits = bits;
    f.channels = channels;
    f.rate = rate;
    f.isSigned = isSigned ? 1 : 0;
    f.byteOrder = big ? 1 : 0;
    f.headerSize = header;
    return f;
}

// A settings stream over bytes in memory.
class MemoryRead final : public Sbase::ConfigRead {
public:
    // Takes its own copy of the bytes, so a test may pass a temporary or reuse the source.
    explicit MemoryRead(Bytes b) : bytes(std::move(b)) {}
    bool ReadString(char*, int) override { return false; }
    bool Read(void* data, int n) override
    {
        // The sign is tested first, because a negative n cast to size_t would become a huge count.
        // A refused read leaves both the position and the caller's buffer as they were: with 6
        // bytes held and 4 already read, asking for 4 more fails and `at` stays 4. Reading 0 bytes
        // succeeds even at the end.
        if (n < 0 || at + static_cast<size_t>(n) > bytes.size())
            return false;
        std::memcpy(data, bytes.data() + at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        return true;
    }
    // Open to the tests, which patch a record in place after the stream is built.
    Bytes bytes;
    // Index of the next unread byte; Read never moves it past bytes.size().
    size_t at = 0;
};

// Lays out a stored settings record by hand, so that a test can store values no valid format would
// have. Five 32-bit words, two single bytes and two more words make 5 * 4 + 2 + 2 * 4 = 30 bytes,
// the size that WriteConfig is expected to produce. The fields after `bits` are the same in every
// record.
Bytes SettingsRecord(int32_t version, int32_t encoding, int32_t rate, int32_t channels, int32_t bits)
{
    SxSys::ByteWriter w;
    for (int32_t v : {version, encoding, rate, channels, bits})
        w.Le32(static_cast<uint32_t>(v));
    w.U8(1);
    w.U8(0);
    w.Le32(0x14);
    w.Le32(0);
    return w.bytes;
}

// Pads the header line with spaces to 78 characters and ends it with CR LF, so the body starts at
// byte 80, the headerSize of the text formats. A header longer than 78 characters would be cut,
// losing its closing bracket.
std::string TextFile(const std::string& header, const std::string& body)
{
    std::string line = header;
    line.resize(78, ' ');
    return line + "\r\n" + body;
}

// Copies by the string's length, so no terminating zero gets into the file.
Bytes AsBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

} // namespace

// Checks the three registrations against the objects created from them, then the prepared formats
// each type offers. Name and flags must agree on both sides, since the record's flags are compared
// with the same value as GetAbilities of the created object.
TEST(RawTest, RegistrationsAndFormatLists)
{
    struct Case {
        const AudioRegister* record;
        const char* name;
        uint32_t flags;
        const char* extensions;
        bool probe;
    };
    const Case cases[] = {
        {RawRegister(), "Raw", 0x4C1, "snd, raw", false},
        {TextRegister(), "Numerical Text", 0xC0, "txt", true},
        {TmpRegister(), "Sonatrix 临时文件", 0x40, "tmp", true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->name, c.name);
        EXPECT_EQ(c.record->flags, c.flags) << c.name;
        EXPECT_STREQ(c.record->extensions, c.extensions);
        // Raw is the one type of the three without a probe: bare samples carry no mark to
        // recognise them by.
        EXPECT_EQ(c.record->probe != nullptr, c.probe) << c.name;
        PluginPtr<Sap::AudioFile> made(CreateBuiltinAudioFile(c.name));
        ASSERT_TRUE(made) << c.name;
        EXPECT_STREQ(made->GetName(), c.name);
        EXPECT_EQ(made->GetAbilities(), c.flags) << c.name;
    }

    Raw raw;
    PluginPtr<Sap::FormatList> list(raw.CreateFormatList());
    // Fatal, because the entries below are fetched by index up to 45 and dereferenced without a
    // null check.
    ASSERT_EQ(list->count, 46);
    struct Entry {
        int index;
        const char* description;
        uint32_t flags;
    };
    // A sample of the 46 entries. In each one an even index is stereo and the odd index after it
    // mono. The two signed 16-bit little-endian entries carry the extra bit 0x01, and the ASCII
    // encodings add 0x28 to the usual 0x14.
    const Entry entries[] = {
        {0, "PCM unsigned 8 bit, 立体声", 0x14},
        {3, "PCM signed 8 bit, 单声", 0x14},
        {4, "PCM unsigned 12 bit, little endian, 立体声", 0x14},
        {14, "PCM signed 16 bit, little endian, 立体声", 0x15},
        {15, "PCM signed 16 bit, little endian, 单声", 0x15},
        {18, "PCM signed 16 bit, big endian, 立体声", 0x14},
        {23, "PCM signed 24 bit, big endian, 单声", 0x14},
        {27, "PCM signed 32 bit, big endian, 单声", 0x14},
        {28, "\xC2\xB5-Law, 立体声", 0x14},
        {33, "ISDN A-Law, 单声", 0x14},
        {34, "ASCII float, 立体声", 0x3C},
        {37, "ASCII integer, 单声", 0x3C},
        {38, "IEEE float signed 32 bit, little endian, 立体声", 0x14},
        {45, "IEEE float signed 64 bit, big endian, 单声", 0x14},
    };
    for (const Entry& e : entries) {
        EXPECT_STREQ(list->Get(e.index)->GetDescription(), e.description) << e.index;
        EXPECT_EQ(list->Get(e.index)->GetFlags(), e.flags) << e.index;
        // The prepared formats leave the rate open as 0. A caller has to set one before opening a
        // file, since Raw refuses rate 0.
        EXPECT_EQ(list->Get(e.index)->GetRate(), 0);
    }
    // The index equal to the count is the first one out of range and gives null.
    EXPECT_EQ(list->Get(46), nullptr);

    Text text;
    PluginPtr<Sap::FormatList> texts(text.CreateFormatList());
    ASSERT_EQ(texts->count, 4);
    EXPECT_STREQ(texts->Get(0)->GetTypeName(), "Numerical Text");
    EXPECT_EQ(texts->Get(0)->GetFlags(), 0x3Du);
    EXPECT_EQ(texts->Get(3)->GetFlags(), 0x3Cu);
    // The cast relies on the text formats deriving from RawFormat. The 80 bytes are the fixed
    // header line that TextFile builds.
    EXPECT_EQ(dynamic_cast<RawFormat*>(texts->Get(3))->headerSize, 80);
    Tmp tmp;
    EXPECT_EQ(tmp.CreateFormatList(), nullptr);
}

// Covers which differences Equals looks at, how the description follows the fields, and the limits
// of the setters.
TEST(RawTest, FormatsCompareDescribeAndRefuseOutOfRangeSettings)
{
    RawFormat a = Pcm(8, 1, 8000, true, false), b = Pcm(8, 1, 8000, true, true);
    EXPECT_TRUE(a.Equals(&b)); // 8-bit samples have no byte order
    RawFormat c = Pcm(16, 1, 8000, true, false), d = Pcm(16, 1, 8000, true, true);
    EXPECT_FALSE(c.Equals(&d));
    RawFormat e = Pcm(16, 1, 11025);
    // With the flags of both cleared, the differing rates 8000 and 11025 count. Setting
    // FormatAnyRate on the argument alone is then enough to make the two equal.
    c.flags = e.flags = 0;
    EXPECT_FALSE(c.Equals(&e));
    e.flags |= Sap::FormatAnyRate;
    EXPECT_TRUE(c.Equals(&e));
    TextFormat t;
    t.encoding = RawFormat::Pcm;
    t.bits = 16;
    EXPECT_FALSE(c.Equals(&t)); // another type name

    RawFormat f = Pcm(16, 2, 44100);
    // The bit rate is derived: 44100 * 2 * 16 = 1411200 bits per second, shown as 1411 kbps.
    EXPECT_STREQ(f.GetDescription(), "PCM signed 16 bit, little endian, 44100 Hz, 1411 kbps, 立体声");
    f.showByteOrder = 0;
    EXPECT_STREQ(f.GetDescription(), "PCM signed 16 bit, 44100 Hz, 1411 kbps, 立体声");
    // An encoding without a known name gives an empty string, not a null pointer.
    f.encoding = 1000;
    EXPECT_STREQ(f.GetDescription(), "");

    EXPECT_EQ(f.SetChannels(3), Serr::StatusNotSupported);
    // 0 marks an open rate in the lists but cannot be set. The upper limit of 192000 is inclusive.
    EXPECT_EQ(f.SetRate(0), Serr::StatusNotSupported);
    EXPECT_EQ(f.SetRate(192001), Serr::StatusNotSupported);
    EXPECT_EQ(f.SetRate(192000), Serr::StatusOk);
    EXPECT_EQ(f.SetBitRate(128000), Serr::StatusNotSupported);
}

// A 1000-byte file read as 16-bit stereo behind a 100-byte header: 225 frames, the header kept and written back.
TEST(RawTest, HeaderAreaIsKeptAndWrittenBack)
{
    Bytes file(1000);
    // Stepping by 7 makes neighbouring bytes differ and repeats only after 256 bytes, so a header
    // or sample area shifted by a few bytes would not compare equal.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 7);
    RawFormat format = Pcm(16, 2, 22050, true, false, 100);
    Opened<Raw> o(file, "header.raw", Sap::AskYes, &format);
    ASSERT_EQ(o.status, Serr::StatusOk);
    EXPECT_EQ(o.file.GetLength(), 225);
    ASSERT_EQ(o.file.current.headerBytes.size(), 100u);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 100, o.file.current.headerBytes.begin()));
    const std::vector<float> samples = o.Samples(2);
    // (1000 - 100) / 4 bytes per frame gives 225 frames, and two channels give 450 samples.
    ASSERT_EQ(samples.size(), 450u);
    // Bytes 100 and 101 are 0xBC and 0xC3, which as a little-endian word make -15428, or about
    // -0.4708 after division by 32767.
    EXPECT_FLOAT_EQ(samples[0], static_cast<int16_t>(SxSys::GetLe16(file.data() + 100)) / 32767.0f);

    // The header bytes were filled in by opening the file, and this format is the only thing that
    // carries them to the new writer. The format passed to the open call would not show that.
    PluginPtr<Sap::Format> same(o.file.GetFormat());
    const std::string out = SxTest::ScratchPath("header-out.raw");
    Raw writer;
    ASSERT_EQ(WriteThrough(writer, out, same.get(), samples, 2), Serr::StatusOk);
    // Equality of the whole file covers the header area and also demands that each 16-bit word
    // survives the way to float and back unchanged.
    EXPECT_EQ(ReadFile(out), file);
}

// Shows how the length is rounded down to whole frames, and which status is given when no frame is
// left or the format itself cannot be used.
TEST(RawTest, WholeFramesHeaderSizesAndMissingFormats)
{
    struct Case {
        const char* what;
        size_t fileBytes;
        RawFormat format;
        int status;
        int64_t frames;
    };
    // A 16-bit stereo frame is 4 bytes, so 3 bytes hold no frame and 6 bytes hold one. Files with
    // a usable format but no frame answer StatusNoAudio; a bad header size, rate or width answers
    // StatusFormatNotSupported although the file has bytes enough.
    const Case cases[] = {
        {"shorter than a frame", 3, Pcm(16, 2, 8000), Serr::StatusNoAudio, 0},
        {"one frame and a half", 6, Pcm(16, 2, 8000), Serr::StatusOk, 1},
        // A header area that takes the whole file leaves no samples (it is never read as samples itself).
        {"header as large as the file", 100, Pcm(8, 1, 8000, true, false, 100), Serr::StatusNoAudio, 0},
        {"header larger than the file", 100, Pcm(8, 1, 8000, true, false, 5000), Serr::StatusNoAudio, 0},
        {"negative header size", 100, Pcm(8, 1, 8000, true, false, -4), Serr::StatusFormatNotSupported, 0},
        {"rate 0", 100, Pcm(8, 1, 0), Serr::StatusFormatNotSupported, 0},
        {"40-bit PCM has no decoder", 100, Pcm(40, 1, 8000), Serr::StatusFormatNotSupported, 0},
        {"8-bit unsigned", 100, Pcm(8, 1, 8000, false), Serr::StatusOk, 100},
    };
    for (const Case& c : cases) {
        // The cases are const and the open call takes a pointer to a modifiable format, hence the
        // copy.
        RawFormat format = c.format;
        Opened<Raw> o(Bytes(c.fileBytes, 0x40), "frames.raw", Sap::AskYes, &format);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.file.GetLength(), c.frames) << c.what;
    }
    // Raw data does not describe itself, so opening it without a format is refused.
    Opened<Raw> none(Bytes(100, 1), "none.raw");
    EXPECT_EQ(none.status, Serr::StatusFormatNotSupported);
    // The rate is set so that a rate of 0 cannot be the reason for the refusal.
    TextFormat foreign;
    foreign.rate = 8000;
    Opened<Raw> text(Bytes(100, 1), "foreign.raw", Sap::AskYes, &foreign);
    EXPECT_EQ(text.status, Serr::StatusFormatNotSupported);
}


// Data that ends inside a frame: the whole frames are delivered and the bytes of the cut frame never reach the
// caller's buffer (the float pass-through once copied them behind the frames it reported).
TEST(RawTest, FrameCutByTheEndOfTheDataStaysOutOfTheBuffer)
{
    RawFormat float32 = Pcm(32, 2, 8000);
    float32.encoding = RawFormat::IeeeFloat;
    RawFormat float64 = float32;
    float64.bits = 64;
    const RawFormat formats[] = {Pcm(8, 2, 8000), Pcm(16, 2, 8000), Pcm(24, 2, 8000), Pcm(32, 2, 8000), float32,
                                 float64};
    for (const RawFormat& f : formats) {
        RawFormat format = f;
        // For 24-bit stereo this is 3 * 2 = 6, and the file below has 2 * 6 + 5 = 17 bytes: two
        // whole frames and a third that lacks just its last byte, the longest cut possible.
        const size_t frameBytes = static_cast<size_t>(format.BytesPerSample()) * 2;
        Opened<Raw> o(Bytes(2 * frameBytes + frameBytes - 1, 0x3F), "cut.raw", Sap::AskYes, &format);
        ASSERT_EQ(o.status, Serr::StatusOk) << format.bits;
        // Far outside what bytes of 0x3F decode to (about 0.75 as a 32-bit float), so any sample
        // written past the reported frames shows up.
        constexpr float kUntouched = 12345.0f;
        std::vector<float> buffer(20, kUntouched);
        EXPECT_EQ(o.file.Read(buffer.data(), 10), 2) << format.encoding << " " << format.bits;
        // Two stereo frames fill indices 0 to 3; everything from 4 on must keep the marker.
        for (size_t i = 4; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], kUntouched) << format.encoding << " " << format.bits << " at " << i;
        // The leftover bytes count as the end of the data: the next read gives 0, neither a frame
        // nor an error.
        EXPECT_EQ(o.file.Read(buffer.data(), 10), 0) << format.encoding << " " << format.bits;
    }
}
// Stored settings may say anything: bits or channels of 0 are refused with 16 instead of dividing by zero.
TEST(RawTest, StoredSettingsRoundTripAndAreCheckedBeforeUse)
{
    Raw raw;
    raw.current = Pcm(24, 2, 48000, true, true, 16);
    SXWriteConfig written;
    ASSERT_TRUE(raw.WriteConfig(&written));
    // SettingsRecord builds records of this same size by hand.
    ASSERT_EQ(written.Used(), 30);
    Raw back;
    MemoryRead stream(Bytes(written.Data(), written.Data() + written.Used()));
    ASSERT_TRUE(back.ReadConfig(&stream));
    EXPECT_TRUE(back.current.Equals(&raw.current));
    EXPECT_EQ(back.current.headerSize, 16);
    // Checked apart from Equals, which passes over the rate when its argument has FormatAnyRate.
    EXPECT_EQ(back.current.rate, 48000);

    // Another version is refused with false, and the settings read before stay: the rate is still
    // 48000, not the 8000 of this record.
    MemoryRead otherVersion(SettingsRecord(2, 0, 8000, 1, 16));
    EXPECT_FALSE(back.ReadConfig(&otherVersion));
    EXPECT_EQ(back.current.rate, 48000);
    MemoryRead shortRecord(Bytes(6, 0));
    // Stores version 1 in the first four bytes, so reading gets past the version and fails on the
    // next field, which has only two bytes left. Unlike an unwanted version, a record cut short
    // throws.
    SxSys::PutLe32(shortRecord.bytes.data(), 1);
    EXPECT_THROW(back.ReadConfig(&shortRecord), Sbase::ConfigException);

    struct Case {
        const char* what;
        Bytes record;
    };
    const Case cases[] = {
        {"bits 0", SettingsRecord(1, 0, 8000, 1, 0)},
        {"channels 0", SettingsRecord(1, 0, 8000, 0, 16)},
        {"channels 3", SettingsRecord(1, 0, 8000, 3, 16)},
        {"bits 0 of IEEE float", SettingsRecord(1, 6, 8000, 1, 0)},
    };
    // 400 bytes are plenty for a frame of any sane format, so the refusals below come from the
    // settings and not from a lack of audio.
    const std::string path = WriteScratch("settings.raw", Bytes(400, 9));
    for (const Case& c : cases) {
        Raw stored;
        MemoryRead s(c.record);
        // Loading does not judge the values; the bad record is accepted here and refused only when
        // a file is opened with it.
        ASSERT_TRUE(stored.ReadConfig(&s)) << c.what;
        PluginPtr<Sap::Format> format(stored.GetFormat());
        EXPECT_EQ(stored.OpenRead(path.c_str(), format.get()), Serr::StatusFormatNotSupported) << c.what;
        // Writing has to make the same check as reading, because the stored format reaches it by
        // its own path.
        EXPECT_EQ(stored.OpenWrite(SxTest::ScratchPath("settings-out.raw").c_str(), format.get()),
                  Serr::StatusFormatNotSupported)
            << c.what;
    }
}

// Every prepared binary format writes and reads back the signal within its resolution; 12-bit and unsigned 16-bit
// words hold the values the conversions give.
TEST(RawTest, EveryBinaryFormatRoundTrips)
{
    Raw lister;
    PluginPtr<Sap::FormatList> list(lister.CreateFormatList());
    for (int i = 0; i < list->count; ++i) {
        auto* entry = dynamic_cast<RawFormat*>(list->Get(i));
        // The ASCII encodings write numbers as text of varying length, so the size check below
        // could not hold for them.
        if (entry->encoding == RawFormat::AsciiFloat || entry->encoding == RawFormat::AsciiInteger)
            continue;
        // A copy, so that setting the rate does not change the list's own entry.
        RawFormat format = *entry;
        ASSERT_EQ(format.SetRate(16000), Serr::StatusOk);
        const std::string label = format.GetDescription();
        const std::vector<float> signal = Signal(1500, format.channels);
        const std::string path = SxTest::ScratchPath("round" + std::to_string(i) + ".raw");
        Raw writer;
        ASSERT_EQ(WriteThrough(writer, path, &format, signal, format.channels), Serr::StatusOk) << label;
        // 12-bit samples take two bytes each, so 1500 stereo frames of them make 6000 bytes.
        EXPECT_EQ(ReadFile(path).size(), signal.size() * format.BytesPerSample()) << label;
        Opened<Raw> o(ReadFile(path), "round.raw", Sap::AskYes, &format);
        ASSERT_EQ(o.status, Serr::StatusOk) << label;
        EXPECT_EQ(o.file.GetLength(), 1500) << label;
        // Each limit lies just above one step of the encoding: 1/128 is about 0.0078 for 8 bits,
        // 1/2048 about 0.0005 for 12 bits and 1/32768 about 0.00003 for 16 bits. The companded
        // encodings are coarsest at high levels, with steps of 1024 in 32768, about 0.031. IEEE
        // float has to come back practically unchanged.
        const double tolerance = format.encoding != RawFormat::Pcm
                                     ? (format.encoding == RawFormat::IeeeFloat ? 1e-7 : 0.035)
                                 : format.bits == 8  ? 0.01
                                 : format.bits == 12 ? 0.001
                                                     : 1e-4;
        EXPECT_LT(WorstDifference(o.Samples(format.channels), signal), tolerance) << label;
    }

    // 12-bit signed: 1.0, 0.0 and -1.0 are the words 2047, 0 and -2048, read back as 32752 and -32768 over 32767.
    RawFormat twelve = Pcm(12, 1, 8000);
    const std::string path = SxTest::ScratchPath("twelve.raw");
    Raw writer;
    ASSERT_EQ(WriteThrough(writer, path, &twelve, {1.0f, 0.0f, -1.0f}, 1), Serr::StatusOk);
    const Bytes words = ReadFile(path);
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(static_cast<int16_t>(SxSys::GetLe16(words.data())), 2047);
    EXPECT_EQ(static_cast<int16_t>(SxSys::GetLe16(words.data() + 2)), 0);
    EXPECT_EQ(static_cast<int16_t>(SxSys::GetLe16(words.data() + 4)), -2048);
    Opened<Raw> o(words, "twelve-in.raw", Sap::AskYes, &twelve);
    const std::vector<float> back = o.Samples(1);
    ASSERT_EQ(back.size(), 3u);
    // On reading, the word is scaled up by 16: 2047 * 16 = 32752, which over 32767 is 0.99954.
    // Full scale therefore does not return as exactly 1.0, while -2048 gives slightly less than
    // -1.
    EXPECT_NEAR(back[0], 0.99954, 1e-5);
    EXPECT_EQ(back[1], 0.0f);
    EXPECT_NEAR(back[2], -1.00003, 1e-5);

    // Unsigned words are centred on 0x8000: 0x0000 becomes -32768 and 0x8000 becomes silence. The
    // bytes 80 00 also prove the byte order, since read as little endian they would be 0x0080, far
    // from zero.
    RawFormat unsigned16 = Pcm(16, 1, 8000, false, true);
    Opened<Raw> u(Bytes{0x00, 0x00, 0x80, 0x00}, "u16.raw", Sap::AskYes, &unsigned16);
    const std::vector<float> uv = u.Samples(1);
    ASSERT_EQ(uv.size(), 2u);
    EXPECT_NEAR(uv[0], -1.00003, 1e-5);
    EXPECT_EQ(uv[1], 0.0f);
}

// Separates a file that is no numerical text from one that is but holds unusable values.
TEST(RawTest, TextHeaderRefusals)
{
    struct Case {
        const char* what;
        std::string file;
        int status;
    };
    const std::string good = "[ASCII 8000Hz, Channels: 1, Samples: 2, Flags: 0]";
    // A line that is too short or does not match the pattern answers StatusTypeNotSupported. Once
    // it matches, channels or rates out of range answer StatusCorrupt, with the same 192000 limit
    // as SetRate. A count of 0 samples answers StatusNoAudio even though a number follows in the
    // body.
    const Case cases[] = {
        {"good", TextFile(good, "0.5 \r\n0.25 \r\n"), Serr::StatusOk},
        {"79 bytes", TextFile(good, "").substr(0, 79), Serr::StatusTypeNotSupported},
        {"three numbers", TextFile("[ASCII 8000Hz, Channels: 1, Samples: 2, Flags: x]", "0.5 \r\n"),
         Serr::StatusTypeNotSupported},
        {"no bracket", TextFile("[ASCII 8000Hz, Channels: 1, Samples: 2, Flags: 0", "0.5 \r\n"),
         Serr::StatusTypeNotSupported},
        {"three channels", TextFile("[ASCII 8000Hz, Channels: 3, Samples: 2, Flags: 0]", "0.5 \r\n"),
         Serr::StatusCorrupt},
        {"rate 0", TextFile("[ASCII 0Hz, Channels: 1, Samples: 2, Flags: 0]", "0.5 \r\n"), Serr::StatusCorrupt},
        {"rate 192001", TextFile("[ASCII 192001Hz, Channels: 1, Samples: 2, Flags: 0]", "0.5 \r\n"),
         Serr::StatusCorrupt},
        {"no samples", TextFile("[ASCII 8000Hz, Channels: 1, Samples: 0, Flags: 0]", "0.5 \r\n"), Serr::StatusNoAudio},
    };
    for (const Case& c : cases) {
        Opened<Text> o(AsBytes(c.file), "header.txt");
        EXPECT_EQ(o.status, c.status) << c.what;
    }
}

// The last number of a text is read only when a line end follows it; integers may be hexadecimal or octal, and
// every value is clipped; NaN is silence. The locale of the program's numbers plays no part.
TEST(RawTest, TextSamplesParse)
{
    const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that the returned
    // pointer refers to.
    const std::string saved = previous ? previous : "C";
    // Where the locale is not installed, the call changes nothing and the cases run under the
    // current one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a decimal comma, where the system has it

    struct Case {
        const char* what;
        std::string header;
        std::string body;
        std::vector<float> samples;
    };
    const std::string floats1 = "[ASCII 8000Hz, Channels: 1, Samples: 2, Flags: 0]";
    const std::string ints1 = "[ASCII 8000Hz, Channels: 1, Samples: 5, Flags: 1]";
    const std::string floats2 = "[ASCII 8000Hz, Channels: 2, Samples: 2, Flags: 0]";
    // Values are clipped to -10 and 10, not to full scale. Integers are divided by 32768, so
    // 16384, 0x4000 and octal 040000 all give 0.5, while 400000 would be about 12.2 and is clipped
    // to 10. The count in the header does not limit reading: the clipping case announces 2 samples
    // and delivers 5.
    const Case cases[] = {
        {"last number without a line end", floats1, "0.5 \r\n0.25", {0.5f}},
        {"last number with a line end", floats1, "0.5 \r\n0.25 \r\n", {0.5f, 0.25f}},
        {"signs, exponents and clipping",
         floats1,
         "+0.5\n-2.5e-1\n1e9\n-1e999\nnan\n",
         {0.5f, -0.25f, 10.0f, -10.0f, 0.0f}},
        {"garbage between numbers is skipped", floats1, "x0.5;;,0.25 \n", {0.5f, 0.25f}},
        {"integers", ints1, "16384 \r\n0x4000 \r\n040000 \r\n400000 \r\n-16384 \r\n", {0.5f, 0.5f, 0.5f, 10.0f, -0.5f}},
        {"a stereo text drops a dangling value", floats2, "0.5 0.25\n0.125\n", {0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        Opened<Text> o(AsBytes(TextFile(c.header, c.body)), "samples.txt");
        ASSERT_EQ(o.status, Serr::StatusOk) << c.what;
        PluginPtr<Sap::Format> format(o.file.GetFormat());
        // 0x08 and 0x20 are set as in the prepared text formats, but 0x04, which those have, must
        // be clear on the format of an opened file.
        EXPECT_EQ(format->GetFlags() & 0x2C, 0x28u) << c.what;
        const std::vector<float> got = o.Samples(format->GetChannels());
        // Exact comparison works because the expected values are all exact in binary. It also
        // proves that "nan" became 0, since a NaN would never compare equal.
        EXPECT_EQ(got, c.samples) << c.what;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// A text file written here: the header line counts the frames written, every sample a line in the C locale; the
// blocks of the sequential codecs split numbers anywhere and lose none.
TEST(RawTest, TextFilesWriteAndReadBack)
{
    Text text;
    PluginPtr<Sap::FormatList> list(text.CreateFormatList());
    for (int i = 0; i < list->count; ++i) {
        // The list keeps its entries; the clone belongs to this loop and can take a rate without
        // changing them.
        PluginPtr<Sap::Format> format(list->Get(i)->Clone());
        ASSERT_EQ(format->SetRate(22050), Serr::StatusOk);
        const int channels = format->GetChannels();
        const bool integers = dynamic_cast<RawFormat*>(format.get())->encoding == RawFormat::AsciiInteger;
        // A positive float line such as "0.123456 \r\n" is 11 bytes, so mono alone gives over
        // 200000 bytes. As 11 does not divide 32768, block ends fall inside lines.
        const int frames = 20000; // beyond one 32 KB block of text
        const std::vector<float> signal = Signal(frames, channels);
        const std::string path = SxTest::ScratchPath("text" + std::to_string(i) + ".txt");
        Text writer;
        ASSERT_EQ(WriteThrough(writer, path, format.get(), signal, channels), Serr::StatusOk) << i;
        const Bytes file = ReadFile(path);
        const std::string head(file.begin(), file.begin() + 80);
        char expected[80];
        std::snprintf(expected, sizeof expected, "[ASCII 22050Hz, Channels: %d, Samples: %d, Flags: %d]", channels,
                      frames, integers ? 1 : 0);
        EXPECT_EQ(head.substr(0, std::strlen(expected)), expected) << i;
        // Bytes 76 to 79 are the last two padding spaces and the line end, which fixes the header
        // at 80 bytes whatever the length of its numbers.
        EXPECT_EQ(head.substr(76), "  \r\n") << i;
        char line[32];
        // Integers are scaled by 32768 and cut towards zero, not rounded; floats have six
        // decimals.
        if (integers)
            std::snprintf(line, sizeof line, "%d \r\n", static_cast<int>(std::trunc(signal[0] * 32768.0)));
        else
            std::snprintf(line, sizeof line, "%1.6f \r\n", signal[0]);
        EXPECT_EQ(std::string(file.begin() + 80, file.begin() + 80 + std::strlen(line)), line) << i;

        Opened<Text> o(file, "back.txt");
        ASSERT_EQ(o.status, Serr::StatusOk) << i;
        EXPECT_EQ(o.file.GetLength(), frames);
        const std::vector<float> back = o.Samples(channels);
        // Cutting towards zero loses less than one step of 1/32768, and rounding to six decimals
        // at most 0.0000005, so both limits follow from the way the lines are written.
        EXPECT_LT(WorstDifference(back, signal), integers ? 1.0 / 32768 : 1e-6) << i;
    }
}

// The temporary-file type reads the files the engine's temporary storage writes, frame for frame.
TEST(RawTest, TemporaryFilesAsTheEngineWritesThem)
{
    const std::vector<float> signal = Signal(3000, 2);
    FileStorage storage(3000, 2, 44100, false);
    storage.Write(signal.data(), 0, 3000);
    // Read while the storage object still exists; the steps below work on this copy.
    const Bytes file = ReadFile(storage.Name());
    // A header of 12 bytes, then 3000 frames of two 32-bit floats, 24012 bytes in total.
    ASSERT_EQ(file.size(), 12u + 3000 * 8);

    Opened<Tmp> o(file, "engine.tmp");
    ASSERT_EQ(o.status, Serr::StatusOk);
    EXPECT_EQ(o.file.GetLength(), 3000);
    PluginPtr<Sap::Format> format(o.file.GetFormat());
    EXPECT_STREQ(format->GetTypeName(), "Sonatrix 临时文件");
    EXPECT_EQ(format->GetRate(), 44100);
    EXPECT_EQ(format->GetChannels(), 2);
    // The samples are stored as floats, so they must match exactly, without a tolerance.
    EXPECT_EQ(o.Samples(2), signal);
    // The type only reads: each call of the writing side is refused, even while a file is open for
    // reading.
    EXPECT_EQ(o.file.OpenWrite(SxTest::ScratchPath("no.tmp").c_str(), format.get()), Serr::StatusNotSupported);
    EXPECT_EQ(o.file.Write(signal.data(), 1), Serr::StatusNotSupported);
    EXPECT_EQ(o.file.CloseWrite(), Serr::StatusNotSupported);

    // Detected by its header and its extension.
    const std::string named = WriteScratch("detect.tmp", file);
    // The function that took a type name in the first test is given a path here and has to find
    // the type from the file.
    PluginPtr<Sap::AudioFile> detected(CreateBuiltinAudioFile(named.c_str()));
    ASSERT_TRUE(detected);
    EXPECT_STREQ(detected->GetName(), "Sonatrix 临时文件");

    // Builds the 12-byte header (magic, rate, channels, reserved word) followed by frameBytes zero
    // bytes of sample data, so that each case can spoil a single field.
    const auto header = [](uint32_t rate, uint16_t channels, uint16_t reserved, size_t frameBytes) {
        SxSys::ByteWriter w;
        w.Id("SXTM");
        w.Le32(rate);
        w.Le16(channels);
        w.Le16(reserved);
        w.Zeros(frameBytes);
        return w.bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        int status;
    };
    Bytes tenBytes = header(44100, 2, 0, 0);
    // Cuts the header two bytes short while its magic stays intact; the answer is StatusNoAudio,
    // not an unknown type.
    tenBytes.resize(10);
    // The cases with a bad field still hold one whole frame (8 bytes for stereo, 12 for three
    // channels, 4 for mono), so the status comes from that field. Rate 0 is answered differently
    // from a rate too high. With 7 bytes a stereo frame of 8 is incomplete, which counts as no
    // audio.
    const Case cases[] = {
        {"a 10-byte file", tenBytes, Serr::StatusNoAudio},
        {"rate 300000", header(300000, 2, 0, 8), Serr::StatusCorrupt},
        {"3 channels", header(44100, 3, 0, 12), Serr::StatusCorrupt},
        {"the reserved word set", header(44100, 1, 1, 4), Serr::StatusCorrupt},
        {"rate 0", header(0, 1, 0, 4), Serr::StatusFormatNotSupported},
        {"no whole frame", header(44100, 2, 0, 7), Serr::StatusNoAudio},
        {"the header alone", header(44100, 2, 0, 0), Serr::StatusNoAudio},
        {"another magic",
         [&] {
             // Starts from a valid file and changes one letter, so the magic is the only possible
             // reason for the refusal.
             Bytes b = header(44100, 1, 0, 4);
             b[0] = 'X';
             return b;
         }(),
         Serr::StatusTypeNotSupported},
    };
    for (const Case& c : cases) {
        Opened<Tmp> t(c.bytes, "case.tmp");
        EXPECT_EQ(t.status, c.status) << c.what;
    }
}
