// The Dialogic type: headerless files read only with a chosen format, the ADPCM coder from its start state (index 0,
// predictor 0), two codes a byte with the first in the high nibble, an odd last sample, and exact seeks.
#include "FormatFiles.h"

#include "formats/FormatRegistry.h"
#include "formats/Vox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace FormatFiles;

namespace {

VoxFormat Format(int encoding, int rate = 8000)
{
    VoxFormat f;
    f.encoding = encoding;
    f.rate = rate;
    return f;
}

} // namespace

TEST(VoxTest, RegistrationAndFormats)
{
    const AudioRegister* record = VoxRegister();
    EXPECT_STREQ(record->name, "Dialogic");
    EXPECT_EQ(record->flags, 0x4C0u);
    EXPECT_STREQ(record->extensions, "vox");
    EXPECT_EQ(record->probe, nullptr);
    EXPECT_EQ(AudioTypeRank(record->name), 11);

    Vox vox;
    PluginPtr<Sap::FormatList> list(vox.CreateFormatList());
    ASSERT_EQ(list->count, 9);
    const char* const descriptions[] = {
        "ADPCM 4 bit, 单声", "ADPCM 4 bit, 6000 Hz, 24 kbps, 单声", "ADPCM 4 bit, 8000 Hz, 32 kbps, 单声",
        "\xC2\xB5-Law 单声", "\xC2\xB5-Law 6000 Hz, 48 kbps, 单声", "\xC2\xB5-Law 8000 Hz, 64 kbps, 单声",
        "A-Law 单声",        "A-Law 6000 Hz, 48 kbps, 单声",        "A-Law 8000 Hz, 64 kbps, 单声"};
    const uint32_t flags[] = {0x0C, 0x08, 0x09, 0x04, 0, 0, 0x04, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(list->Get(i)->GetDescription(), descriptions[i]) << i;
        EXPECT_EQ(list->Get(i)->GetFlags(), flags[i]) << i;
        EXPECT_EQ(list->Get(i)->GetChannels(), 1);
    }
    VoxFormat f;
    EXPECT_EQ(f.GetFlags(), 0x0Cu);
    EXPECT_EQ(f.SetChannels(2), Serr::StatusNotSupported);
    EXPECT_EQ(f.SetRate(192001), Serr::StatusNotSupported);
}

TEST(VoxTest, CoderSteps)
{
    // The byte 0x00 from the start state: each code 0 adds 16 / 8 = 2; the index stays 0.
    VoxState state;
    EXPECT_EQ(state.Decode(0), 2);
    EXPECT_EQ(state.index, 0);
    EXPECT_EQ(state.Decode(0), 4);
    // The code 7 from index 0 adds 15 / 8 of the step (30) and moves the index to 8.
    VoxState seven;
    EXPECT_EQ(seven.Decode(7), 30);
    EXPECT_EQ(seven.index, 8);
    // One rounding a code, not one per part: at step 19 the code 1 adds 3 x 19 / 8 = 7 (shifted parts would give 6).
    VoxState nineteen;
    nineteen.index = 2;
    EXPECT_EQ(nineteen.Decode(1), 7);
    // The predictor stays within 12 bits, the index within the table.
    VoxState high;
    for (int i = 0; i < 100; ++i)
        high.Decode(7);
    EXPECT_EQ(high.predictor, 2047);
    EXPECT_EQ(high.index, 48);
    for (int i = 0; i < 100; ++i)
        high.Decode(15);
    EXPECT_EQ(high.predictor, -2048);
    // The encoder's magnitude is the quarter steps the difference spans, capped at 7: from the start state (step 16 =
    // 256 in 16-bit terms) 255 is code 3, 256 code 4, -64 code 9, and anything from 512 up code 7.
    for (auto [sample, code] : {std::pair{255, 3}, {256, 4}, {-64, 9}, {-63, 8}, {0, 0}, {512, 7}, {32767, 7}}) {
        VoxState fresh;
        EXPECT_EQ(fresh.Encode(sample), code) << sample;
    }
    // Encoding moves the state exactly as decoding its code does.
    VoxState encoder, decoder;
    for (int x : {16384, -8192, 32767, -32768, 0, 327}) {
        const int code = encoder.Encode(x);
        decoder.Decode(code);
        EXPECT_EQ(encoder.predictor, decoder.predictor);
        EXPECT_EQ(encoder.index, decoder.index);
    }
}

TEST(VoxTest, ReadingNeedsAFormat)
{
    const Bytes file(1000, 0x00);
    struct Case {
        const char* what;
        Sap::Format* format;
        int status;
        int64_t frames;
    };
    VoxFormat adpcm = Format(VoxFormat::Adpcm), mulaw = Format(VoxFormat::MuLaw), noRate = Format(VoxFormat::ALaw, 0);
    VoxFormat unknown = Format(3);
    const Case cases[] = {
        {"ADPCM", &adpcm, 0, 2000},
        {"µ-law", &mulaw, 0, 1000},
        {"no format", nullptr, Serr::StatusFormatNotSupported, 0},
        {"rate 0", &noRate, Serr::StatusFormatNotSupported, 0},
        {"an unknown encoding", &unknown, Serr::StatusFormatNotSupported, 0},
    };
    for (const Case& c : cases) {
        Opened<Vox> o(file, "read.vox", Sap::AskYes, c.format);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.file.GetLength(), c.frames) << c.what;
        if (o.status == 0) {
            EXPECT_EQ(o.Samples(1).size(), static_cast<size_t>(c.frames)) << c.what;
        }
    }
    Opened<Vox> empty(Bytes{}, "empty.vox", Sap::AskYes, &adpcm);
    EXPECT_EQ(empty.status, Serr::StatusNoAudio);
    Opened<Vox> zeros(Bytes{0x00, 0x70}, "zeros.vox", Sap::AskYes, &adpcm);
    ASSERT_EQ(zeros.status, Serr::StatusOk);
    // Predictors 2, 4, 34 and 38, each the 16-bit value 16 times its own.
    EXPECT_EQ(zeros.Samples(1), (std::vector<float>{32 / 32767.0f, 64 / 32767.0f, 544 / 32767.0f, 608 / 32767.0f}));
    EXPECT_EQ(zeros.Format()->GetFlags() & Sap::FormatAnyRate, 0u);
}

// Three samples make two bytes, the third sample coded twice into the last one; ADPCM files read back close to what
// was written, and a seek gives exactly the frames a reading from the start gives there.
TEST(VoxTest, WrittenFilesAndSeeks)
{
    VoxFormat adpcm = Format(VoxFormat::Adpcm);
    const std::string path = SxTest::ScratchPath("three.vox");
    Vox writer;
    ASSERT_EQ(WriteThrough(writer, path, &adpcm, {0.5f, -0.5f, 0.25f}, 1), Serr::StatusOk);
    const Bytes three = ReadFile(path);
    ASSERT_EQ(three.size(), 2u);
    VoxState state;
    // The samples as the 16-bit values they save as (0.5 x 32767 rounded, and so on).
    const int a = state.Encode(16384), b = state.Encode(-16384), c = state.Encode(8192), d = state.Encode(8192);
    EXPECT_EQ(three[0], a << 4 | b);
    EXPECT_EQ(three[1], c << 4 | d);

    const std::vector<float> signal = Signal(8000, 1);
    for (int encoding : {VoxFormat::Adpcm, VoxFormat::MuLaw, VoxFormat::ALaw}) {
        VoxFormat f = Format(encoding);
        Vox w;
        ASSERT_EQ(WriteThrough(w, path, &f, signal, 1), Serr::StatusOk) << encoding;
        Opened<Vox> back(ReadFile(path), "back.vox", Sap::AskYes, &f);
        ASSERT_EQ(back.status, Serr::StatusOk) << encoding;
        EXPECT_EQ(back.file.GetLength(), 8000) << encoding;
        const std::vector<float> all = back.Samples(1);
        ASSERT_EQ(all.size(), 8000u);
        double sum = 0;
        for (size_t i = 0; i < all.size(); ++i)
            sum += (all[i] - signal[i]) * (all[i] - signal[i]);
        EXPECT_LT(std::sqrt(sum / all.size()), encoding == VoxFormat::Adpcm ? 0.05 : 0.02) << encoding;
        for (int64_t at : {int64_t{4001}, int64_t{0}, int64_t{7999}, int64_t{6000}}) {
            ASSERT_EQ(back.file.Seek(at), Serr::StatusOk) << at;
            float some[10];
            const int got = back.file.Read(some, 10);
            ASSERT_EQ(got, static_cast<int>(std::min<int64_t>(10, 8000 - at))) << at;
            for (int i = 0; i < got; ++i)
                EXPECT_EQ(some[i], all[static_cast<size_t>(at) + i]) << encoding << " " << at << " " << i;
        }
        if (encoding == VoxFormat::Adpcm) {
            EXPECT_EQ(back.file.Seek(8000), Serr::StatusOk);
            EXPECT_EQ(back.file.Seek(8001), Serr::StatusCannotSeek);
        }
    }
    VoxFormat unknown = Format(5);
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &unknown), Serr::StatusFormatNotSupported);
}
