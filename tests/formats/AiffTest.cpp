// The AIFF, AIFF-C and 8SVX types on files assembled byte by byte: the form and its chunks, damaged sizes and the
// questions they raise, the 80-bit rate (refused when it is no number), the compressions, marker and comment
// counts in either byte order, information chunks (a huge one read only in part), and the writer's layout.
#include "FormatFiles.h"

#include "formats/Aiff.h"
#include "formats/FormatRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

// Builds one chunk: id, big-endian size, payload, and a zero byte when the payload is odd, so 5
// bytes of payload make 8 + 5 + 1 = 14. A `declared` of 0 or more replaces only the size field;
// the bytes and the pad still follow the real payload. It is 64-bit so that a claim such as
// 0xFFFFFFF0 stays positive and is not taken for the default of -1.
Bytes AiffChunk(const char* id, const Bytes& payload, int64_t declared = -1)
{
    SxSys::ByteWriter w;
    w.Id(id);
    w.Be32(declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(payload.size()));
    w.Raw(payload.data(), payload.size());
    if (payload.size() & 1)
        w.U8(0);
    return w.bytes;
}

// Joins finished chunks behind the 12-byte head of a form. The size counts the 4-byte type and the
// chunks but not the id and the size field, so a correct file is 8 bytes longer than the size it
// states.
Bytes Form(const char* type, std::initializer_list<Bytes> chunks, int64_t formSize = -1)
{
    Bytes body;
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    SxSys::ByteWriter w;
    w.Id("FORM");
    w.Be32(formSize >= 0 ? static_cast<uint32_t>(formSize) : static_cast<uint32_t>(body.size() + 4));
    w.Id(type);
    w.Raw(body.data(), body.size());
    return w.bytes;
}

// The rate as the 10-byte extended number that COMM stores. It goes through the writer's own
// WriteExtended, so tests that need a rate no integer can give spell out the ten bytes instead.
Bytes Rate(uint32_t hz)
{
    Bytes b(10);
    WriteExtended(b.data(), hz);
    return b;
}

// A COMM payload: 2 + 4 + 2 + 10 = 18 bytes for plain AIFF, or 24 with a compression id.
// `compression` must then have four characters, so short ones carry a space, as "raw " does.
Bytes Comm(int channels, uint32_t frames, int bits, const Bytes& rate, const char* compression = nullptr)
{
    SxSys::ByteWriter w;
    w.Be16(static_cast<uint16_t>(channels));
    w.Be32(frames);
    w.Be16(static_cast<uint16_t>(bits));
    w.Raw(rate.data(), rate.size());
    if (compression) {
        w.Id(compression);
        // An empty counted name, a length byte of 0, and one byte that keeps the chunk even.
        w.U8(0);
        w.U8(0);
    }
    return w.bytes;
}

// Puts the two 32-bit fields, offset and block size, before the samples. They are why a sound
// chunk's size is the data plus 8 and why the data begins 16 bytes after the chunk's id.
Bytes Ssnd(const Bytes& samples)
{
    SxSys::ByteWriter w;
    w.Be32(0);
    w.Be32(0);
    w.Raw(samples.data(), samples.size());
    return w.bytes;
}

Bytes Be16Samples(std::initializer_list<int> values)
{
    SxSys::ByteWriter w;
    // The cast through int16_t keeps a negative sample's two's complement bits: -1 is stored as FF
    // FF.
    for (int v : values)
        w.Be16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    return w.bytes;
}

// An AIFF file of 16-bit mono samples at 8000 Hz with the chunks given after the sound.
Bytes Aiff16(std::initializer_list<int> samples, std::initializer_list<Bytes> extra = {})
{
    const Bytes data = Be16Samples(samples);
    // With the 18-byte COMM the offsets are fixed: COMM at 12, SSND at 12 + 26 = 38, samples at
    // 54. DamagedSizes patches bytes by these numbers.
    Bytes body = AiffChunk("COMM", Comm(1, static_cast<uint32_t>(samples.size()), 16, Rate(8000)));
    const Bytes ssnd = AiffChunk("SSND", Ssnd(data));
    body.insert(body.end(), ssnd.begin(), ssnd.end());
    for (const Bytes& c : extra)
        body.insert(body.end(), c.begin(), c.end());
    // All chunks travel as one block of bytes, because the number of extra chunks is not known
    // when the list for Form is written. The form's size comes out the same.
    return Form("AIFF", {body});
}

// A marker or comment list with its count in the given byte order.
Bytes Markers(std::initializer_list<std::pair<uint32_t, std::string>> markers, bool bigEndianCount = true)
{
    // Ids run from 1 in list order, and Comments refers to them. Only the count changes its byte
    // order; ids and positions stay big-endian, so a reader cannot treat the whole chunk as
    // swapped.
    SxSys::ByteWriter w;
    if (bigEndianCount)
        w.Be16(static_cast<uint16_t>(markers.size()));
    else
        w.Le16(static_cast<uint16_t>(markers.size()));
    uint16_t id = 1;
    for (const auto& [position, name] : markers) {
        w.Be16(id++);
        w.Be32(position);
        w.U8(static_cast<uint8_t>(name.size()));
        w.Raw(name.data(), name.size());
        // The length byte counts towards the padding, so it is an even name that needs the extra
        // byte: "odd" takes 1 + 3 = 4 bytes, "second" would take 1 + 6 + 1 = 8.
        if ((name.size() & 1) == 0)
            w.U8(0);
    }
    return w.bytes;
}

// Each entry is a zero time stamp, the marker id it belongs to, a 16-bit text length and the text.
// The length stands in two bytes here, so odd texts are padded, the opposite of Markers.
Bytes Comments(std::initializer_list<std::pair<uint16_t, std::string>> comments, bool bigEndianCount = true)
{
    SxSys::ByteWriter w;
    if (bigEndianCount)
        w.Be16(static_cast<uint16_t>(comments.size()));
    else
        w.Le16(static_cast<uint16_t>(comments.size()));
    for (const auto& [id, text] : comments) {
        w.Be32(0);
        w.Be16(id);
        w.Be16(static_cast<uint16_t>(text.size()));
        w.Raw(text.data(), text.size());
        if (text.size() & 1)
            w.U8(0);
    }
    return w.bytes;
}

// Sets the fields directly instead of through SetRate, so the tests can also build formats that
// must be refused, such as rate 0 or 8SVX at 65536 Hz. Flags of 0 leave out FormatAnyRate, which
// makes the rate count in Equals.
AiffFormat Format(AiffKind kind, int bits, int channels, int rate, const char* compression = "NONE")
{
    AiffFormat f;
    f.kind = kind;
    f.bits = bits;
    f.channels = channels;
    f.rate = rate;
    f.flags = 0;
    f.SetCompression(compression);
    return f;
}

// The chunks of a written form: id and offset of each, in order.
std::vector<std::pair<std::string, size_t>> ChunksOf(const Bytes& file)
{
    std::vector<std::pair<std::string, size_t>> out;
    // Starts behind the form's id, size and type, and steps over the pad byte that a chunk's size
    // leaves out: a size of 11 moves on by 8 + 11 + 1 = 20. The offsets returned are those of the
    // ids, so a payload begins 8 bytes later.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = SxSys::GetBe32(file.data() + at + 4);
        out.emplace_back(std::string(file.begin() + at, file.begin() + at + 4), at);
        at += 8 + size + (size & 1);
    }
    return out;
}

// A cue list of `n` entries that are all the same cue.
class ManyCues : public Sap::CueList {
public:
    // Only the count is large; no entries are allocated. Indexes from 0 to count - 1 give the
    // address of the one member, so the pointers are valid as long as this object lives and must
    // not be freed.
    explicit ManyCues(int n) { count = n; }
    Sap::Cue* Get(int index) noexcept override { return index >= 0 && index < count ? &cue : nullptr; }
    bool Add(const Sap::Cue*) noexcept override { return false; }
    bool SetPosition(int, double) noexcept override { return false; }
    bool Set(int, const Sap::Cue*) noexcept override { return false; }
    bool Delete(int) noexcept override { return false; }
    // The casts are there because a cue holds pointers to mutable text. These point at literals,
    // so nothing may write through them.
    Sap::Cue cue{0.0, const_cast<char*>("c"), const_cast<char*>("")};
};

} // namespace

TEST(AiffTest, RegistrationsAndKinds)
{
    struct Case {
        const AudioRegister* record;
        const char* name;
        uint32_t flags;
        const char* extensions;
        int formats;
    };
    // The Amiga record has 0x1C0, which is 0x3C0 without the 0x200 bit, while the object created
    // from it still reports 0x3C0. The two sets of flags are therefore checked apart.
    const Case cases[] = {
        {AppleRegister(), "Apple", 0x3C0, "aiff, aif", 8},
        {AppleCRegister(), "Apple-C", 0x3C0, "aifc, afc", 20},
        {AmigaRegister(), "Amiga", 0x1C0, "iff", 2},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->name, c.name);
        EXPECT_EQ(c.record->flags, c.flags);
        EXPECT_STREQ(c.record->extensions, c.extensions);
        PluginPtr<Sap::AudioFile> made(CreateBuiltinAudioFile(c.name));
        ASSERT_TRUE(made) << c.name;
        EXPECT_STREQ(made->GetName(), c.name);
        EXPECT_EQ(made->GetAbilities(), 0x3C0u); // every kind's object stores cues and information
        PluginPtr<Sap::FormatList> list(made->CreateFormatList());
        EXPECT_EQ(list->count, c.formats) << c.name;
        for (int i = 0; i < list->count; ++i)
            EXPECT_STREQ(list->Get(i)->GetTypeName(), c.name);
    }

    // A file given by path is an Apple object, which reads the kind it finds.
    Bytes aifc =
        Form("AIFC", {AiffChunk("COMM", Comm(1, 2, 16, Rate(8000), "sowt")), AiffChunk("SSND", Ssnd(Bytes(4, 1)))});
    const std::string path = WriteScratch("kind.aifc", aifc);
    PluginPtr<Sap::AudioFile> byPath(CreateBuiltinAudioFile(path.c_str()));
    ASSERT_TRUE(byPath);
    // Before opening, the name is the default kind's. OpenRead replaces the kind with the one
    // named by the form type, so the same object answers "Apple-C" afterwards, and its format is
    // described by the compression it found.
    EXPECT_STREQ(byPath->GetName(), "Apple");
    ASSERT_EQ(byPath->OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    EXPECT_STREQ(byPath->GetName(), "Apple-C");
    PluginPtr<Sap::Format> format(byPath->GetFormat());
    EXPECT_STREQ(format->GetDescription(), "PCM signed 16 bit, little endian, 8000 Hz, 128 kbps, 单声");
}

TEST(AiffTest, FormatListsAndDefaults)
{
    AiffFormatList apple(AiffKind::AppleC);
    // The order matters as well as the content: the flag check below picks out the 16-bit entries
    // by index, and each format comes as stereo and then mono. The texts name no rate because the
    // entries leave it open.
    const char* const expected[] = {
        "PCM signed 8 bit, 立体声",
        "PCM signed 8 bit, 单声",
        "PCM signed 16 bit, 立体声",
        "PCM signed 16 bit, 单声",
        "PCM signed 24 bit, 立体声",
        "PCM signed 24 bit, 单声",
        "PCM signed 32 bit, 立体声",
        "PCM signed 32 bit, 单声",
        "PCM unsigned 8 bit, 立体声",
        "PCM unsigned 8 bit, 单声",
        "\xC2\xB5-Law, 立体声",
        "\xC2\xB5-Law, 单声",
        "A-Law, 立体声",
        "A-Law, 单声",
        "PCM signed 16 bit, little endian, 立体声",
        "PCM signed 16 bit, little endian, 单声",
        "IEEE float 32 bit, 立体声",
        "IEEE float 32 bit, 单声",
        "IEEE float 64 bit, 立体声",
        "IEEE float 64 bit, 单声",
    };
    ASSERT_EQ(apple.count, 20);
    for (int i = 0; i < apple.count; ++i) {
        EXPECT_STREQ(apple.Get(i)->GetDescription(), expected[i]) << i;
        // Entries 2 and 3, signed big-endian 16 bit in stereo and mono, carry the extra 0x01; the
        // others have 0x04 alone.
        EXPECT_EQ(apple.Get(i)->GetFlags(), i == 2 || i == 3 ? 0x05u : 0x04u) << i;
    }
    AiffFormat f = Format(AiffKind::Apple, 16, 2, 44100);
    // 44100 * 16 * 2 = 1,411,200 bits per second, shown in whole thousands.
    EXPECT_STREQ(f.GetDescription(), "PCM signed 16 bit, 44100 Hz, 1411 kbps, 立体声");
    EXPECT_STREQ(f.GetExtension(), "aiff");
    EXPECT_EQ(f.SetRate(192001), Serr::StatusNotSupported);
    // An 8SVX header stores the rate in 16 bits, so 65535 is the highest it can hold and 65536 is
    // refused. The Apple kind above has its own limit and refuses 192001.
    AiffFormat amiga = Format(AiffKind::Amiga, 8, 1, 8000);
    EXPECT_EQ(amiga.SetRate(65536), Serr::StatusNotSupported);
    EXPECT_EQ(amiga.SetRate(65535), Serr::StatusOk);
    EXPECT_STREQ(amiga.GetExtension(), "iff");

    // Only the rate differs at first, and that is enough to make the formats unequal.
    // FormatAnyRate on the argument waives the rate, but not the compression, as "sowt" then
    // shows.
    AiffFormat g = Format(AiffKind::Apple, 16, 2, 22050);
    EXPECT_FALSE(f.Equals(&g));
    g.flags = Sap::FormatAnyRate;
    EXPECT_TRUE(f.Equals(&g));
    g.SetCompression("sowt");
    EXPECT_FALSE(f.Equals(&g));

    // An object with no file open still hands out a format, the default of its kind, with the rate
    // marked as open.
    Aiff idle(AiffKind::Amiga);
    PluginPtr<Sap::Format> d(idle.GetFormat());
    EXPECT_EQ(d->GetChannels(), 1);
    EXPECT_EQ(d->GetRate(), 11025);
    EXPECT_EQ(d->GetFlags() & Sap::FormatAnyRate, Sap::FormatAnyRate);
}

TEST(AiffTest, ExtendedRates)
{
    // The 64-bit mantissa holds each 32-bit integer exactly, so the comparison needs no tolerance,
    // even for 0xFFFFFFFF.
    for (uint32_t hz : {1u, 8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u, 0xFFFFFFFFu})
        EXPECT_EQ(ReadExtended(Rate(hz).data()), static_cast<double>(hz)) << hz;
    // 22254.5454 Hz reads as 22254.
    const uint8_t odd[10] = {0x40, 0x0D, 0xAD, 0xDD, 0x17, 0x45, 0xD1, 0x74, 0x5D, 0x17};
    // The exponent 0x400D less the bias 0x3FFF is 14, and the mantissa 0xADDD... over 0x8000... is
    // about 1.3583; 1.3583 * 16384 gives about 22254.5. A tolerance is needed because the fraction
    // does not end.
    EXPECT_NEAR(ReadExtended(odd), 22254.5454, 1e-3);
    Opened<Aiff> o(Form("AIFF", {AiffChunk("COMM", Comm(1, 2, 16, Bytes(odd, odd + 10))),
                                 AiffChunk("SSND", Ssnd(Be16Samples({1, 2})))}),
                   "odd.aif");
    ASSERT_EQ(o.status, Serr::StatusOk);
    EXPECT_EQ(o.Format()->GetRate(), 22254);

    // An infinite, NaN, negative or huge rate is refused.
    const Bytes infinite = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // The largest exponent with mantissa bits below the top one set is no number; with the top bit
    // alone, as above, it is infinity.
    const Bytes nan = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1};
    // The sign bit on top of 8000 Hz: exponent 0x400B gives 4096, times 0xFA00 / 0x8000 =
    // 1.953125.
    const Bytes negative = {0xC0, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    // 2 to the power 1024, a valid extended number that is just too large for a double.
    const Bytes huge = {0x43, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    const Bytes zero(10, 0);
    for (const Bytes& rate : {infinite, nan, negative, huge, zero}) {
        Opened<Aiff> bad(
            Form("AIFF", {AiffChunk("COMM", Comm(1, 2, 16, rate)), AiffChunk("SSND", Ssnd(Be16Samples({1, 2})))}),
            "badrate.aif");
        // A bad rate is refused outright with no question to the user, unlike the damaged sizes in
        // the next test.
        EXPECT_EQ(bad.status, Serr::StatusCorrupt);
        EXPECT_EQ(bad.asker.asked, 0);
    }
}

// A form larger than the file: one question; No gives 17, Yes opens what is there. A chunk past the form asks only
// when the form's question was not asked.
TEST(AiffTest, DamagedSizes)
{
    Bytes file = Aiff16({100, 200, 300, 400});
    const Bytes whole = file;
    // The file has 62 bytes, so its form should say 54; this makes it say 1062. Cutting two bytes
    // afterwards leaves 60, with three whole samples, although COMM still states four frames.
    SxSys::PutBe32(file.data() + 4, static_cast<uint32_t>(file.size() + 1000));
    file.resize(file.size() - 2); // the last sample cut off as well
    Opened<Aiff> no(file, "damaged.aif", Sap::AskNo);
    EXPECT_EQ(no.status, Serr::StatusCancelled);
    EXPECT_EQ(no.asker.asked, 1);
    EXPECT_NE(no.asker.last.find("内部文件大小错误"), std::string::npos);
    Opened<Aiff> yes(file, "damaged.aif", Sap::AskYes);
    ASSERT_EQ(yes.status, Serr::StatusOk);
    EXPECT_EQ(yes.asker.asked, 1);
    // The length follows the data that is there, 3 frames, and not the 4 in COMM; Read must
    // deliver the same number.
    EXPECT_EQ(yes.file.GetLength(), 3);
    EXPECT_EQ(yes.Samples(1).size(), 3u);

    // The form's own size is right, but the sound chunk claims more than the form holds.
    Bytes chunk = whole;
    // The size field of SSND lies at 12 + 26 + 4 = 42. The right value is 8 + 8 = 16; the 4 added
    // here reach past the end of the form.
    SxSys::PutBe32(chunk.data() + 12 + 26 + 4, 8 + 8 + 4);
    Opened<Aiff> asked(chunk, "chunk.aif", Sap::AskYes);
    ASSERT_EQ(asked.status, Serr::StatusOk);
    EXPECT_EQ(asked.asker.asked, 1);
    // The four claimed bytes do not exist and add no frames.
    EXPECT_EQ(asked.file.GetLength(), 4);
    Opened<Aiff> refused(chunk, "chunk.aif", Sap::AskNo);
    EXPECT_EQ(refused.status, Serr::StatusCancelled);
}

TEST(AiffTest, HeaderChecks)
{
    const Bytes two = Be16Samples({1, 2});
    struct Case {
        const char* what;
        Bytes file;
        int status;
    };
    // The status tells the cases apart: StatusTypeNotSupported for another container,
    // StatusCorrupt for a header that breaks its own rules, StatusFormatNotSupported for one that
    // is readable but has no decoder here. Two neighbours differ: 12 bits is corrupt, 20 bits is
    // unsupported. The short COMM has 17 bytes, one less than the smallest, and the bad FVER has 5
    // where 4 belong.
    const Case cases[] = {
        {"not a form", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}, Serr::StatusTypeNotSupported},
        {"another form type", Form("ILBM", {}), Serr::StatusTypeNotSupported},
        {"12 bits", Form("AIFF", {AiffChunk("COMM", Comm(1, 2, 12, Rate(8000))), AiffChunk("SSND", Ssnd(two))}),
         Serr::StatusCorrupt},
        {"20 bits", Form("AIFF", {AiffChunk("COMM", Comm(1, 2, 20, Rate(8000))), AiffChunk("SSND", Ssnd(two))}),
         Serr::StatusFormatNotSupported},
        {"64 bits uncompressed",
         Form("AIFC", {AiffChunk("COMM", Comm(1, 1, 64, Rate(8000), "NONE")), AiffChunk("SSND", Ssnd(Bytes(8, 0)))}),
         Serr::StatusFormatNotSupported},
        {"three channels",
         Form("AIFF", {AiffChunk("COMM", Comm(3, 2, 16, Rate(8000))), AiffChunk("SSND", Ssnd(Bytes(12, 0)))}),
         Serr::StatusFormatNotSupported},
        // No channels: nothing is divided by them.
        {"no channels", Form("AIFF", {AiffChunk("COMM", Comm(0, 2, 16, Rate(8000))), AiffChunk("SSND", Ssnd(two))}),
         Serr::StatusCorrupt},
        {"no channels, no frames",
         Form("AIFF", {AiffChunk("COMM", Comm(0, 0, 16, Rate(8000))), AiffChunk("SSND", Ssnd(two))}),
         Serr::StatusCorrupt},
        {"a short COMM", Form("AIFF", {AiffChunk("COMM", Bytes(17, 0)), AiffChunk("SSND", Ssnd(two))}),
         Serr::StatusCorrupt},
        {"an unknown compression",
         Form("AIFC", {AiffChunk("COMM", Comm(1, 2, 16, Rate(8000), "ima4")), AiffChunk("SSND", Ssnd(two))}),
         Serr::StatusFormatNotSupported},
        {"sowt of 8 bits",
         Form("AIFC", {AiffChunk("COMM", Comm(1, 2, 8, Rate(8000), "sowt")), AiffChunk("SSND", Ssnd(two))}),
         Serr::StatusFormatNotSupported},
        {"no COMM", Form("AIFF", {AiffChunk("SSND", Ssnd(two))}), Serr::StatusCorrupt},
        {"no SSND", Form("AIFF", {AiffChunk("COMM", Comm(1, 2, 16, Rate(8000)))}), Serr::StatusNoAudio},
        {"no frames and an empty SSND",
         Form("AIFF", {AiffChunk("COMM", Comm(1, 0, 16, Rate(8000))), AiffChunk("SSND", Ssnd({}))}),
         Serr::StatusNoAudio},
        {"COMM in an 8SVX form", Form("8SVX", {AiffChunk("COMM", Comm(1, 2, 16, Rate(8000)))}),
         Serr::StatusIncompatibleStreams},
        {"BODY in an AIFF form", Form("AIFF", {AiffChunk("COMM", Comm(1, 2, 16, Rate(8000))), AiffChunk("BODY", two)}),
         Serr::StatusIncompatibleStreams},
        {"a bad FVER",
         Form("AIFC", {AiffChunk("FVER", Bytes(5, 0)), AiffChunk("COMM", Comm(1, 2, 16, Rate(8000), "NONE"))}),
         Serr::StatusCorrupt},
        {"an empty file", Bytes{}, Serr::StatusTypeNotSupported},
    };
    for (const Case& c : cases) {
        Opened<Aiff> o(c.file, "check.aif", Sap::AskNo);
        EXPECT_EQ(o.status, c.status) << c.what;
        // A failed open must leave no length behind from the chunks it had already read.
        EXPECT_EQ(o.file.GetLength(), 0) << c.what;
    }

    // More frames than the file holds: the bad-data question; Yes opens the sound chunk's frames.
    const Bytes shortData =
        Form("AIFF", {AiffChunk("COMM", Comm(1, 1000, 16, Rate(8000))), AiffChunk("SSND", Ssnd(two))});
    Opened<Aiff> damaged(shortData, "short.aif", Sap::AskNo);
    // COMM asks for 1000 * 2 = 2000 bytes and the sound chunk has 4. No to this question gives
    // StatusCorrupt, while No to the size question in DamagedSizes gives StatusCancelled.
    EXPECT_EQ(damaged.status, Serr::StatusCorrupt);
    EXPECT_NE(damaged.asker.last.find("文件包含错误的数据"), std::string::npos);
}

TEST(AiffTest, CompressionsDecode)
{
    struct Case {
        const char* id;
        int bits;
        Bytes stored;
        std::vector<float> samples;
    };
    // Each row fixes both the byte order and the scale. Integers are divided by the largest
    // positive value, 32767 for 16 bits, so 7F FF is exactly 1 and 80 01 exactly -1. "raw " is
    // unsigned with silence at 0x80: FF is (255 - 128) / 127 = 1, where "NONE" reaches 1 at 7F.
    // The G.711 rows leave the samples empty and are filled in below.
    const Case cases[] = {
        {"sowt", 16, Bytes{0x01, 0x00, 0xFF, 0x7F}, {1 / 32767.0f, 1.0f}},
        {"twos", 16, Bytes{0x00, 0x01, 0x7F, 0xFF}, {1 / 32767.0f, 1.0f}},
        {"NONE", 16, Bytes{0x00, 0x01, 0x80, 0x01}, {1 / 32767.0f, -1.0f}},
        {"raw ", 8, Bytes{0x80, 0xFF}, {0.0f, 1.0f}},
        {"NONE", 8, Bytes{0x00, 0x7F}, {0.0f, 1.0f}},
        {"in24", 24, Bytes{0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x01}, {1.0f, 1 / 8388607.0f}},
        {"fl32", 32, Bytes{0x3F, 0x00, 0x00, 0x00, 0xBE, 0x80, 0x00, 0x00}, {0.5f, -0.25f}},
        {"fl64", 64, Bytes{0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0xBF, 0xD0, 0, 0, 0, 0, 0, 0}, {0.5f, -0.25f}},
        // The floats as some writers tag them.
        {"FL32", 32, Bytes{0x3F, 0x00, 0x00, 0x00, 0xBE, 0x80, 0x00, 0x00}, {0.5f, -0.25f}},
        {"FL64", 64, Bytes{0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0xBF, 0xD0, 0, 0, 0, 0, 0, 0}, {0.5f, -0.25f}},
        {"ulaw", 8, Bytes{0xFF, 0x80}, {}},
        {"alaw", 8, Bytes{0xD5, 0x2A}, {}},
    };
    // Taken by value because the loop writes the expected samples into its copy.
    for (Case c : cases) {
        if (c.samples.empty()) { // the G.711 expansions, tested on their own
            float v[2];
            // The expansion works in place: on entry the two code bytes lie at the front of `v`,
            // on return it holds two floats. As the expected values come from the same functions,
            // these rows prove that the id selects the right one and not that its figures are
            // right.
            std::memcpy(v, c.stored.data(), 2);
            (std::strcmp(c.id, "ulaw") == 0 ? MuLawToFloat : ALawToFloat)(v, 2);
            c.samples = {v[0], v[1]};
        }
        Opened<Aiff> o(
            Form("AIFC", {AiffChunk("COMM", Comm(1, 2, c.bits, Rate(8000), c.id)), AiffChunk("SSND", Ssnd(c.stored))}),
            "codec.aifc");
        ASSERT_EQ(o.status, Serr::StatusOk) << c.id;
        // Compared exactly: the decoder must arrive at the same float as the divisions in the
        // table.
        EXPECT_EQ(o.Samples(1), c.samples) << c.id;
    }
}

// The written layouts: where COMM, SSND and the data stand, the pad byte after odd data and the sizes.
TEST(AiffTest, WrittenLayouts)
{
    struct Case {
        AiffFormat format;
        std::vector<std::pair<std::string, size_t>> chunks;
        size_t dataAt;
    };
    // The offsets follow from the chunk sizes. Plain COMM is 8 + 18, so SSND is at 38 and its data
    // at 54. FVER is 8 + 4 and puts COMM at 24. Uncompressed AIFF-C has a 38-byte COMM, 22 and a
    // 16-byte name field, so SSND is at 70; "ulaw" has only the 2 bytes of an empty name, so 56.
    // In 8SVX, VHDR is 8 + 20, and CHAN, written for stereo only, adds 12.
    const Case cases[] = {
        {Format(AiffKind::Apple, 8, 1, 44100), {{"COMM", 12}, {"SSND", 38}}, 54},
        {Format(AiffKind::AppleC, 8, 1, 44100), {{"FVER", 12}, {"COMM", 24}, {"SSND", 70}}, 86},
        {Format(AiffKind::AppleC, 8, 1, 44100, "ulaw"), {{"FVER", 12}, {"COMM", 24}, {"SSND", 56}}, 72},
        {Format(AiffKind::Amiga, 8, 1, 44100), {{"VHDR", 12}, {"BODY", 40}}, 48},
        {Format(AiffKind::Amiga, 8, 2, 44100), {{"VHDR", 12}, {"CHAN", 40}, {"BODY", 52}}, 60},
    };
    for (const Case& c : cases) {
        AiffFormat format = c.format;
        const std::string label = format.GetTypeName() + std::string(" ") + format.GetDescription();
        const std::string path = SxTest::ScratchPath("layout.aif");
        Aiff writer(format.kind);
        // Six samples in all, read as six mono frames or as three stereo ones.
        const std::vector<float> three = {0.5f, -0.5f, 0.25f, 0.0f, 1.0f, -1.0f};
        ASSERT_EQ(WriteThrough(writer, path, &format, three, format.channels), Serr::StatusOk) << label;
        const Bytes file = ReadFile(path);
        EXPECT_EQ(ChunksOf(file), c.chunks) << label;
        const size_t frames = 6 / format.channels;
        // One byte per sample, since every format in the table has 8 bits. The data is thus 6
        // bytes each time and takes no pad; the three-frame file at the end covers the odd case.
        const size_t data = frames * format.channels;
        EXPECT_EQ(file.size(), c.dataAt + data + (data & 1)) << label;
        EXPECT_EQ(SxSys::GetBe32(file.data() + 4), file.size() - 8) << label;
        if (format.kind == AiffKind::Amiga) {
            // The first field of VHDR, at 12 + 8, counts frames and not bytes: 3 for the stereo
            // file whose BODY holds 6. BODY has no fields before its data, so its size stands
            // directly in front of it.
            EXPECT_EQ(SxSys::GetBe32(file.data() + 20), frames) << label;
            EXPECT_EQ(SxSys::GetBe32(file.data() + c.dataAt - 4), data) << label;
            if (format.channels == 2) { // the stereo value, most significant byte first; the channels one by one
                EXPECT_EQ(SxSys::GetBe32(file.data() + 48), 6u) << label;
                const Bytes body(file.begin() + c.dataAt, file.begin() + c.dataAt + data);
                // Left 0.5, 0.25, 1 and then right -0.5, 0, -1, each times 127 and rounded: 63.5
                // becomes 0x40, 31.75 becomes 0x20, -63.5 becomes 0xC0.
                EXPECT_EQ(body, (Bytes{0x40, 0x20, 0x7F, 0xC0, 0x00, 0x81})) << label;
            }
        } else {
            // The size field lies 12 bytes before the data: 4 of the size itself and 8 of the
            // offset and block size, which the size includes.
            EXPECT_EQ(SxSys::GetBe32(file.data() + c.dataAt - 12), data + 8) << label;
        }
        Opened<Aiff> back(file, "layout-back.aif");
        ASSERT_EQ(back.status, Serr::StatusOk) << label;
        EXPECT_EQ(back.file.GetLength(), static_cast<int64_t>(frames)) << label;
        EXPECT_TRUE(back.Format()->Equals(&format)) << label;
    }

    // Three frames of 8-bit mono AIFF: three data bytes, one pad byte, a sound chunk of size 11.
    AiffFormat eight = Format(AiffKind::Apple, 8, 1, 8000);
    const std::string path = SxTest::ScratchPath("three.aif");
    Aiff writer(AiffKind::Apple);
    ASSERT_EQ(WriteThrough(writer, path, &eight, {0.5f, 0.0f, -0.5f}, 1), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    // 54 bytes of headers, 3 of data and 1 pad. The sound chunk's size is 8 + 3 = 11 and leaves
    // the pad out, while the file's length includes it.
    ASSERT_EQ(file.size(), 58u);
    EXPECT_EQ(SxSys::GetBe32(file.data() + 42), 11u);
    EXPECT_EQ(file[57], 0);
    // COMM's frame count, behind the chunk's 8-byte head and the 2-byte channel count: 12 + 8 + 2.
    EXPECT_EQ(SxSys::GetBe32(file.data() + 22), 3u);
}

TEST(AiffTest, EveryListFormatRoundTrips)
{
    for (AiffKind kind : {AiffKind::Apple, AiffKind::AppleC, AiffKind::Amiga}) {
        AiffFormatList list(kind);
        for (int i = 0; i < list.count; ++i) {
            // A copy, so that fixing the rate does not change the list's entry. List formats leave
            // the rate open; SetRate gives a real one, and the format read back must no longer
            // carry FormatAnyRate.
            AiffFormat format = *list.formats[static_cast<size_t>(i)];
            ASSERT_EQ(format.SetRate(22050), Serr::StatusOk);
            const std::string label = format.GetTypeName() + std::string(" ") + format.GetDescription();
            const std::vector<float> signal = Signal(2000, format.channels);
            const std::string path = SxTest::ScratchPath("list.aif");
            Aiff writer(kind);
            ASSERT_EQ(WriteThrough(writer, path, &format, signal, format.channels), Serr::StatusOk) << label;
            Opened<Aiff> back(ReadFile(path), "list-back.aif");
            ASSERT_EQ(back.status, Serr::StatusOk) << label;
            EXPECT_STREQ(back.file.GetName(), format.GetTypeName());
            PluginPtr<Sap::Format> read = back.Format();
            EXPECT_TRUE(read->Equals(&format)) << label;
            EXPECT_EQ(read->GetFlags() & Sap::FormatAnyRate, 0u) << label;
            // The compression is tested before the width because the G.711 formats have 8 bits
            // too, and their steps are wide near full scale. One step of linear 8 bits is 1 / 127,
            // about 0.008; one of 16 bits is about 0.00003.
            const double tolerance = format.Compression() == "ulaw" || format.Compression() == "alaw" ? 0.035
                                     : format.bits == 8                                               ? 0.01
                                                                                                      : 1e-4;
            EXPECT_LT(WorstDifference(back.Samples(format.channels), signal), tolerance) << label;
        }
    }

    // Formats the header cannot describe are refused.
    struct Refused {
        const char* what;
        AiffFormat format;
    };
    // Each row breaks one rule of its own kind, from channels and rate to the pairing of
    // compression and width: "sowt" needs AIFF-C and 16 bits.
    const Refused refused[] = {
        {"rate 0", Format(AiffKind::Apple, 16, 2, 0)},
        {"three channels", Format(AiffKind::Apple, 16, 3, 8000)},
        {"no channels", Format(AiffKind::Apple, 16, 0, 8000)},
        {"sowt in plain AIFF", Format(AiffKind::Apple, 16, 2, 8000, "sowt")},
        {"sowt of 24 bits", Format(AiffKind::AppleC, 24, 2, 8000, "sowt")},
        {"64 bits uncompressed", Format(AiffKind::AppleC, 64, 2, 8000)},
        {"8SVX at 65536 Hz", Format(AiffKind::Amiga, 8, 1, 65536)},
        {"16-bit 8SVX", Format(AiffKind::Amiga, 16, 1, 8000)},
    };
    for (const Refused& r : refused) {
        AiffFormat format = r.format;
        // The writer is an Apple object for the AIFF-C and 8SVX rows as well, so the refusal has
        // to come from checking the format given and not the kind the object was made with.
        Aiff writer(AiffKind::Apple);
        EXPECT_EQ(writer.OpenWrite(SxTest::ScratchPath("refused.aif").c_str(), &format), Serr::StatusFormatNotSupported)
            << r.what;
    }
}

// Cues: positions in frames, names in MARK, texts in COMT for the cues that have one; counts big-endian as the
// format defines them, read in either order; names cut to what a counted text holds.
TEST(AiffTest, CuesTravelInMarkAndComt)
{
    SXCueList cues;
    AddCue(cues, 1.5, "One and a half", "");
    AddCue(cues, 2.0, "Two", "has a text");
    // Longer than the 255 characters that a one-byte length can state; the name must come back cut
    // to 255 and must not spoil the chunk.
    const std::string longName(300, 'n');
    AddCue(cues, 3.0, longName.c_str(), "");
    AiffFormat format = Format(AiffKind::Apple, 16, 1, 44100);
    const std::string path = SxTest::ScratchPath("cues.aif");
    Aiff writer(AiffKind::Apple);
    ASSERT_EQ(WriteThrough(writer, path, &format, Signal(44100 * 4, 1), 1, &cues), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    const auto chunks = ChunksOf(file);
    // COMM, SSND, MARK and COMT, in that order. One cue with a text is enough for a COMT chunk.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[2].first, "MARK");
    EXPECT_EQ(chunks[3].first, "COMT");
    const uint8_t* mark = file.data() + chunks[2].second + 8;
    EXPECT_EQ(SxSys::GetBe16(mark), 3);
    // The writer numbers markers from 0, while the Markers helper starts at 1. Readers must
    // therefore match comments by id and assume no first value.
    EXPECT_EQ(SxSys::GetBe16(mark + 2), 0);
    // 1.5 s * 44100 = 66150 frames.
    EXPECT_EQ(SxSys::GetBe32(mark + 4), 66150u);
    const uint8_t* comt = file.data() + chunks[3].second + 8;
    // One comment for three cues. Behind the count come a 4-byte time stamp, the marker id at 6
    // and the text length at 8; "has a text" has 10 characters.
    EXPECT_EQ(SxSys::GetBe16(comt), 1);
    EXPECT_EQ(SxSys::GetBe16(comt + 6), 1); // marker id 1
    EXPECT_EQ(SxSys::GetBe16(comt + 8), 10);

    Opened<Aiff> back(file, "cues-back.aif");
    ASSERT_EQ(back.status, Serr::StatusOk);
    ASSERT_EQ(back.cues.count, 3);
    EXPECT_DOUBLE_EQ(back.cues.Get(0)->position, 1.5);
    EXPECT_STREQ(back.cues.Get(0)->name, "One and a half");
    EXPECT_STREQ(back.cues.Get(0)->text, "");
    EXPECT_STREQ(back.cues.Get(1)->text, "has a text");
    EXPECT_EQ(std::string(back.cues.Get(2)->name), std::string(255, 'n'));

    // Counts stored least significant byte first, as some writers do, read the same.
    for (bool bigEndian : {true, false}) {
        // The comments come before the markers they name and in reverse order, so texts can be
        // attached only by id and only once both chunks are known. In the swapped case a count of
        // 3 is stored as 03 00, which read big-endian would be 768, far more than the chunk has
        // room for.
        Opened<Aiff> o(
            Aiff16({1, 2, 3, 4}, {AiffChunk("COMT", Comments({{2, "second"}, {1, "first"}}, bigEndian)),
                                  AiffChunk("MARK", Markers({{0, "start"}, {2, "end"}, {3, "odd"}}, bigEndian))}),
            "counts.aif");
        ASSERT_EQ(o.status, Serr::StatusOk) << bigEndian;
        ASSERT_EQ(o.cues.count, 3) << bigEndian;
        EXPECT_STREQ(o.cues.Get(0)->name, "start");
        EXPECT_STREQ(o.cues.Get(0)->text, "first");
        EXPECT_DOUBLE_EQ(o.cues.Get(1)->position, 2 / 8000.0);
        EXPECT_STREQ(o.cues.Get(1)->text, "second");
        EXPECT_STREQ(o.cues.Get(2)->name, "odd");
    }
    // A count the chunk cannot hold in either order: the chunk is ignored.
    Bytes tooMany = Markers({{0, "a"}});
    // 0x4040 is 16448 in either byte order, against one marker in the chunk, so trying the other
    // order does not help. The file itself must still open.
    SxSys::PutBe16(tooMany.data(), 0x4040);
    Opened<Aiff> ignored(Aiff16({1, 2}, {AiffChunk("MARK", tooMany)}), "ignored.aif");
    ASSERT_EQ(ignored.status, Serr::StatusOk);
    EXPECT_EQ(ignored.cues.count, 0);

    // More cues than a 16-bit count holds cannot be stored. (A list of that many, every entry the same cue: the
    // engine's list takes long to grow that far.)
    ManyCues many(65536);
    // 65536 is one more than the largest 16-bit count, 65535; stored in 16 bits it would become 0.
    Aiff refusing(AiffKind::Apple);
    EXPECT_EQ(WriteThrough(refusing, SxTest::ScratchPath("many.aif"), &format, Signal(100, 1), 1, &many),
              Serr::StatusBeyondRange);
}

TEST(AiffTest, InformationChunks)
{
    SXInfoList info;
    info.Set(Sap::InfoTitle, "Only a title");
    AiffFormat format = Format(AiffKind::Apple, 16, 1, 8000);
    SXCueList cues;
    AddCue(cues, 0.0, "c", "");
    const std::string path = SxTest::ScratchPath("info.aif");
    Aiff writer(AiffKind::Apple);
    ASSERT_EQ(WriteThrough(writer, path, &format, Signal(100, 1), 1, &cues, &info), Serr::StatusOk);
    const auto chunks = ChunksOf(ReadFile(path));
    // COMM, SSND, MARK and NAME: the cue has no text, so there is no COMT, and the fields that
    // were not set leave no empty chunks.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[2].first, "MARK");
    EXPECT_EQ(chunks[3].first, "NAME");

    SXInfoList all;
    // One text for each field index from 0 to 11. Two are empty on purpose: they may come back as
    // null or as an empty text, and the check below accepts both.
    const char* const texts[12] = {"album",     "artist", "(c) someone", "described", "2026", "noise", "title",
                                   "https://x", "",       "7",           "",          "band"};
    for (int i = 0; i < 12; ++i)
        all.Set(i, texts[i]);
    Aiff full(AiffKind::AppleC);
    AiffFormat c = Format(AiffKind::AppleC, 16, 2, 8000);
    ASSERT_EQ(WriteThrough(full, path, &c, Signal(100, 2), 2, nullptr, &all), Serr::StatusOk);
    Opened<Aiff> back(ReadFile(path), "info-back.aif");
    ASSERT_EQ(back.status, Serr::StatusOk);
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(back.info.Get(i) ? back.info.Get(i) : "", texts[i]) << i;

    // The other ids of a field are read too, and the first chunk of a field wins.
    Opened<Aiff> aliases(Aiff16({1, 2}, {AiffChunk("sALB", Bytes{'A', 'l'}), AiffChunk("albm", Bytes{'B'}),
                                         AiffChunk("sDAT", Bytes{'1', '9', '9', '9'})}),
                         "alias.aif");
    ASSERT_EQ(aliases.status, Serr::StatusOk);
    EXPECT_STREQ(aliases.info.Get(Sap::InfoAlbum), "Al");
    EXPECT_STREQ(aliases.info.Get(Sap::InfoDate), "1999");

    // A 3 MB annotation is read up to 1 MB; one that claims 4 GB in a short file is cut to the file.
    Opened<Aiff> huge(Aiff16({1, 2}, {AiffChunk("ANNO", Bytes(3 << 20, 'a'))}), "huge.aif");
    ASSERT_EQ(huge.status, Serr::StatusOk);
    // 3,145,728 characters are stored and 1,048,576 are kept.
    EXPECT_EQ(std::strlen(huge.info.Get(Sap::InfoDescription)), size_t{1} << 20);
    Bytes claims = Aiff16({1, 2}, {AiffChunk("ANNO", Bytes(16, 'b'), 0xFFFFFFF0)});
    // The claim runs past the form and raises the size question, so Yes is needed to get as far as
    // the text. What is read is then the 16 bytes that exist.
    Opened<Aiff> claimed(claims, "claims.aif", Sap::AskYes);
    ASSERT_EQ(claimed.status, Serr::StatusOk);
    EXPECT_STREQ(claimed.info.Get(Sap::InfoDescription), std::string(16, 'b').c_str());
}

// The stereo value stored most significant byte first (the format's standard) means the whole left channel and then
// the whole right one; stored least significant byte first (this program's older files) interleaved frames. Seeks
// land on the same frames either way.
TEST(AiffTest, AmigaStereoAndItsChannelWord)
{
    for (bool leastFirst : {true, false}) {
        // The 20 bytes of VHDR: three frames that play once, no repeated part, no cycle length,
        // the rate, one octave, no compression, and a volume of 65536, which is 1.0 in 16.16 fixed
        // point.
        SxSys::ByteWriter vhdr;
        vhdr.Be32(3);
        vhdr.Be32(0);
        vhdr.Be32(0);
        vhdr.Be16(16000);
        vhdr.U8(1);
        vhdr.U8(0);
        vhdr.Be32(65536);
        SxSys::ByteWriter chan;
        // The same value 6, left and right together, as 06 00 00 00 or 00 00 00 06. The order of
        // these bytes is the only sign of how BODY is arranged.
        if (leastFirst)
            chan.Le32(6);
        else
            chan.Be32(6);
        // Two arrangements of the same frames (7F, 00), (81, 40), (01, 02): in pairs, or as 7F 81
        // 01 followed by 00 40 02. Both must therefore give the one list `all`.
        const Bytes body =
            leastFirst ? Bytes{0x7F, 0x00, 0x81, 0x40, 0x01, 0x02} : Bytes{0x7F, 0x81, 0x01, 0x00, 0x40, 0x02};
        Opened<Aiff> o(
            Form("8SVX", {AiffChunk("VHDR", vhdr.bytes), AiffChunk("CHAN", chan.bytes), AiffChunk("BODY", body)}),
            "stereo.iff");
        ASSERT_EQ(o.status, Serr::StatusOk) << leastFirst;
        EXPECT_STREQ(o.file.GetName(), "Amiga");
        PluginPtr<Sap::Format> format = o.Format();
        EXPECT_EQ(format->GetChannels(), 2);
        EXPECT_EQ(format->GetRate(), 16000);
        EXPECT_EQ(o.file.GetLength(), 3);
        const std::vector<float> all = {1.0f, 0.0f, -1.0f, 64 / 127.0f, 1 / 127.0f, 2 / 127.0f};
        EXPECT_EQ(o.Samples(2), all) << leastFirst;
        // Goes backwards after everything has been read, so each seek must really move. With
        // separate channels, frame 2 means byte 2 for the left and byte 3 + 2 = 5 for the right.
        for (int64_t at : {int64_t{2}, int64_t{1}, int64_t{0}}) {
            ASSERT_EQ(o.file.Seek(at), Serr::StatusOk) << at;
            float frames[6] = {};
            // Three frames are asked for each time, so a start at 1 or 2 also checks that a read
            // stops at the end: from frame 2 it returns 1. With separate channels, running on
            // would take the right channel's bytes for the left.
            ASSERT_EQ(o.file.Read(frames, 3), static_cast<int>(3 - at)) << leastFirst << " " << at;
            EXPECT_EQ(std::vector<float>(frames, frames + 2 * (3 - at)),
                      std::vector<float>(all.begin() + 2 * at, all.end()))
                << leastFirst << " " << at;
        }
    }
    SxSys::ByteWriter packed;
    // The compression byte comes after three 32-bit fields, the 16-bit rate and the octave count:
    // 12 + 2 + 1 = 15.
    packed.Zeros(15);
    packed.U8(1); // compressed
    packed.Zeros(4);
    Opened<Aiff> refused(Form("8SVX", {AiffChunk("VHDR", packed.bytes), AiffChunk("BODY", Bytes(4, 0))}), "packed.iff");
    EXPECT_EQ(refused.status, Serr::StatusFormatNotSupported);
}
