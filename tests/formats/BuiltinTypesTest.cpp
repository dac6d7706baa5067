// The built-in module with its file types: the record lists them in the examination order, each is made by its type
// name, and each probed type detects, and the format manager opens once, a small file built from the type's header
// layout. Headerless types are never detected.
#include "FormatFiles.h"

#include "formats/Aiff.h"
#include "formats/AudioManager.h"
#include "formats/FormatRegistry.h"
#include "formats/TypeProbes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fields go out in list order, the most significant byte first. A width of 2 writes two bytes and
// any other width writes four, so a one-byte field has to be joined in as raw Bytes, as the 8SVX
// header below does.
Bytes Be(std::initializer_list<std::pair<int, uint32_t>> fields)
{
    SxSys::ByteWriter w;
    for (auto [width, value] : fields)
        width == 2 ? w.Be16(static_cast<uint16_t>(value)) : w.Be32(value);
    return w.bytes;
}

// The little-endian counterpart of Be, with widths 1, 2, 3, 4 and 8. Any width other than 1 to 4
// writes eight bytes, and narrower fields keep only the low bits of the value.
Bytes Le(std::initializer_list<std::pair<int, uint64_t>> fields)
{
    SxSys::ByteWriter w;
    for (auto [width, value] : fields) {
        if (width == 1)
            w.U8(static_cast<uint8_t>(value));
        else if (width == 2)
            w.Le16(static_cast<uint16_t>(value));
        else if (width == 3)
            w.Le24(static_cast<uint32_t>(value));
        else if (width == 4)
            w.Le32(static_cast<uint32_t>(value));
        else
            w.Le64(value);
    }
    return w.bytes;
}

Bytes Ascii(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The size field counts the data alone; a zero byte follows odd-sized data so that the next chunk
// starts at an even offset. Three bytes of data give a size of 3 and a chunk of 4 + 4 + 3 + 1 = 12
// bytes.
Bytes IffChunk(const char* id, const Bytes& data)
{
    return Join({Ascii(id), Be({{4, static_cast<uint32_t>(data.size())}}), data, Bytes(data.size() & 1, 0)});
}

// The size after FORM covers the four letters of the type and all chunks, but not the eight bytes
// of FORM and the size itself, hence body.size() + 4.
Bytes BuiltinTypesForm(const char* type, std::initializer_list<Bytes> chunks)
{
    const Bytes body = Join(chunks);
    return Join({Ascii("FORM"), Be({{4, static_cast<uint32_t>(body.size() + 4)}}), Ascii(type), body});
}

// AIFF stores its rate as an 80-bit extended float, which is why the buffer has exactly ten bytes.
Bytes BuiltinTypesRate(uint32_t hz)
{
    Bytes b(10);
    WriteExtended(b.data(), hz);
    return b;
}

// One small file of each probed type: four frames of mono sound at 8000 Hz where the type allows it.
struct BuiltinTypesFixture {
    const char* name; // the file's name
    Bytes bytes;
    const char* type; // the type that detects it
    int64_t frames;
};

// The order matters: WhatNoProbeTakes picks files by position (0, 10 and 12), and the last entry
// reuses the bytes of the first. Add new files at the end, or adjust those positions.
std::vector<BuiltinTypesFixture> Fixtures()
{
    std::vector<BuiltinTypesFixture> f;
    // Eight data bytes at two bytes a frame make the four frames.
    f.push_back({"a.wav",
                 WaveFiles::Riff({WaveFiles::Chunk("fmt ", WaveFiles::Fmt(1, 1, 8000, 2, 16)),
                                  WaveFiles::Chunk("data", Bytes(8, 1))}),
                 "Wave", 4});
    // The sizes have to agree with the content: 88 is everything after the first 16 bytes (56 for
    // the FORMAT part, 32 for WAVEFORM), 40 is the 16 letters plus 24 bytes of fields, and 16 is
    // the eight-byte count of 4 plus eight bytes of sound.
    f.push_back({"a.xac",
                 Join({Ascii("XACFF100"), Le({{8, 88}}), Ascii("FORMAT  "), Le({{8, 40}}), Ascii("PCM     NONE    "),
                       Le({{4, 2}, {4, 1}, {4, 0}, {4, 8000}, {4, 128000}, {2, 1}, {2, 16}}), Ascii("WAVEFORM"),
                       Le({{8, 16}, {8, 4}}), Bytes(8, 1)}),
                 "Extended Audio", 4});
    // Of the 16 bytes in SSND the first eight are its offset and block size fields, which leaves
    // eight bytes, or four 16-bit frames.
    f.push_back(
        {"a.aif",
         BuiltinTypesForm("AIFF", {IffChunk("COMM", Join({Be({{2, 1}, {4, 4}, {2, 16}}), BuiltinTypesRate(8000)})),
                                   IffChunk("SSND", Bytes(16, 0))}),
         "Apple", 4});
    // The two zero bytes after the compression type are an empty, padded compression name.
    // Detection answers Apple here, not Apple-C, although both types exist in the record.
    f.push_back({"a.aifc",
                 BuiltinTypesForm("AIFC", {IffChunk("COMM", Join({Be({{2, 1}, {4, 4}, {2, 16}}), BuiltinTypesRate(8000),
                                                                  Ascii("sowt"), Bytes(2, 0)})),
                                           IffChunk("SSND", Bytes(16, 0))}),
                 "Apple", 4});
    // The samples are 8-bit, so four bytes of BODY are four frames. This file too is detected as
    // Apple rather than Amiga, which comes later in the examination order.
    f.push_back({"a.iff",
                 BuiltinTypesForm("8SVX", {IffChunk("VHDR", Join({Be({{4, 4}, {4, 0}, {4, 0}, {2, 8000}}), Bytes{1, 0},
                                                                  Be({{4, 65536}})})),
                                           IffChunk("BODY", Bytes(4, 0))}),
                 "Apple", 4});
    // The header is 24 bytes, the four letters and five fields, and 24 is also its first field,
    // where the sound begins.
    f.push_back(
        {"a.au", Join({Ascii(".snd"), Be({{4, 24}, {4, 8}, {4, 3}, {4, 8000}, {4, 1}}), Bytes(8, 0)}), "Sun", 4});
    // The same header with its letters and fields in reversed byte order. The encoding is 1
    // instead of 3, with one byte a sample, so four bytes are enough for four frames.
    f.push_back(
        {"b.au", Join({Ascii("dns."), Le({{4, 24}, {4, 4}, {4, 1}, {4, 8000}, {4, 1}}), Bytes(4, 0xFF)}), "Sun", 4});
    // The block length of 20 covers the 12 bytes of fields after it and the eight bytes of sound.
    // The last zero byte is a block type of its own that ends the file.
    f.push_back({"a.voc",
                 Join({Ascii("Creative Voice File\x1A"), Le({{2, 26}, {2, 0x0114}, {2, 0x111F}}),
                       Le({{1, 9}, {3, 20}, {4, 8000}, {1, 16}, {1, 1}, {2, 4}, {4, 0}}), Bytes(8, 0), Bytes{0}}),
                 "Sound Blaster", 4});
    // A data packet is 127 bytes long: five leading bytes, 120 of sample data (hence the resize to
    // 125) and two closing ones. It has room for more than four samples, so the length has to come
    // from the header.
    Bytes packet = {0xF0, 0x7E, 0x00, 0x02, 0x00};
    packet.resize(125, 0x40);
    packet.push_back(0);
    packet.push_back(0xF7);
    f.push_back(
        {"a.sds",
         Join({Bytes{0xF0, 0x7E, 0x00, 0x01, 0x00, 0x00, 16, 0x48, 0x50, 0x07, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xF7},
               packet}),
         "MIDI 乐器采样", 4});
    // In this format the rate stands after the samples, at byte 203 of the trailer, so a reader
    // has to get past the sound to find it.
    Bytes trailer(215, 0);
    SxSys::PutLe32(trailer.data() + 203, 8000);
    f.push_back(
        {"a.smp",
         Join({Ascii("SOUND SAMPLE DATA 2.1 "), Bytes(60, 0), Bytes(30, ' '), Le({{4, 4}}), Bytes(8, 0), trailer}),
         "Sample Vision", 4});
    // Two matrices, each with its name and closing zero counted in the name length: 12 + 1 = 13
    // and 8 + 1 = 9. The 64-bit constant holds the bits of the double 8000.0.
    f.push_back({"a.mat",
                 Join({Le({{4, 0}, {4, 1}, {4, 1}, {4, 0}, {4, 13}}), Ascii(std::string("samplingrate") + '\0'),
                       Le({{8, 0x40BF400000000000ull}}), Le({{4, 30}, {4, 1}, {4, 4}, {4, 0}, {4, 9}}),
                       Ascii(std::string("wavedata") + '\0'), Bytes(8, 0)}),
                 "Matlab", 4});
    // The header line is padded to 78 characters, so that it takes 80 bytes with its line end.
    // Each following line is one mono frame.
    std::string line = "[ASCII 8000Hz, Channels: 1, Samples: 4, Flags: 0]";
    line.resize(78, ' ');
    f.push_back({"a.txt", Ascii(line + "\r\n0.1 \r\n0.2 \r\n0.3 \r\n0.4 \r\n"), "Numerical Text", 4});
    f.push_back(
        {"a.tmp", Join({Ascii("SXTM"), Le({{4, 8000}, {2, 1}, {2, 0}}), Bytes(16, 0)}), "Sonatrix 临时文件", 4});
    // Wave refuses the name .mp2: the system's media decoding, examined last, reads the file.
    f.push_back({"wave.mp2", f[0].bytes, "System", 4});
    return f;
}

} // namespace

TEST(BuiltinTypes, TheModuleRecordListsTheTypesInTheirOrder)
{
    const Sap::Interface* record = GetBuiltinAudioInterface();
    struct Entry {
        const char* name;
        uint32_t flags;
        const char* extensions;
    };
    // The examination order, all sixteen types.
    const Entry expected[] = {
        {"Wave", 0x3C0, "wav"},
        {"MPEG Audio", 0x1C1, "mp3"},
        {"Extended Audio", 0x3C0, "xac"},
        {"Apple", 0x3C0, "aiff, aif"},
        {"Apple-C", 0x3C0, "aifc, afc"},
        {"Amiga", 0x1C0, "iff"},
        {"Sun", 0xC0, "au"},
        {"Sound Blaster", 0xC0, "voc"},
        {"Raw", 0x4C1, "snd, raw"},
        {"MIDI 乐器采样", 0xC0, "sds"},
        {"Sample Vision", 0xC0, "smp"},
        {"Dialogic", 0x4C0, "vox"},
        {"Matlab", 0xC0, "mat"},
        {"Numerical Text", 0xC0, "txt"},
        {"Sonatrix 临时文件", 0x40, "tmp"},
        {"System", 0x40, "avi, mp2, mov, mpg, mpa, mp4, ac3, aac, wmv, m4a"},
    };
    // Has to stop the test on a mismatch, because the loop below indexes sixteen entries.
    ASSERT_EQ(record->count, 16);
    for (int at = 0; at < 16; ++at) {
        const Entry& e = expected[at];
        EXPECT_STREQ(record->entries[at].name, e.name);
        EXPECT_EQ(record->entries[at].flags, e.flags) << e.name;
        EXPECT_STREQ(record->entries[at].extensions, e.extensions) << e.name;
        // Every type is made by its name, and its object answers to it.
        PluginPtr<Sap::AudioFile> made(CreateBuiltinAudioFile(e.name));
        ASSERT_TRUE(made) << e.name;
        EXPECT_STREQ(made->GetName(), e.name);
    }
    // Apple-C has no class of its own: the name makes an Aiff object whose kind is set to AppleC.
    // The raw pointer is only borrowed from appleC.
    PluginPtr<Sap::AudioFile> appleC(CreateBuiltinAudioFile("Apple-C"));
    auto* aiff = dynamic_cast<Aiff*>(appleC.get());
    ASSERT_NE(aiff, nullptr);
    EXPECT_EQ(aiff->kind, AiffKind::AppleC);
    // Names are compared with their case: "Apple" made an object in the loop, "apple" gives null.
    EXPECT_EQ(CreateBuiltinAudioFile("apple"), nullptr);
}

// Each probed type detects its small file, which the format manager opens with the type's frames, once.
TEST(BuiltinTypes, EveryProbedTypeDetectsAndOpensItsFile)
{
    AudioManager manager(false);
    for (const BuiltinTypesFixture& f : Fixtures()) {
        const std::string path = WriteScratch(f.name, f.bytes);
        PluginPtr<Sap::AudioFile> detected(DetectAudioFileType(path.c_str()));
        ASSERT_TRUE(detected) << f.name;
        EXPECT_STREQ(detected->GetName(), f.type) << f.name;
        PluginPtr<Sap::AudioFile> opened(OpenAudioFileWithoutLists(path.c_str(), true));
        ASSERT_TRUE(opened) << f.name;
        EXPECT_EQ(opened->GetLength(), f.frames) << f.name;
        PluginPtr<Sap::Format> format(opened->GetFormat());
        EXPECT_EQ(format->GetChannels(), 1) << f.name;
        EXPECT_EQ(format->GetRate(), 8000) << f.name;
        // With one channel a float is a frame, so the size of the result checks that the length
        // announced above can really be read.
        std::vector<float> all = ReadAll(*opened, 1);
        EXPECT_EQ(static_cast<int64_t>(all.size()), f.frames) << f.name;
    }
}

TEST(BuiltinTypes, WhatNoProbeTakes)
{
    const BuiltinTypesFixture wave = Fixtures()[0];
    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
    };
    // The bytes at 10 and 12 are detected under their own names in the test above. Here only the
    // name changes, which shows that these probes look at the extension as well as the content.
    const BuiltinTypesFixture mat = Fixtures()[10];
    const BuiltinTypesFixture tmp = Fixtures()[12];
    const Case cases[] = {
        {"a WAV header of 35 bytes", "short.wav", Bytes(wave.bytes.begin(), wave.bytes.begin() + 35)},
        {"a .snd file without a Sun header", "a.snd", Bytes(100, 0x11)},
        {"a .raw file", "a.raw", Bytes(100, 0x11)},
        {"a .vox file", "a.vox", Bytes(100, 0x11)},
        {"a MATLAB file named .dat", "a.dat", mat.bytes},
        {"a temporary file named .raw", "tmp.raw", tmp.bytes},
        {"an empty file", "empty.wav", {}},
    };
    for (const Case& c : cases) {
        const std::string path = WriteScratch(c.name, c.bytes);
        PluginPtr<Sap::AudioFile> detected(DetectAudioFileType(path.c_str()));
        EXPECT_FALSE(detected) << c.what << ": " << (detected ? detected->GetName() : "");
    }
}
