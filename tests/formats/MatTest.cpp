// The MATLAB level-4 type on files assembled matrix by matrix: the sound and rate matrices under their names, the
// layouts of channels and frames, both byte orders, matrix headers that would make the scan endless (refused), and
// the writer's two matrices.
#include "FormatFiles.h"

#include "formats/FormatRegistry.h"
#include "formats/Mat.h"
#include "formats/TypeProbes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace FormatFiles;

namespace {

// One matrix: header words in the byte order, the name with its zero, the data as given.
Bytes Matrix(int32_t type, int32_t rows, int32_t columns, const std::string& name, const Bytes& data, bool big = false,
             int32_t imaginary = 0, int32_t nameLength = INT32_MIN)
{
    // The header is five 4-byte words, 20 bytes in all, followed by the name and its zero, so the
    // data of a matrix named "wavedata" begins at byte 20 + 9 = 29. The big flag swaps only the
    // header words: the caller must pass data already in the same order, and a type in the
    // thousands to go with it.
    SxSys::ByteWriter w;
    const auto word = [&](int32_t v) { big ? w.Be32(static_cast<uint32_t>(v)) : w.Le32(static_cast<uint32_t>(v)); };
    word(type);
    word(rows);
    word(columns);
    word(imaginary);
    // INT32_MIN stands for "derive the length from the name", which leaves other negative values
    // free for the damaged cases, such as -2. A declared length changes only this word; the real
    // name and its zero are still written in full.
    word(nameLength != INT32_MIN ? nameLength : static_cast<int32_t>(name.size() + 1));
    w.Raw(name.c_str(), name.size() + 1);
    w.Raw(data.data(), data.size());
    return w.bytes;
}

Bytes Doubles(std::initializer_list<double> values, bool big = false)
{
    SxSys::ByteWriter w;
    for (double v : values) {
        // The bits go through an integer so that the writer, not the byte order of the host,
        // decides how they are stored.
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        big ? w.Be64(bits) : w.Le64(bits);
    }
    return w.bytes;
}

Bytes Singles(int count, bool big = false)
{
    SxSys::ByteWriter w;
    for (int i = 0; i < count; ++i) {
        // A ramp from 0 up to just below 1, so each sample differs from its neighbours and a
        // swapped or shifted read shows. With a count of 16 the steps are sixteenths, which a
        // float holds exactly.
        const float v = static_cast<float>(i) / count;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        big ? w.Be32(bits) : w.Le32(bits);
    }
    return w.bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    // Matrices follow one another without padding, so the order of the parts is the order in which
    // a scan of the file meets them.
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(MatTest, RegistrationProbeAndFormats)
{
    const AudioRegister* record = MatRegister();
    EXPECT_STREQ(record->name, "Matlab");
    EXPECT_EQ(record->flags, 0xC0u);
    EXPECT_STREQ(record->extensions, "mat");
    EXPECT_EQ(AudioTypeRank(record->name), 12);

    // This file has 20 + 9 + 2000 * 4 = 8029 bytes, so the probe below gets just its first 256.
    // The second file is the same matrix with the type raised by 1000 and all words and samples
    // stored big-endian.
    const Bytes file = Matrix(10, 2, 1000, "wavedata", Singles(2000));
    const Bytes big = Matrix(1010, 2, 1000, "wavedata", Singles(2000, true), true);
    const int n = static_cast<int>(file.size());
    EXPECT_TRUE(ProbeMatlab("/a.mat", file.data(), std::min(n, 256), ".mat"));
    EXPECT_TRUE(ProbeMatlab("/a.mat", big.data(), 256, ".mat"));
    // The same bytes are turned down under another extension: the content alone does not decide.
    EXPECT_FALSE(ProbeMatlab("/a.dat", file.data(), 256, ".dat"));
    // Twenty bytes hold the five header words but nothing of the name, which is too little for the
    // probe.
    EXPECT_FALSE(ProbeMatlab("/a.mat", file.data(), 20, ".mat"));
    const Bytes uint8 = Matrix(50, 2, 1000, "wavedata", Bytes(2000, 0));
    EXPECT_FALSE(ProbeMatlab("/a.mat", uint8.data(), 256, ".mat"));
    // The name is still nine bytes with its zero; only the declared length is 101.
    const Bytes longName = Matrix(10, 2, 1000, "wavedata", Singles(2000), false, 0, 101);
    EXPECT_FALSE(ProbeMatlab("/a.mat", longName.data(), 256, ".mat"));

    Mat mat;
    // The list is held by the smart pointer, while the formats from Get are used bare and must not
    // be kept beyond it.
    PluginPtr<Sap::FormatList> list(mat.CreateFormatList());
    ASSERT_EQ(list->count, 20);
    EXPECT_STREQ(list->Get(0)->GetDescription(), "PCM unsigned 16 bit, little endian, 立体声");
    EXPECT_EQ(list->Get(2)->GetFlags(), 0x05u);
    EXPECT_EQ(list->Get(3)->GetFlags(), 0x05u);
    EXPECT_STREQ(list->Get(11)->GetDescription(), "PCM signed 32 bit, big endian, 单声");
    EXPECT_STREQ(list->Get(19)->GetDescription(), "IEEE float signed 64 bit, big endian, 单声");
    for (int i = 0; i < list->count; ++i)
        EXPECT_EQ(list->Get(i)->GetFlags() & 0x04u, 0x04u);
}

TEST(MatTest, SoundAndRateMatrices)
{
    // Shared by many cases, placed sometimes before and sometimes after the sound, because the
    // rate has to be found in either position.
    const Bytes rate = Matrix(0, 1, 1, "samplingrate", Doubles({22050.0}));
    struct Case {
        const char* what;
        Bytes file;
        int status;
        int channels;
        int rate;
        int64_t frames;
    };
    // Rows are channels and columns are frames, except that a single column of 1000 rows also
    // counts as mono; 1000 x 2 is refused, not turned round. "WaveData" shows that the case of the
    // name does not matter. The 16-bit rate is 0x1F40 = 8000, low byte first. In the case of
    // another name, the 1 x 1 matrix "x" is passed over and "y" gives 100 / 2 = 50 frames. Rows
    // with a failing status leave the last three numbers at 0, as they are not compared.
    const Case cases[] = {
        {"2 x 1000 singles", Join({rate, Matrix(10, 2, 1000, "wavedata", Singles(2000))}), 0, 2, 22050, 1000},
        {"1000 x 1 singles", Join({Matrix(10, 1000, 1, "wavedata", Singles(1000)), rate}), 0, 1, 22050, 1000},
        {"1 x 1000", Join({Matrix(10, 1, 1000, "WaveData", Singles(1000)), rate}), 0, 1, 22050, 1000},
        {"1000 x 2 is no sound", Join({rate, Matrix(10, 1000, 2, "wavedata", Singles(2000))}),
         Serr::StatusFormatNotSupported, 0, 0, 0},
        {"3 x 1000 is no sound", Join({rate, Matrix(10, 3, 1000, "wavedata", Singles(3000))}),
         Serr::StatusFormatNotSupported, 0, 0, 0},
        {"no rate: 11025 Hz", Matrix(10, 1, 100, "wavedata", Singles(100)), 0, 1, 11025, 100},
        {"the rate as other tools name it",
         Join({Matrix(0, 1, 1, "samplerate", Doubles({48000.0})), Matrix(10, 2, 100, "wavedata", Singles(200))}), 0, 2,
         48000, 100},
        {"rate 1",
         Join({Matrix(0, 1, 1, "samplingrate", Doubles({1.0})), Matrix(10, 1, 100, "wavedata", Singles(100))}),
         Serr::StatusCorrupt, 0, 0, 0},
        {"rate NaN",
         Join({Matrix(0, 1, 1, "samplingrate", Doubles({std::numeric_limits<double>::quiet_NaN()})),
               Matrix(10, 1, 100, "wavedata", Singles(100))}),
         Serr::StatusCorrupt, 0, 0, 0},
        {"a 16-bit rate",
         Join({Matrix(30, 1, 1, "samplingrate", Bytes{0x40, 0x1F}), Matrix(10, 1, 100, "wavedata", Singles(100))}), 0,
         1, 8000, 100},
        {"a uint8 rate",
         Join({Matrix(50, 1, 1, "samplingrate", Bytes{8}), Matrix(10, 1, 100, "wavedata", Singles(100))}),
         Serr::StatusFormatNotSupported, 0, 0, 0},
        {"a uint8 sound", Join({rate, Matrix(50, 1, 100, "wavedata", Bytes(100, 1))}), Serr::StatusFormatNotSupported,
         0, 0, 0},
        {"a complex sound", Join({rate, Matrix(10, 1, 100, "wavedata", Singles(200), false, 1)}),
         Serr::StatusFormatNotSupported, 0, 0, 0},
        {"three frames", Join({rate, Matrix(10, 1, 3, "wavedata", Singles(3))}), Serr::StatusNoAudio, 0, 0, 0},
        {"another name that can be sound",
         Join({Matrix(0, 1, 1, "x", Doubles({5.0})), rate, Matrix(30, 1, 50, "y", Bytes(100, 0))}), 0, 1, 22050, 50},
        {"no sound at all", Join({rate, Matrix(0, 3, 3, "m", Doubles({1, 2, 3, 4, 5, 6, 7, 8, 9}))}),
         Serr::StatusNoAudio, 0, 0, 0},
        {"shorter than a header", Bytes(19, 0), Serr::StatusNoAudio, 0, 0, 0},
        {"a name of 101 bytes", Matrix(10, 1, 100, "wavedata", Singles(100), false, 0, 101), Serr::StatusCorrupt, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        Opened<Mat> o(c.file, "sound.mat");
        EXPECT_EQ(o.status, c.status) << c.what;
        if (o.status != 0)
            continue;
        // Reached only by files that opened, so the format and length are there to compare.
        PluginPtr<Sap::Format> format = o.Format();
        EXPECT_EQ(format->GetChannels(), c.channels) << c.what;
        EXPECT_EQ(format->GetRate(), c.rate) << c.what;
        EXPECT_EQ(o.file.GetLength(), c.frames) << c.what;
        // The samples come back interleaved over all channels: 1000 frames of stereo make 2000
        // values.
        EXPECT_EQ(o.Samples(c.channels).size(), static_cast<size_t>(c.frames * c.channels)) << c.what;
    }
}

// A big-endian file reads every sample swapped; its rate matrix too.
TEST(MatTest, BigEndianFiles)
{
    // Both matrices need the flag twice, once for the data and once for the header, besides the
    // 1000 added to the type.
    const Bytes file = Join({Matrix(1000, 1, 1, "samplingrate", Doubles({16000.0}, true), true),
                             Matrix(1010, 2, 8, "wavedata", Singles(16, true), true)});
    Opened<Mat> o(file, "big.mat");
    ASSERT_EQ(o.status, Serr::StatusOk);
    EXPECT_EQ(o.Format()->GetRate(), 16000);
    std::vector<float> expected;
    for (int i = 0; i < 16; ++i)
        expected.push_back(static_cast<float>(i) / 16);
    // Columns are stored one after another, so 2 rows by 8 columns is already interleaved stereo.
    // The values are exact sixteenths, which is why plain equality will do here.
    EXPECT_EQ(o.Samples(2), expected);
    EXPECT_EQ(dynamic_cast<RawFormat*>(o.Format().get())->byteOrder, 1);
}

// Headers that would make the scan endless or meaningless are refused; sizes beyond the file end the scan.
TEST(MatTest, DamagedHeaders)
{
    const Bytes rate = Matrix(0, 1, 1, "samplingrate", Doubles({8000.0}));
    struct Case {
        const char* what;
        Bytes file;
        int status;
    };
    // With -5 rows of 2 doubles the data size would be -80 bytes, and 20 + 2 - 80 = -58 would send
    // the scan backwards. The matrix beyond the file has about 2^62 elements of 8 bytes, doubled
    // by the imaginary part: some 2^66 bytes, more than 64 bits can count, yet it must end the
    // scan as no audio and not as corrupt. The last sound declares 400 bytes and has 40, and still
    // opens.
    const Case cases[] = {
        {"negative rows", Join({Matrix(0, -5, 2, "m", Bytes(8, 0)), rate}), Serr::StatusCorrupt},
        {"negative columns", Join({Matrix(0, 2, -1, "m", Bytes(8, 0)), rate}), Serr::StatusCorrupt},
        {"an element type beyond the table", Join({Matrix(70, 2, 2, "m", Bytes(8, 0)), rate}), Serr::StatusCorrupt},
        {"a negative type", Join({Matrix(-10, 2, 2, "m", Bytes(8, 0)), rate}), Serr::StatusCorrupt},
        {"a matrix beyond the file", Join({Matrix(0, 0x7FFFFFFF, 0x7FFFFFFF, "m", Bytes(8, 0), false, 1), rate}),
         Serr::StatusNoAudio},
        {"a negative name length", Matrix(10, 1, 100, "wavedata", Singles(100), false, 0, -2), Serr::StatusCorrupt},
        {"a sound without its samples", Join({rate, Matrix(10, 1, 100, "wavedata", Singles(10))}), Serr::StatusOk},
    };
    for (const Case& c : cases) {
        Opened<Mat> o(c.file, "damaged.mat");
        EXPECT_EQ(o.status, c.status) << c.what;
    }
    // The sound without its samples reads what is there.
    Opened<Mat> cut(Join({rate, Matrix(10, 1, 100, "wavedata", Singles(10))}), "cut.mat");
    // The count follows the 40 bytes present, 40 / 4 = 10, not the 100 columns declared.
    EXPECT_EQ(cut.Samples(1).size(), 10u);
}

// Written files hold the rate matrix and the sound matrix (rows = channels, columns = frames); each list format
// reads back with its rate, channels and frames; a file's rate never carries over to the next file.
TEST(MatTest, WrittenFilesReadBack)
{
    Mat lister;
    PluginPtr<Sap::FormatList> list(lister.CreateFormatList());
    for (int i = 0; i < list->count; ++i) {
        // The rate is set on a clone, which this pointer owns, so the entry in the list is not the
        // object being changed.
        PluginPtr<Sap::Format> format(list->Get(i)->Clone());
        ASSERT_EQ(format->SetRate(22050), Serr::StatusOk);
        const int channels = format->GetChannels();
        const std::string label = format->GetDescription();
        const std::vector<float> signal = Signal(1234, channels);
        const std::string path = SxTest::ScratchPath("written.mat");
        // A new writer for each format keeps one round from affecting the next; reuse of one
        // object is tested separately below.
        Mat writer;
        ASSERT_EQ(WriteThrough(writer, path, format.get(), signal, channels), Serr::StatusOk) << label;
        const Bytes file = ReadFile(path);
        const MatHeader rateHeader = MatHeader::Parse(file.data());
        // Twelve letters and the closing zero.
        EXPECT_EQ(rateHeader.nameLength, 13) << label;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 20)), "samplingrate");
        // The rate matrix takes 20 bytes of header, 13 of name and 8 for one double, so the second
        // header starts at 41 and its name at 41 + 20 = 61. A change to the name or the element
        // type of the rate matrix moves both offsets.
        const MatHeader sound = MatHeader::Parse(file.data() + 41);
        // A view into the format, which remains owned by the smart pointer above.
        const auto* raw = dynamic_cast<RawFormat*>(format.get());
        EXPECT_EQ(sound.bigEndian, raw->byteOrder == 1) << label;
        EXPECT_EQ(sound.rows, channels) << label;
        EXPECT_EQ(sound.columns, 1234) << label;
        if (raw->encoding == RawFormat::Pcm && raw->bits == 16 && raw->isSigned && !raw->byteOrder) {
            EXPECT_EQ(sound.type, 30) << label;
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 61)), "wavedata");

        Opened<Mat> back(file, "written-back.mat");
        ASSERT_EQ(back.status, Serr::StatusOk) << label;
        PluginPtr<Sap::Format> read = back.Format();
        EXPECT_EQ(read->GetRate(), 22050) << label;
        EXPECT_EQ(read->GetChannels(), channels) << label;
        EXPECT_TRUE(read->Equals(format.get())) << label;
        EXPECT_EQ(back.file.GetLength(), 1234) << label;
        // A 16-bit step is 1/32768, about 0.00003, so the limit leaves room for rounding in the
        // coarsest samples but not for a wrong order or scale.
        EXPECT_LT(WorstDifference(back.Samples(channels), signal), 1e-4) << label;
    }

    // The same object opens a file without a rate afterwards: 11025 Hz, not the rate of the file before.
    Mat reused;
    const std::string withRate = WriteScratch(
        "with-rate.mat",
        Join({Matrix(0, 1, 1, "samplingrate", Doubles({44100.0})), Matrix(10, 1, 10, "wavedata", Singles(10))}));
    // Ten frames are enough to be taken as sound, whereas three were refused above, so the missing
    // rate is the only thing special about this file.
    const std::string without = WriteScratch("without.mat", Matrix(10, 1, 10, "wavedata", Singles(10)));
    ASSERT_EQ(reused.OpenRead(withRate.c_str(), nullptr), Serr::StatusOk);
    // The second open follows the first directly, with no close in between, so opening has to
    // reset the rate by itself.
    ASSERT_EQ(reused.OpenRead(without.c_str(), nullptr), Serr::StatusOk);
    PluginPtr<Sap::Format> second(reused.GetFormat());
    EXPECT_EQ(second->GetRate(), 11025);

    // Samples no element type describes are refused.
    for (auto [encoding, bits, isSigned] :
         {std::tuple{0, 8, 1}, std::tuple{0, 24, 1}, std::tuple{0, 32, 0}, std::tuple{1, 8, 1}, std::tuple{6, 16, 1}}) {
        // The fields are filled in by hand because these combinations cannot come from the list:
        // each format of the list was written successfully above.
        MatFormat f;
        f.encoding = encoding;
        f.bits = bits;
        f.isSigned = static_cast<uint8_t>(isSigned);
        f.rate = 8000;
        Mat writer;
        // The refusal has to come from opening, before any samples are handed over.
        EXPECT_EQ(writer.OpenWrite(SxTest::ScratchPath("refused.mat").c_str(), &f), Serr::StatusFormatNotSupported)
            << encoding << " " << bits;
    }
}
