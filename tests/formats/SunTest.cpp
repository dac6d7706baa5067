// The Sun/NeXT type on files assembled byte by byte: both header byte orders, unknown and damaged sizes with the
// questions they raise (a No refuses the header), the rates a file is read with (the formats keep to them), the
// telephone preset and the writer's header.
#include "FormatFiles.h"

#include "formats/FormatRegistry.h"
#include "formats/SampleConvert.h"
#include "formats/Sun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

// Writes the magic and five 32-bit fields, 24 bytes in all, in the chosen byte order. The data
// goes in unchanged, so the caller supplies samples already in the order the header implies.
// Offset and size are written as given, even when they do not match the file.
Bytes SunFile(bool big, uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels,
              const Bytes& data)
{
    SxSys::ByteWriter w;
    w.Id(big ? ".snd" : "dns.");
    for (uint32_t v : {offset, size, encoding, rate, channels})
        big ? w.Be32(v) : w.Le32(v);
    // Zeros fill the gap up to the stated offset: 32 gives 8 of them. Offsets below 24 or from
    // 4096 on get none, so the data then starts at byte 24 whatever the header says, which is what
    // the damaged-offset cases rely on.
    w.Zeros(offset > 24 && offset < 4096 ? offset - 24 : 0);
    w.Raw(data.data(), data.size());
    return w.bytes;
}

} // namespace

TEST(SunTest, RegistrationAndFormats)
{
    const AudioRegister* record = SunRegister();
    EXPECT_STREQ(record->name, "Sun");
    EXPECT_EQ(record->flags, 0xC0u);
    EXPECT_STREQ(record->extensions, "au");
    EXPECT_EQ(AudioTypeRank(record->name), 6);

    Sun sun;
    PluginPtr<Sap::FormatList> list(sun.CreateFormatList());
    ASSERT_EQ(list->count, 9);
    // The order is part of the check, since entry i is compared with text i. \xC2\xB5 is the micro
    // sign in UTF-8; the hyphen after it ends the hex escape.
    const char* const descriptions[] = {
        "Java/Web, \xC2\xB5-Law, 8000 Hz, 64 kbps, 单声",
        "PCM signed 8 bit, 立体声",
        "PCM signed 8 bit, 单声",
        "PCM signed 16 bit, 立体声",
        "PCM signed 16 bit, 单声",
        "\xC2\xB5-Law, 立体声",
        "\xC2\xB5-Law, 单声",
        "A-Law, 立体声",
        "A-Law, 单声",
    };
    const uint32_t flags[] = {0x01, 0x04, 0x04, 0x05, 0x04, 0x04, 0x04, 0x04, 0x04};
    for (int i = 0; i < list->count; ++i) {
        EXPECT_STREQ(list->Get(i)->GetDescription(), descriptions[i]) << i;
        EXPECT_EQ(list->Get(i)->GetFlags(), flags[i]) << i;
    }
    // The rates a file can be read with are the rates a format takes.
    SunFormat f;
    EXPECT_EQ(f.SetRate(999), Serr::StatusNotSupported);
    EXPECT_EQ(f.SetRate(1000), Serr::StatusOk);
    EXPECT_EQ(f.SetRate(192000), Serr::StatusOk);
    EXPECT_EQ(f.SetRate(192001), Serr::StatusNotSupported);
    // The preset is cleared along with the other fields, so the description is built from
    // encoding, rate and channels: 44100 * 16 * 2 = 1411200 bits per second, shown as 1411.
    f.preset = 0;
    f.encoding = SunFormat::Pcm16;
    f.channels = 2;
    f.rate = 44100;
    EXPECT_STREQ(f.GetDescription(), "PCM signed 16 bit, 44100 Hz, 1411 kbps, 立体声");
    // A Sun that has opened nothing still hands out a format, the telephone preset.
    PluginPtr<Sap::Format> idle(sun.GetFormat());
    EXPECT_STREQ(idle->GetDescription(), "Java/Web, \xC2\xB5-Law, 8000 Hz, 64 kbps, 单声");
}

TEST(SunTest, HeadersAndSizes)
{
    // Four big-endian samples: 0x1234, -32767, 1 and 32767. The bytes read differently in the
    // other order, so a missing swap shows.
    const Bytes pcm16 = {0x12, 0x34, 0x80, 0x01, 0x00, 0x01, 0x7F, 0xFF};
    struct Case {
        const char* what;
        Bytes file;
        int answer;
        int status;
        int64_t frames;
        int questions;
    };
    // Every case but the last four passes these 8 bytes or reuses them with another header, so
    // frames follow from encoding and channels: 4 for 16-bit mono, 2 for stereo, 8 for one byte
    // per sample. A wrong offset or size raises a question; a bad rate or channel count is refused
    // without one. The two 6-byte files differ only in magic, and only the one with the right
    // magic counts as corrupt, so the magic is judged before the header's length.
    const Case cases[] = {
        {"big-endian", SunFile(true, 24, 8, 3, 8000, 1, pcm16), Sap::AskNo, 0, 4, 0},
        {"size unknown (all ones)", SunFile(true, 24, 0xFFFFFFFF, 3, 8000, 1, pcm16), Sap::AskNo, 0, 4, 0},
        {"size 0: to the end", SunFile(true, 24, 0, 3, 8000, 2, pcm16), Sap::AskNo, 0, 2, 0},
        {"a header of 32 bytes", SunFile(true, 32, 8, 2, 8000, 1, pcm16), Sap::AskNo, 0, 8, 0},
        {"offset 10, accepted", SunFile(true, 10, 8, 3, 8000, 1, pcm16), Sap::AskYes, 0, 4, 1},
        {"offset 10, refused", SunFile(true, 10, 8, 3, 8000, 1, pcm16), Sap::AskNo, Serr::StatusCorrupt, 0, 1},
        {"offset beyond the file", SunFile(true, 5000, 8, 3, 8000, 1, pcm16), Sap::AskYes, 0, 4, 1},
        {"size beyond the file, accepted", SunFile(true, 24, 800, 3, 8000, 1, pcm16), Sap::AskYes, 0, 4, 1},
        {"size beyond the file, refused", SunFile(true, 24, 800, 3, 8000, 1, pcm16), Sap::AskNo, Serr::StatusCorrupt, 0,
         1},
        {"rate 999", SunFile(true, 24, 8, 3, 999, 1, pcm16), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"rate 192001", SunFile(true, 24, 8, 3, 192001, 1, pcm16), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"three channels", SunFile(true, 24, 8, 3, 8000, 3, pcm16), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"no channels", SunFile(true, 24, 8, 3, 8000, 0, pcm16), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"encoding 5", SunFile(true, 24, 8, 5, 8000, 1, pcm16), Sap::AskYes, Serr::StatusFormatNotSupported, 0, 0},
        {"no data", SunFile(true, 24, 0, 3, 8000, 1, {}), Sap::AskYes, Serr::StatusNoAudio, 0, 0},
        {"less than a frame", SunFile(true, 24, 3, 3, 8000, 2, pcm16), Sap::AskYes, Serr::StatusNoAudio, 0, 0},
        {"a header cut short", Bytes{'.', 's', 'n', 'd', 0, 0}, Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"another magic", Bytes{'R', 'I', 'F', 'F', 0, 0}, Sap::AskYes, Serr::StatusTypeNotSupported, 0, 0},
    };
    for (const Case& c : cases) {
        Opened<Sun> o(c.file, "case.au", c.answer);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.file.GetLength(), c.frames) << c.what;
        EXPECT_EQ(o.asker.asked, c.questions) << c.what;
    }
    // Big-endian samples, and little-endian ones behind a little-endian header.
    Opened<Sun> big(SunFile(true, 24, 8, 3, 8000, 1, pcm16), "big.au");
    // 0x8001 is -32767 as a signed sample, hence -32767 / 32767 = -1.
    EXPECT_EQ(big.Samples(1), (std::vector<float>{0x1234 / 32767.0f, -32767 / 32767.0f, 1 / 32767.0f, 1.0f}));
    Opened<Sun> little(SunFile(false, 24, 8, 3, 8000, 1, pcm16), "little.au");
    ASSERT_EQ(little.status, Serr::StatusOk);
    // The same bytes taken low byte first: 0x12 0x34 gives 0x3412. 0xFF7F needs the cast to become
    // -129; without it the expected value would be positive.
    EXPECT_EQ(little.Samples(1), (std::vector<float>{0x3412 / 32767.0f, 0x0180 / 32767.0f, 0x0100 / 32767.0f,
                                                     static_cast<int16_t>(0xFF7F) / 32767.0f}));
}

TEST(SunTest, PresetDescriptionFollowsTheFile)
{
    // Encoding 1, 8000 Hz and one channel together match the preset, so the file is described
    // under its name.
    Opened<Sun> telephone(SunFile(true, 24, 4, 1, 8000, 1, Bytes(4, 0xFF)), "t.au");
    ASSERT_EQ(telephone.status, Serr::StatusOk);
    EXPECT_STREQ(telephone.Format()->GetDescription(), "Java/Web, \xC2\xB5-Law, 8000 Hz, 64 kbps, 单声");
    // Only the rate differs, which is enough to lose the preset name: 11025 * 8 = 88200 bits per
    // second, shown as 88.
    Opened<Sun> other(SunFile(true, 24, 4, 1, 11025, 1, Bytes(4, 0xFF)), "o.au");
    ASSERT_EQ(other.status, Serr::StatusOk);
    EXPECT_STREQ(other.Format()->GetDescription(), "\xC2\xB5-Law, 11025 Hz, 88 kbps, 单声");
    // A format taken from a file has its rate settled, so it must not claim to accept any.
    EXPECT_EQ(other.Format()->GetFlags() & Sap::FormatAnyRate, 0u);
}

TEST(SunTest, WrittenFiles)
{
    SunFormat stereo16;
    stereo16.encoding = SunFormat::Pcm16;
    stereo16.channels = 2;
    stereo16.rate = 44100;
    stereo16.preset = 0;
    const std::vector<float> signal = Signal(100, 2);
    const std::string path = SxTest::ScratchPath("written.au");
    Sun writer;
    ASSERT_EQ(WriteThrough(writer, path, &stereo16, signal, 2), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    // The 24-byte header plus 100 frames of two 2-byte samples.
    ASSERT_EQ(file.size(), 24u + 400);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), ".snd");
    // Offset, size, encoding, rate and channels, in file order from byte 4. The size is the real
    // 400 bytes, not the all-ones value for unknown.
    const uint32_t fields[] = {24, 400, 3, 44100, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(SxSys::GetBe32(file.data() + 4 + 4 * i), fields[i]) << i;
    float one = signal[0];
    // The conversion works in place and leaves the 16-bit result in the first two bytes of the
    // float, which is why memcpy takes it out from there. It yields the sample in the machine's
    // order, and GetBe16 brings the file's big-endian one to the same form.
    FloatToInt16(&one, 1);
    int16_t expected;
    std::memcpy(&expected, &one, 2);
    EXPECT_EQ(static_cast<int16_t>(SxSys::GetBe16(file.data() + 24)), expected);

    Sun lister;
    PluginPtr<Sap::FormatList> list(lister.CreateFormatList());
    for (int i = 0; i < list->count; ++i) {
        // A clone is changed rather than the list's own entry, so setting a rate does not alter
        // the list.
        PluginPtr<Sap::Format> format(list->Get(i)->Clone());
        // A rate of 0 means the entry leaves it open. The preset has its own 8000 Hz and keeps it,
        // as another rate would make it a different format.
        if (format->GetRate() == 0) {
            ASSERT_EQ(format->SetRate(22050), Serr::StatusOk);
        }
        const int channels = format->GetChannels();
        const std::vector<float> s = Signal(3000, channels);
        Sun w;
        ASSERT_EQ(WriteThrough(w, path, format.get(), s, channels), Serr::StatusOk) << i;
        // The same path is overwritten in each round, so the file is read back before the next
        // format is written.
        Opened<Sun> back(ReadFile(path), "list-back.au");
        ASSERT_EQ(back.status, Serr::StatusOk) << i;
        EXPECT_TRUE(back.Format()->Equals(format.get())) << i << " " << back.Format()->GetDescription();
        EXPECT_EQ(back.file.GetLength(), 3000) << i;
        // Only a view of the object that format owns; it must not outlive it.
        const auto* sun = dynamic_cast<SunFormat*>(format.get());
        // The other encodings store one byte per sample. The widest step of the two laws is 1/32
        // of full scale, about 0.031, so 0.035 admits an error of one whole step.
        EXPECT_LT(WorstDifference(back.Samples(channels), s), sun->encoding == SunFormat::Pcm16 ? 1e-4 : 0.035) << i;
    }
    SunFormat slow;
    // Set directly, since SetRate refuses 999. This shows that OpenWrite checks the rate itself.
    slow.rate = 999;
    EXPECT_EQ(lister.OpenWrite(path.c_str(), &slow), Serr::StatusFormatNotSupported);
    SunFormat unknown;
    // The same number is refused on reading with the same status, in the encoding 5 case above.
    unknown.encoding = 5;
    EXPECT_EQ(lister.OpenWrite(path.c_str(), &unknown), Serr::StatusFormatNotSupported);
}
