// The Sample Vision type on files assembled byte by byte: the count between header and trailer, a count the file
// cannot hold (the question) and a file too short for its header and trailer (no samples, never a negative count),
// the trailer's rate, and the writer's fixed header and trailer.
#include "FormatFiles.h"

#include "formats/FormatRegistry.h"
#include "formats/FormatTexts.h"
#include "formats/Smp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

// Lays out magic (22 bytes), comment (60), name (30), count (4), samples and a 215-byte trailer,
// so samples start at byte 116 and a file of four is 116 + 8 + 215 = 339 bytes. The count is
// written as given and is not taken from the samples. Tests patch or cut the result at these
// offsets.
Bytes SmpFile(uint32_t count, const std::vector<int16_t>& samples, uint32_t rate, const char* comment = "notes")
{
    SxSys::ByteWriter w;
    w.Raw("SOUND SAMPLE DATA 2.1 ", 22);
    // The field is zero-filled, so a shorter comment ends in zeros. A comment longer than 60 bytes
    // would run past the buffer, as the copy is not bounded.
    Bytes text(60, 0);
    std::memcpy(text.data(), comment, std::strlen(comment));
    w.Raw(text.data(), 60);
    w.Raw("A name                        ", 30);
    w.Le32(count);
    for (int16_t s : samples)
        w.Le16(static_cast<uint16_t>(s));
    Bytes trailer(215, 0);
    SxSys::PutLe32(trailer.data() + 203, rate);
    w.Raw(trailer.data(), trailer.size());
    return w.bytes;
}

} // namespace

TEST(SmpTest, RegistrationAndFormats)
{
    const AudioRegister* record = SmpRegister();
    EXPECT_STREQ(record->name, "Sample Vision");
    EXPECT_EQ(record->flags, 0xC0u);
    EXPECT_STREQ(record->extensions, "smp");
    EXPECT_EQ(AudioTypeRank(record->name), 10);
    Smp smp;
    PluginPtr<Sap::FormatList> list(smp.CreateFormatList());
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->Get(0)->GetDescription(), "PCM signed 16 bit, 单声");
    EXPECT_EQ(list->Get(0)->GetFlags(), 0x04u);
    SmpFormat f;
    EXPECT_EQ(f.SetRate(500), Serr::StatusNotSupported); // a trailer rate of 500 is refused when read
    EXPECT_EQ(f.SetRate(22050), Serr::StatusOk);
    // 22050 * 16 = 352800 bits per second, shown as 352: the description drops the remainder.
    EXPECT_STREQ(f.GetDescription(), "PCM signed 16 bit, 22050 Hz, 352 kbps, 单声");
    EXPECT_EQ(f.SetChannels(2), Serr::StatusNotSupported);
}

TEST(SmpTest, CountsAndTrailers)
{
    // Both ends of the 16-bit range are included, so that the conversion to float is checked at
    // its limits.
    const std::vector<int16_t> four = {100, -100, 32767, -32768};
    // The answer is what the asker replies if a question comes up; questions is how many must come
    // up, so a file that needs none also proves that none was raised.
    struct Case {
        const char* what;
        Bytes file;
        int answer;
        int status;
        int64_t frames;
        int questions;
    };
    Bytes tooShort = SmpFile(0, {}, 8000);
    // An empty file is 116 + 215 = 331 bytes, so 200 leaves the header whole and the trailer cut.
    tooShort.resize(200);
    Bytes headerAlone = SmpFile(0, {}, 8000);
    // 116 bytes end right after the count field, with no trailer byte left.
    headerAlone.resize(116);
    Bytes claimed = SmpFile(4, four, 8000);
    // Byte 112 is the count field. It now claims 2000 bytes of samples in a file of 339; accepting
    // the question gives the (339 - 116 - 215) / 2 = 4 samples that fit before the trailer.
    SxSys::PutLe32(claimed.data() + 112, 1000);
    const Case cases[] = {
        {"four samples", SmpFile(4, four, 8000), Sap::AskNo, 0, 4, 0},
        {"more samples than the file holds, accepted", claimed, Sap::AskYes, 0, 4, 1},
        {"more samples than the file holds, refused", claimed, Sap::AskNo, Serr::StatusCorrupt, 0, 1},
        {"a file of 200 bytes", tooShort, Sap::AskYes, Serr::StatusNoAudio, 0, 0},
        {"the header alone", headerAlone, Sap::AskYes, Serr::StatusNoAudio, 0, 0},
        {"no samples", SmpFile(0, {}, 8000), Sap::AskYes, Serr::StatusNoAudio, 0, 0},
        {"a trailer rate of 500", SmpFile(4, four, 500), Sap::AskYes, Serr::StatusCorrupt, 0, 0},
        {"another magic", Bytes(400, 'S'), Sap::AskYes, Serr::StatusTypeNotSupported, 0, 0},
    };
    for (const Case& c : cases) {
        Opened<Smp> o(c.file, "case.smp", c.answer);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.file.GetLength(), c.frames) << c.what;
        EXPECT_EQ(o.asker.asked, c.questions) << c.what;
    }
    Opened<Smp> o(SmpFile(4, four, 8000), "four.smp");
    EXPECT_EQ(o.Format()->GetRate(), 8000);
    // Samples are divided by 32767, so 32767 becomes exactly 1 and -32768 falls slightly below -1.
    // The comparison is exact, so the expected values use the same float division.
    EXPECT_EQ(o.Samples(1), (std::vector<float>{100 / 32767.0f, -100 / 32767.0f, 1.0f, -32768 / 32767.0f}));

    // Bytes after the trailer: the count says where the samples end and the trailer starts, and only the samples
    // are read.
    Bytes extra = SmpFile(2, {1000, 2000}, 16000);
    // The trailer starts at 116 + 4 = 120 and its rate lies at byte 323. A reader that counted 215
    // back from the end of these 399 bytes would find the rate in the 0x55 filler and take 34
    // samples instead of 2.
    extra.resize(extra.size() + 64, 0x55);
    Opened<Smp> two(extra, "two.smp");
    ASSERT_EQ(two.status, Serr::StatusOk);
    EXPECT_EQ(two.Format()->GetRate(), 16000);
    EXPECT_EQ(two.Samples(1), (std::vector<float>{1000 / 32767.0f, 2000 / 32767.0f}));
}

// A saved file of 1000 samples is 2331 bytes, with the default comment and name whatever file it came from.
TEST(SmpTest, WrittenFiles)
{
    // The comment differs from the default and the rate from the other tests, so the checks below
    // show that the rate travels with the format and the comment does not.
    Opened<Smp> source(SmpFile(4, {1, 2, 3, 4}, 32000, "another comment"), "source.smp");
    ASSERT_EQ(source.status, Serr::StatusOk);
    PluginPtr<Sap::Format> format = source.Format();
    const std::vector<float> signal = Signal(1000, 1);
    const std::string path = SxTest::ScratchPath("written.smp");
    Smp writer;
    ASSERT_EQ(WriteThrough(writer, path, format.get(), signal, 1), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    // 116 bytes before the samples, 1000 * 2 of samples and 215 of trailer.
    ASSERT_EQ(file.size(), 2331u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 22), "SOUND SAMPLE DATA 2.1 ");
    const char* comment = GetFormatText(FormatText::SmpDefaultComment);
    EXPECT_EQ(std::memcmp(file.data() + 22, comment, std::strlen(comment)), 0);
    // A zero straight after the text shows that the field is not padded with spaces as the name
    // is.
    EXPECT_EQ(file[22 + std::strlen(comment)], 0);
    EXPECT_EQ(std::string(file.begin() + 82, file.begin() + 112), "Untitled                      ");
    EXPECT_EQ(SxSys::GetLe32(file.data() + 112), 1000u);
    // The trailer follows the samples: 116 + 2000.
    const uint8_t* trailer = file.data() + 2116;
    EXPECT_EQ(SxSys::GetLe32(trailer + 2), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(trailer + 90, trailer + 100), "Untitled  ");
    EXPECT_EQ(trailer[202], 60);
    EXPECT_EQ(SxSys::GetLe32(trailer + 203), 32000u);
    EXPECT_EQ(SxSys::GetLe32(trailer + 211), 0xFFFFFFFFu);

    Opened<Smp> back(file, "written-back.smp");
    ASSERT_EQ(back.status, Serr::StatusOk);
    EXPECT_EQ(back.file.GetLength(), 1000);
    EXPECT_TRUE(back.Format()->Equals(format.get()));
    // One 16-bit step is about 0.00003, so the limit leaves room for rounding but not for a
    // shifted or swapped sample.
    EXPECT_LT(WorstDifference(back.Samples(1), signal), 1e-4);

    SmpFormat slow;
    // The field is set directly because SetRate refuses 500; OpenWrite has to check the rate for
    // itself.
    slow.rate = 500;
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &slow), Serr::StatusFormatNotSupported);
}
