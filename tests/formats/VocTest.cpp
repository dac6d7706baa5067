// The Sound Blaster type on files assembled block by block: the header's check word and size, the sound blocks
// joined into one stream across other blocks, stray bytes after a sound block and a block cut short, the rules for
// rates, encodings and channels, inconsistent and damaged blocks (and the question damage after the sound asks), and
// the writer's classic and typed blocks with continuation blocks past 7 MB.
#include "FormatFiles.h"

#include "formats/FormatRegistry.h"
#include "formats/FormatTexts.h"
#include "formats/Voc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

Bytes Header(uint16_t version = 0x0114, int headerSize = 26, int check = -1)
{
    SxSys::ByteWriter w;
    w.Raw("Creative Voice File\x1A", 20);
    w.Le16(static_cast<uint16_t>(headerSize));
    w.Le16(version);
    w.Le16(static_cast<uint16_t>(check >= 0 ? check : 0x1233 - version));
    return w.bytes;
}

Bytes Block(int type, const Bytes& data, int64_t declared = -1)
{
    SxSys::ByteWriter w;
    w.U8(static_cast<uint8_t>(type));
    w.Le24(static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(data.size())));
    w.Raw(data.data(), data.size());
    return w.bytes;
}

// A classic sound block; `misstated` moves the size it states away from the size of its samples.
Bytes Classic(uint8_t timeConstant, const Bytes& samples, uint8_t pack = 0, int misstated = 0)
{
    Bytes d = {timeConstant, pack};
    d.insert(d.end(), samples.begin(), samples.end());
    return Block(1, d, static_cast<int64_t>(d.size()) + misstated);
}

Bytes Extended(uint16_t timeConstant, uint8_t pack, uint8_t mode)
{
    SxSys::ByteWriter w;
    w.Le16(timeConstant);
    w.U8(pack);
    w.U8(mode);
    return Block(8, w.bytes);
}

// A typed sound block; `misstated` moves the size it states away from the size of its samples.
Bytes Typed(uint32_t rate, int bits, int channels, int encoding, const Bytes& samples, int misstated = 0)
{
    SxSys::ByteWriter w;
    w.Le32(rate);
    w.U8(static_cast<uint8_t>(bits));
    w.U8(static_cast<uint8_t>(channels));
    w.Le16(static_cast<uint16_t>(encoding));
    w.Le32(0);
    w.Raw(samples.data(), samples.size());
    return Block(9, w.bytes, static_cast<int64_t>(w.bytes.size()) + misstated);
}

Bytes VocFile(std::initializer_list<Bytes> parts, bool terminated = true)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    if (terminated)
        out.push_back(0);
    return out;
}

// The blocks of a written file: type and size of each, up to the terminator.
std::vector<std::pair<int, uint32_t>> BlocksOf(const Bytes& file)
{
    std::vector<std::pair<int, uint32_t>> out;
    for (size_t at = 26; at < file.size() && file[at] != 0;) {
        const uint32_t size = SxSys::GetLe24(file.data() + at + 1);
        out.emplace_back(file[at], size);
        at += 4 + size;
    }
    return out;
}

} // namespace

TEST(VocTest, RegistrationAndFormats)
{
    const AudioRegister* record = VocRegister();
    EXPECT_STREQ(record->name, "Sound Blaster");
    EXPECT_EQ(record->flags, 0xC0u);
    EXPECT_STREQ(record->extensions, "voc");
    EXPECT_EQ(AudioTypeRank(record->name), 7);
    Voc voc;
    PluginPtr<Sap::FormatList> list(voc.CreateFormatList());
    ASSERT_EQ(list->count, 8);
    const char* const descriptions[] = {"PCM unsigned 8 bit, 立体声",
                                        "PCM unsigned 8 bit, 单声",
                                        "PCM signed 16 bit, 立体声",
                                        "PCM signed 16 bit, 单声",
                                        "\xC2\xB5-Law, 立体声",
                                        "\xC2\xB5-Law, 单声",
                                        "A-Law, 立体声",
                                        "A-Law, 单声"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(list->Get(i)->GetDescription(), descriptions[i]) << i;
        EXPECT_EQ(list->Get(i)->GetFlags(), i == 2 || i == 3 ? 0x15u : 0x14u) << i;
    }
    VocFormat f;
    EXPECT_EQ(f.SetRate(999), Serr::StatusNotSupported); // below the rates a file is read with
    EXPECT_EQ(f.SetRate(1000), Serr::StatusOk);
}

TEST(VocTest, BlocksJoinIntoOneStream)
{
    const Bytes header = Header();
    struct Case {
        const char* what;
        Bytes file;
        int status;
        int channels;
        int rate;
        std::vector<float> samples;
    };
    const Bytes u8 = {0x80, 0xFF, 0x01};
    const Case cases[] = {
        {"classic at 11025 Hz reads 11111 Hz", VocFile({header, Classic(166, u8)}), 0, 1, 11111, {0, 1, -1}},
        {"a text block between two sound blocks",
         VocFile({header, Classic(166, {0x80}), Block(5, Bytes{'h', 'i', 0}), Block(2, Bytes{0xFF, 0x01})}),
         0,
         1,
         11111,
         {0, 1, -1}},
        // The rate the time constant gives, halved for stereo: 256000000 / 5804 / 2.
        {"extended stereo before a classic block",
         VocFile({header, Extended(65536 - 256000000 / 44100, 0, 1), Classic(100, {0x80, 0xFF, 0x01, 0x80})}),
         0,
         2,
         22053,
         {0, 1, -1, 0}},
        {"typed 16-bit stereo",
         VocFile({header, Typed(44100, 16, 2, 4, Bytes{0x01, 0x00, 0xFF, 0x7F})}),
         0,
         2,
         44100,
         {1 / 32767.0f, 1.0f}},
        {"typed µ-law", VocFile({header, Typed(8000, 8, 1, 7, Bytes{0xFF})}), 0, 1, 8000, {0.0f}},
        {"no terminator", VocFile({header, Typed(8000, 8, 1, 0, Bytes{0x80, 0x80})}, false), 0, 1, 8000, {0, 0}},
        // Stray bytes after a sound block are not its sound, unless they are the 8 a writer leaves before its
        // terminator (DamageAfterTheSoundIsAskedAbout); damage after the sound is opened here with Yes to the
        // question it asks.
        {"stray bytes after a typed block that states 4 bytes too few",
         VocFile({header, Typed(8000, 16, 1, 4, Bytes{0x01, 0x00, 0xFF, 0x7F, 0x80, 0x01, 0x03, 0x00}, -4)}),
         0,
         1,
         8000,
         {1 / 32767.0f, 1.0f}},
        {"two stray bytes after a sound block",
         VocFile({header, Typed(8000, 8, 1, 0, Bytes{0x80}), Bytes{0x81, 0xFF}}, false),
         0,
         1,
         8000,
         {0}},
        {"a typed block that runs past the end, to its last whole frame",
         VocFile({header, Typed(8000, 16, 2, 4, Bytes{0x01, 0x00, 0xFF, 0x7F, 0x02, 0x00}, 100)}, false),
         0,
         2,
         8000,
         {1 / 32767.0f, 1.0f}},
        {"a bad block after a text block ends the scan",
         VocFile({header, Classic(166, {0x80}), Block(5, Bytes{'h', 'i', 0}), Bytes{200, 1, 0, 0, 0xFF}}),
         0,
         1,
         11111,
         {0}},
        {"blocks after the terminator are not read",
         VocFile({header, Typed(8000, 8, 1, 0, Bytes{0x80}), Bytes{0}, Block(2, Bytes{0xFF})}),
         0,
         1,
         8000,
         {0}},
    };
    for (const Case& c : cases) {
        Opened<Voc> o(c.file, "joined.voc");
        ASSERT_EQ(o.status, c.status) << c.what;
        PluginPtr<Sap::Format> format = o.Format();
        EXPECT_EQ(format->GetChannels(), c.channels) << c.what;
        EXPECT_EQ(format->GetRate(), c.rate) << c.what;
        const std::vector<float> got = o.Samples(c.channels);
        EXPECT_EQ(got.size(), c.samples.size()) << c.what;
        for (size_t i = 0; i < std::min(got.size(), c.samples.size()); ++i)
            EXPECT_NEAR(got[i], c.samples[i], 1e-6) << c.what << " " << i;
    }

    // A seek lands in the extent that holds the frame.
    Opened<Voc> split(VocFile({header, Classic(166, {0x80, 0x81}), Block(3, Bytes{1, 2, 3}),
                               Block(2, Bytes{0x82, 0x83}), Block(2, Bytes{0x84})}),
                      "split.voc");
    ASSERT_EQ(split.status, Serr::StatusOk);
    EXPECT_EQ(split.file.GetLength(), 5);
    ASSERT_EQ(split.file.Seek(3), Serr::StatusOk);
    float rest[4];
    ASSERT_EQ(split.file.Read(rest, 4), 2);
    EXPECT_NEAR(rest[0], 3 / 127.0f, 1e-6);
    EXPECT_NEAR(rest[1], 4 / 127.0f, 1e-6);
    EXPECT_EQ(split.file.Seek(6), Serr::StatusCannotSeek);
}

// 16-bit frames may be read straight from the file only where they lie there as one run: a single sound block,
// wherever it starts. Blocks joined into one stream, 8-bit samples and a closed file claim no place.
TEST(VocTest, SixteenBitFramesClaimTheirPlaceOnlyInOneBlock)
{
    const Bytes header = Header();
    const Bytes four = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x02, 0x00};
    struct Case {
        const char* what;
        Bytes file;
        bool claims;
        int64_t offset;
        int64_t bytes;
        int channels;
    };
    const Case cases[] = {
        {"one typed block", VocFile({header, Typed(8000, 16, 2, 4, four)}), true, 26 + 4 + 12, 8, 2},
        {"one typed block after a text block", VocFile({header, Block(5, Bytes{'h', 0}), Typed(8000, 16, 1, 4, four)}),
         true, 26 + 6 + 4 + 12, 8, 1},
        {"a continuation block", VocFile({header, Typed(8000, 16, 2, 4, four), Block(2, four)}), false, 0, 0, 0},
        {"8-bit samples", VocFile({header, Typed(8000, 8, 1, 0, four)}), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Opened<Voc> o(c.file, "place.voc");
        ASSERT_EQ(o.status, Serr::StatusOk) << c.what;
        Pcm16Frames where;
        ASSERT_EQ(o.file.Pcm16FramesOf(where), c.claims) << c.what;
        if (!c.claims)
            continue;
        EXPECT_EQ(where.offset, c.offset) << c.what;
        EXPECT_EQ(where.bytes, c.bytes) << c.what;
        EXPECT_EQ(where.channels, c.channels) << c.what;
        o.file.CloseRead();
        EXPECT_FALSE(o.file.Pcm16FramesOf(where)) << c.what;
    }
}

TEST(VocTest, RefusedFiles)
{
    const Bytes header = Header();
    const Bytes sound = Typed(8000, 8, 1, 0, Bytes{0x80, 0x80});
    struct Case {
        const char* what;
        Bytes file;
        int status;
        int answer = Sap::AskYes; // to the question a file damaged after its sound asks
    };
    const Case cases[] = {
        {"another signature", Bytes(40, 'C'), Serr::StatusTypeNotSupported},
        {"a bad check word", VocFile({Header(0x0114, 26, 0x1234), sound}), Serr::StatusCorrupt},
        {"a header size beyond the file", VocFile({Header(0x0114, 5000), sound}), Serr::StatusCorrupt},
        {"a block past the end", VocFile({header, Block(2, Bytes{1, 2}, 100)}), Serr::StatusCorrupt},
        {"a cut header", Bytes(header.begin(), header.begin() + 24), Serr::StatusCorrupt},
        {"an invalid block type before the sound", VocFile({header, Block(20, Bytes{1}), sound}), Serr::StatusCorrupt},
        {"an invalid block type after the sound, opening it declined", VocFile({header, sound, Block(20, Bytes{1})}),
         Serr::StatusCorrupt, Sap::AskNo},
        {"a bad block between a text block and the sound",
         VocFile({header, Block(5, Bytes{'h', 0}), Bytes{128, 0xFF, 0xFF, 0x7F}, sound}), Serr::StatusCorrupt},
        {"a short classic block", VocFile({header, Block(1, Bytes{1})}), Serr::StatusCorrupt},
        {"a short extended block", VocFile({header, Block(8, Bytes{1, 2, 3}), sound}), Serr::StatusCorrupt},
        {"a short typed block", VocFile({header, Block(9, Bytes(11, 0))}), Serr::StatusCorrupt},
        {"packed 8-bit data", VocFile({header, Classic(166, {1, 2}, 1)}), Serr::StatusFormatNotSupported},
        {"stereo mode 2", VocFile({header, Extended(1000, 0, 2), Classic(100, {1, 2})}),
         Serr::StatusFormatNotSupported},
        {"three typed channels", VocFile({header, Typed(8000, 8, 3, 0, Bytes{1, 2, 3})}), Serr::StatusCorrupt},
        {"two encodings", VocFile({header, sound, Typed(8000, 16, 1, 4, Bytes{1, 2})}),
         Serr::StatusIncompatibleStreams},
        {"a classic block after 16-bit data", VocFile({header, Typed(8000, 16, 1, 4, Bytes{1, 2}), Classic(166, {1})}),
         Serr::StatusIncompatibleStreams},
        {"a classic block after stereo data", VocFile({header, Typed(8000, 8, 2, 0, Bytes{1, 2}), Classic(166, {1})}),
         Serr::StatusIncompatibleStreams},
        {"an unknown encoding", VocFile({header, Typed(8000, 8, 1, 2, Bytes{1, 2})}), Serr::StatusFormatNotSupported},
        {"rate 999", VocFile({header, Typed(999, 8, 1, 0, Bytes{1, 2})}), Serr::StatusCorrupt},
        {"no channels", VocFile({header, Typed(8000, 8, 0, 0, Bytes{1, 2})}), Serr::StatusCorrupt},
        {"no samples", VocFile({header, Typed(8000, 8, 1, 0, {})}), Serr::StatusNoAudio},
        {"only a continuation", VocFile({header, Block(2, Bytes{1, 2})}), Serr::StatusCorrupt},
    };
    for (const Case& c : cases) {
        Opened<Voc> o(c.file, "refused.voc", c.answer);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.file.GetLength(), 0) << c.what;
    }
}

// Bytes after the sound that form no block are sound only in the shape a writer leaves when it states a typed block
// 8 bytes short: exactly 8 bytes, then a terminator that is the file's last byte. Any other damage after the sound
// asks whether to open the file anyway: Yes opens the sound as far as its blocks state it (a block the file ends
// inside, as far as the file holds it), No refuses the file as damaged. A valid block is read as a block.
TEST(VocTest, DamageAfterTheSoundIsAskedAbout)
{
    const Bytes header = Header();
    const char* const badData = GetFormatText(FormatText::BadDataQuestion);
    const char* const damagedSize = GetFormatText(FormatText::DamagedSizeQuestion);
    Bytes ramp(20);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(0x90 + i);
    const auto ramped = [&](size_t n) {
        std::vector<float> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<float>(ramp[i] - 128) / 127.0f);
        return out;
    };
    Bytes noise(1000);
    uint32_t seed = 2024;
    for (uint8_t& b : noise) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    noise[0] |= 0x80; // not a block type
    struct Case {
        const char* what;
        Bytes file;
        const char* question; // none: the file opens without one
        std::vector<float> samples;
    };
    const Case cases[] = {
        {"8 stray bytes, then the terminator as the last byte",
         VocFile({header, Typed(8000, 8, 1, 0, Bytes(ramp.begin(), ramp.begin() + 12), -8)}), nullptr, ramped(12)},
        {"a valid block where stray bytes could be",
         VocFile({header, Classic(131, Bytes(ramp.begin(), ramp.begin() + 2)), Block(5, Bytes{'h', 'i'})}), nullptr,
         ramped(2)},
        {"stray bytes to the end of a file cut short",
         VocFile({header, Typed(8000, 8, 1, 0, Bytes(ramp.begin(), ramp.begin() + 7), -5)}, false), damagedSize,
         ramped(2)},
        {"a sound block the file ends inside",
         VocFile({header, Classic(131, Bytes(ramp.begin(), ramp.begin() + 4), 0, 30)}, false), damagedSize,
         ramped(4)},
        {"an invalid block type after the sound", VocFile({header, Classic(131, ramp), Block(20, Bytes{1})}), badData,
         ramped(20)},
        {"a 9-byte block of an unknown type in place of the terminator",
         VocFile({header, Classic(131, ramp), Block(200, Bytes{1, 2, 3, 4, 5})}, false), badData, ramped(20)},
        {"a block stated 10 bytes short, then a continuation block",
         VocFile({header, Classic(131, ramp, 0, -10), Block(2, Bytes(100, 0x80))}), badData, ramped(10)},
        {"1000 bytes of noise in place of the terminator",
         [&] {
             Bytes f = VocFile({header, Classic(131, ramp)}, false);
             f.insert(f.end(), noise.begin(), noise.end());
             return f;
         }(),
         badData, ramped(20)},
        {"a text block running past the end, after the sound",
         VocFile({header, Classic(131, ramp), Block(5, Bytes(20, 'a'), 100)}, false), damagedSize, ramped(20)},
        {"a short classic block after the sound", VocFile({header, Classic(131, ramp), Block(1, Bytes{131})}),
         badData, ramped(20)},
        {"a bad block after a text block after the sound",
         VocFile({header, Classic(131, ramp), Block(5, Bytes{'h', 0}), Bytes{128, 0xFF, 0xFF, 0x7F}}), badData,
         ramped(20)},
    };
    for (const Case& c : cases) {
        Opened<Voc> yes(c.file, "damaged-yes.voc", Sap::AskYes);
        ASSERT_EQ(yes.status, Serr::StatusOk) << c.what;
        EXPECT_EQ(yes.asker.asked, c.question ? 1 : 0) << c.what;
        if (c.question) {
            EXPECT_EQ(yes.asker.last, c.question) << c.what;
        }
        EXPECT_EQ(yes.file.GetLength(), static_cast<int64_t>(c.samples.size())) << c.what;
        const std::vector<float> got = yes.Samples(1);
        EXPECT_EQ(got.size(), c.samples.size()) << c.what;
        for (size_t i = 0; i < std::min(got.size(), c.samples.size()); ++i)
            EXPECT_NEAR(got[i], c.samples[i], 1e-6) << c.what << " " << i;

        Opened<Voc> no(c.file, "damaged-no.voc", Sap::AskNo);
        EXPECT_EQ(no.status, c.question ? Serr::StatusCorrupt : Serr::StatusOk) << c.what;
        EXPECT_EQ(no.asker.asked, c.question ? 1 : 0) << c.what;
    }
}

// Writing: the classic block for 8-bit mono from 3907 to 23000 Hz, the typed block otherwise (below 3907 Hz no time
// constant says the rate); 16-bit samples past 7 MB continue in a type 2 block.
TEST(VocTest, WrittenFiles)
{
    struct Case {
        int encoding;
        int channels;
        int rate;
        uint16_t version;
        int blockType;
        int readRate;
    };
    const Case cases[] = {
        {VocFormat::Unsigned8, 1, 11025, 0x010A, 1, 11111}, {VocFormat::Unsigned8, 1, 3907, 0x010A, 1, 3921},
        {VocFormat::Unsigned8, 1, 3906, 0x0114, 9, 3906},   {VocFormat::Unsigned8, 1, 2000, 0x0114, 9, 2000},
        {VocFormat::Unsigned8, 1, 44100, 0x0114, 9, 44100}, {VocFormat::Unsigned8, 2, 11025, 0x0114, 9, 11025},
        {VocFormat::Signed16, 2, 44100, 0x0114, 9, 44100},  {VocFormat::MuLaw, 1, 8000, 0x0114, 9, 8000},
        {VocFormat::ALaw, 2, 8000, 0x0114, 9, 8000},
    };
    for (const Case& c : cases) {
        VocFormat format;
        format.encoding = c.encoding;
        format.channels = c.channels;
        format.rate = c.rate;
        const std::string label = format.GetDescription();
        const std::vector<float> signal = Signal(5000, c.channels);
        const std::string path = SxTest::ScratchPath("written.voc");
        Voc writer;
        ASSERT_EQ(WriteThrough(writer, path, &format, signal, c.channels), Serr::StatusOk) << label;
        const Bytes file = ReadFile(path);
        EXPECT_EQ(SxSys::GetLe16(file.data() + 22), c.version) << label;
        EXPECT_EQ(SxSys::GetLe16(file.data() + 24), 0x1233 - c.version) << label;
        const auto blocks = BlocksOf(file);
        ASSERT_EQ(blocks.size(), 1u) << label;
        EXPECT_EQ(blocks[0].first, c.blockType) << label;
        EXPECT_EQ(file.back(), 0) << label;
        Opened<Voc> back(file, "written-back.voc");
        ASSERT_EQ(back.status, Serr::StatusOk) << label;
        EXPECT_EQ(back.Format()->GetRate(), c.readRate) << label;
        EXPECT_EQ(back.file.GetLength(), 5000) << label;
        const double tolerance = c.encoding == VocFormat::Signed16    ? 1e-4
                                 : c.encoding == VocFormat::Unsigned8 ? 0.01
                                                                      : 0.035;
        EXPECT_LT(WorstDifference(back.Samples(c.channels), signal), tolerance) << label;
    }

    // 8 MB of 16-bit samples: a typed block of at most 0x700000 bytes, then a continuation block, then the end.
    VocFormat format;
    format.encoding = VocFormat::Signed16;
    format.rate = 44100;
    const int frames = 4 << 20;
    const std::string path = SxTest::ScratchPath("large.voc");
    Voc writer;
    ASSERT_EQ(WriteThrough(writer, path, &format, std::vector<float>(frames, 0.25f), 1), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    const auto blocks = BlocksOf(file);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].first, 9);
    EXPECT_LE(blocks[0].second, 0x700000u);
    EXPECT_EQ(blocks[1].first, 2);
    EXPECT_EQ(blocks[0].second - 12 + blocks[1].second, 8u << 20);
    EXPECT_EQ(file.size(), 26u + 4 + blocks[0].second + 4 + blocks[1].second + 1);
    Opened<Voc> back(file, "large-back.voc");
    ASSERT_EQ(back.status, Serr::StatusOk);
    EXPECT_EQ(back.file.GetLength(), frames);

    VocFormat slow;
    slow.rate = 999;
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &slow), Serr::StatusFormatNotSupported);
    VocFormat other;
    other.rate = 8000;
    other.encoding = 2;
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &other), Serr::StatusFormatNotSupported);
}
