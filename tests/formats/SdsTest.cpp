// The MIDI sample dump type on dumps assembled packet by packet: the dump header's period and length, the words
// of 12 to 24 bits in their 7-bit bytes, a dump cut short, words wider than a sample (refused) and lengths beyond
// the header's three 7-bit bytes (refused with 22 instead of wrapped).
#include "FormatFiles.h"

#include "formats/FormatRegistry.h"
#include "formats/Sds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

// Stores the low 21 bits of v as three 7-bit bytes, lowest first, so 22676 becomes 0x14, 0x31,
// 0x01 (20 + 49 x 128 + 1 x 16384). Higher bits are dropped without notice: the largest value that
// survives is 2097151.
void Put21(Bytes& b, size_t at, uint32_t v)
{
    b[at] = v & 0x7F;
    b[at + 1] = v >> 7 & 0x7F;
    b[at + 2] = v >> 14 & 0x7F;
}

Bytes Header(int bits, uint32_t period, uint32_t length)
{
    // Bytes not set below stay zero, the channel in byte 2 and the loop fields in bytes 13 to 18
    // among them.
    Bytes h(21, 0);
    h[0] = 0xF0;
    h[1] = 0x7E;
    h[3] = 0x01;
    h[6] = static_cast<uint8_t>(bits);
    Put21(h, 7, period);
    Put21(h, 10, length);
    h[19] = 0x7F;
    h[20] = 0xF7;
    return h;
}

// Packets of the given unsigned words (left-justified in h 7-bit bytes), padded with zero bytes.
Bytes Packets(int bits, const std::vector<uint32_t>& words)
{
    // Bytes per word, rounded up: 2 for 8 and 12 bits, 3 for 16, 4 for 24, 6 for 40. The count
    // must divide 120, or the data falls short of the 120 bytes that the checksum loop reads; 0
    // bits would divide by zero.
    const int h = (bits + 6) / 7;
    const size_t perPacket = 120 / h;
    Bytes out;
    for (size_t at = 0, number = 0; at < words.size(); at += perPacket, ++number) {
        // The packet number has 7 bits and starts again at 0 after 127.
        Bytes p = {0xF0, 0x7E, 0x00, 0x02, static_cast<uint8_t>(number & 0x7F)};
        for (size_t i = 0; i < perPacket; ++i) {
            // Shifting by the unused bits puts the word's top bit at the top of its first byte:
            // 0x8000 at 16 bits moves up by 5 to 0x100000 and goes out as 0x40, 0x00, 0x00. The
            // arithmetic is 64 bits wide because a 6-byte word is shifted right by up to 35.
            const uint64_t w = at + i < words.size() ? uint64_t{words[at + i]} << (7 * h - bits) : 0;
            for (int b = h - 1; b >= 0; --b)
                p.push_back(static_cast<uint8_t>(w >> (7 * b) & 0x7F));
        }
        // The checksum covers what follows 0xF0. The channel byte is zero here and changes
        // nothing, so it is left out.
        uint8_t sum = 0x7E ^ 0x02 ^ p[4];
        for (size_t i = 5; i < 125; ++i)
            sum ^= p[i];
        p.push_back(sum & 0x7F);
        p.push_back(0xF7);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The length is independent of the number of words, which lets a test claim fewer samples than the
// packets hold, or none.
Bytes Dump(int bits, uint32_t period, uint32_t length, const std::vector<uint32_t>& words)
{
    Bytes b = Header(bits, period, length);
    const Bytes p = Packets(bits, words);
    b.insert(b.end(), p.begin(), p.end());
    return b;
}

} // namespace

TEST(SdsTest, RegistrationAndFormats)
{
    const AudioRegister* record = SdsRegister();
    EXPECT_STREQ(record->name, "MIDI 乐器采样");
    EXPECT_EQ(record->flags, 0xC0u);
    EXPECT_STREQ(record->extensions, "sds");
    EXPECT_EQ(AudioTypeRank(record->name), 9);
    Sds sds;
    PluginPtr<Sap::FormatList> list(sds.CreateFormatList());
    ASSERT_EQ(list->count, 4);
    EXPECT_STREQ(list->Get(0)->GetDescription(), "PCM unsigned 12 bit, 单声");
    EXPECT_EQ(list->Get(1)->GetFlags(), 0x05u);
    EXPECT_EQ(list->Get(3)->GetFlags(), 0x04u);
    SdsFormat f;
    EXPECT_EQ(f.SetChannels(2), Serr::StatusNotSupported);
    EXPECT_EQ(f.SetChannels(1), Serr::StatusOk);
    EXPECT_EQ(f.SetRate(999), Serr::StatusNotSupported); // below what a dump is read with
    EXPECT_EQ(f.SetRate(44100), Serr::StatusOk);
    // The bit rate counts the stored bytes, not the 16 significant bits: 44100 x 3 x 8 = 1058400
    // bits a second.
    EXPECT_STREQ(f.GetDescription(), "PCM unsigned 16 bit, 44100 Hz, 1058 kbps, 单声");
    EXPECT_EQ(SdsWordBytes(16), 3);
    EXPECT_EQ(SdsWordBytes(24), 4);
    EXPECT_EQ(SdsWordBytes(12), 2);
}

TEST(SdsTest, WordsDecode)
{
    struct Case {
        int bits;
        std::vector<uint32_t> words;
        std::vector<float> samples;
    };
    // A word w of n bits decodes to w / 2^(n-1) - 1: 0x400 at 12 bits is 1024 / 2048 - 1 = -0.5.
    // The results fit a float exactly, so they are compared without a tolerance.
    const Case cases[] = {
        {16, {0x8000, 0xFFFF, 0x0000, 0xC000}, {0.0f, 32767 / 32768.0f, -1.0f, 0.5f}},
        {12, {0x800, 0xFFF, 0x000, 0x400}, {0.0f, 2047 / 2048.0f, -1.0f, -0.5f}},
        {24, {0x800000, 0xFFFFFF, 0x000000, 0x000001}, {0.0f, 8388607 / 8388608.0f, -1.0f, -8388607 / 8388608.0f}},
        {8, {0x80, 0xFF, 0x00, 0x40}, {0.0f, 127 / 128.0f, -1.0f, -0.5f}},
    };
    for (const Case& c : cases) {
        Opened<Sds> o(Dump(c.bits, 22676, 4, c.words), "words.sds");
        ASSERT_EQ(o.status, Serr::StatusOk) << c.bits;
        // 10^9 / 22676 ns is 44099.49 Hz: a period in whole nanoseconds holds no rate near 44100 Hz exactly.
        EXPECT_EQ(o.Format()->GetRate(), 44099) << c.bits;
        EXPECT_EQ(o.file.GetLength(), 4);
        EXPECT_EQ(o.Samples(1), c.samples) << c.bits;
    }
}

TEST(SdsTest, DumpHeaders)
{
    std::vector<uint32_t> thousand(1000, 0x8000);
    Bytes cut = Dump(16, 22676, 1000, thousand);
    // The header still promises 1000 samples, but only 3 packets of 40 words remain, hence the 120
    // frames once the question is answered with yes.
    cut.resize(21 + 3 * 127);
    struct Case {
        const char* what;
        Bytes file;
        int answer;
        int status;
        int64_t frames;
        int questions;
    };
    const Case cases[] = {
        {"cut after 3 packets, accepted", cut, Sap::AskYes, 0, 120, 1},
        {"cut after 3 packets, refused", cut, Sap::AskNo, Serr::StatusCorrupt, 0, 1},
        {"period 0", Dump(16, 0, 4, {1, 2, 3, 4}), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"rate 999", Dump(16, 1001002, 4, {1, 2, 3, 4}), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"bits 0", Dump(16, 22676, 4, {1, 2, 3, 4}), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"bits 40: wider than a sample", Dump(40, 22676, 4, {1, 2, 3, 4}), Sap::AskYes, Serr::StatusFormatNotSupported,
         0, 0},
        {"bits 60", Dump(16, 22676, 4, {1, 2, 3, 4}), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"length 0", Dump(16, 22676, 0, {1, 2, 3, 4}), Sap::AskYes, Serr::StatusNoAudio, 0, 0},
        {"no dump header", Bytes(40, 0), Sap::AskYes, Serr::StatusTypeNotSupported, 0, 0},
    };
    // Each case is copied because two of them have their width byte overwritten.
    for (Case c : cases) {
        // Widths 0 and 60 are patched into a finished 16-bit dump, since Packets cannot build
        // them: 0 gives no bytes per word, and 60 gives 9, which does not divide 120.
        if (std::string(c.what) == "bits 0")
            c.file[6] = 0;
        if (std::string(c.what) == "bits 60")
            c.file[6] = 60;
        Opened<Sds> o(c.file, "header.sds", c.answer);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.file.GetLength(), c.frames) << c.what;
        EXPECT_EQ(o.asker.asked, c.questions) << c.what;
        if (o.status == 0) {
            EXPECT_EQ(o.Samples(1).size(), static_cast<size_t>(c.frames)) << c.what;
        }
    }
    // Reading stops at the header's length although the last packet holds more words.
    Opened<Sds> shorter(Dump(16, 22676, 3, {0x8000, 0x8000, 0x8000, 0xFFFF, 0xFFFF}), "length.sds");
    ASSERT_EQ(shorter.status, Serr::StatusOk);
    // The words past the length are 0xFFFF, so a read that ran on would show in the values as well
    // as in the count.
    EXPECT_EQ(shorter.Samples(1), (std::vector<float>{0, 0, 0}));
}

// A 16-bit dump at 44100 Hz: period 22676 ns (read back as 44099 Hz), 40 words a packet; 130 samples end with a packet
// of 10 samples and 90 zero bytes; 0.0 is the word 2^31 (0x40 0x00 0x00), 1.0 all ones.
TEST(SdsTest, WrittenDumps)
{
    SdsFormat format;
    format.rate = 44100;
    std::vector<float> samples(130, 0.0f);
    samples[1] = 1.0f;
    samples[2] = -1.0f;
    samples[3] = 0.5f;
    const std::string path = SxTest::ScratchPath("written.sds");
    Sds writer;
    ASSERT_EQ(WriteThrough(writer, path, &format, samples, 1), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    // 130 samples at 40 a packet fill three packets and start a fourth: 21 + 4 x 127 = 529 bytes.
    ASSERT_EQ(file.size(), 21u + 4 * 127);
    EXPECT_EQ(file[7] | file[8] << 7 | file[9] << 14, 22676);
    EXPECT_EQ(file[10] | file[11] << 7 | file[12] << 14, 130);
    EXPECT_EQ(file[6], 16);
    EXPECT_EQ(file[19], 0x7F);
    // Data starts at 21 + 5 = 26. The sixteen ones of the second word spread over its bytes as 7,
    // 7 and 2 bits, the last two at the top of the third byte: 0x60.
    EXPECT_EQ(Bytes(file.begin() + 26, file.begin() + 32), (Bytes{0x40, 0x00, 0x00, 0x7F, 0x7F, 0x60}));
    for (int p = 0; p < 4; ++p) {
        const uint8_t* packet = file.data() + 21 + p * 127;
        EXPECT_EQ(packet[0], 0xF0);
        EXPECT_EQ(packet[3], 0x02);
        EXPECT_EQ(packet[4], p);
        uint8_t sum = 0x7E ^ packet[2] ^ 0x02 ^ packet[4];
        for (int i = 5; i < 125; ++i)
            sum ^= packet[i];
        EXPECT_EQ(packet[125], sum & 0x7F) << p;
        EXPECT_EQ(packet[126], 0xF7);
    }
    // Start of the fourth packet's data; its 10 samples take the first 30 bytes.
    const uint8_t* last = file.data() + 21 + 3 * 127 + 5;
    EXPECT_EQ(Bytes(last + 30, last + 120), Bytes(90, 0));

    Opened<Sds> back(file, "written-back.sds");
    ASSERT_EQ(back.status, Serr::StatusOk);
    EXPECT_EQ(back.Format()->GetRate(), 44099);
    const std::vector<float> read = back.Samples(1);
    ASSERT_EQ(read.size(), 130u);
    // Full scale comes back one step short, as 32767 / 32768, because the highest word is 65535
    // and not 65536.
    EXPECT_FLOAT_EQ(read[1], 65535 / 65536.0f * 2 - 1);
    EXPECT_EQ(read[2], -1.0f);
    EXPECT_EQ(read[3], 0.5f);

    // Every list width round trips within its resolution.
    SdsFormatList list;
    for (const auto& entry : list.formats) {
        // A copy, so that setting the rate leaves the list's entry alone.
        SdsFormat f = *entry;
        // Unlike 44100, this rate survives the whole-nanosecond period: 10^9 / 22050 gives 45351,
        // and 10^9 / 45351 is 22050.2. Equals below depends on that.
        ASSERT_EQ(f.SetRate(22050), Serr::StatusOk);
        const std::vector<float> signal = Signal(1000, 1);
        Sds w;
        ASSERT_EQ(WriteThrough(w, path, &f, signal, 1), Serr::StatusOk) << f.bits;
        Opened<Sds> o(ReadFile(path), "list.sds");
        ASSERT_EQ(o.status, Serr::StatusOk) << f.bits;
        EXPECT_TRUE(o.Format()->Equals(&f)) << f.bits;
        // One step of an n-bit word is 2 / 2^n, about 0.00049 at 12 bits; the 1e-6 leaves room for
        // float rounding.
        EXPECT_LT(WorstDifference(o.Samples(1), signal), 2.0 / (1 << f.bits) + 1e-6) << f.bits;
    }
}

// The length is three 7-bit bytes: a dump of more than 2^21 - 1 samples cannot be written (22), and nothing past
// that count is taken.
TEST(SdsTest, LengthsBeyondTheHeaderAreRefused)
{
    SdsFormat format;
    format.rate = 44100;
    format.bits = 12;
    const std::string path = SxTest::ScratchPath("long.sds");
    Sds writer;
    ASSERT_EQ(writer.OpenWrite(path.c_str(), &format), Serr::StatusOk);
    const std::vector<float> block(1 << 20, 0.25f);
    EXPECT_EQ(writer.Write(block.data(), 1 << 20), Serr::StatusOk);
    // Together with the first block this makes exactly 2^21 - 1 = 2097151 samples, the most the
    // header can state.
    EXPECT_EQ(writer.Write(block.data(), (1 << 20) - 1), Serr::StatusOk);
    EXPECT_EQ(writer.Write(block.data(), 1), Serr::StatusBeyondRange);
    // The refused sample does not spoil the dump: it closes normally and reads back with the
    // samples taken before it.
    EXPECT_EQ(writer.CloseWrite(), Serr::StatusOk);
    Opened<Sds> back(ReadFile(path), "long-back.sds");
    ASSERT_EQ(back.status, Serr::StatusOk);
    // At 60 words a packet this takes 34953 packets, so the packet number has wrapped many times
    // on the way.
    EXPECT_EQ(back.file.GetLength(), (1 << 21) - 1);

    // An unusable width is refused on opening, before any sample is written. Reading differs for 0
    // bits, which DumpHeaders expects to be reported as corrupt.
    for (int bits : {0, 33}) {
        SdsFormat wide;
        wide.rate = 44100;
        wide.bits = bits;
        Sds w;
        EXPECT_EQ(w.OpenWrite(path.c_str(), &wide), Serr::StatusFormatNotSupported) << bits;
    }
}
