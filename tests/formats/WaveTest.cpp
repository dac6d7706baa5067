// The Wave type on files assembled byte by byte: header walking, damaged sizes and the questions they raise,
// the PCM, float and G.711 checks, cues with labels and notes, information, the writer's chunks, formats and the
// format list.
#include "WaveFiles.h"

#include "engine/Holders.h"
#include "engine/Options.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "formats/FormatRegistry.h"
#include "formats/SampleConvert.h"
#include "formats/Wave.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace WaveFiles;

namespace {

// Holds the raw pointers that factories, lists and Clone hand back, so an ASSERT that leaves a
// test early still releases them.
template <class T> using Owned = PluginPtr<T>;

std::string Write(const std::string& name, const Bytes& bytes)
{
    const std::string path = SxTest::ScratchPath(name);
    WriteFile(path, bytes);
    return path;
}

// The samples are interleaved left, right: four values make two frames and 8 data bytes, in a file
// of 12 + 24 + 16 = 52 bytes.
Bytes Pcm16Stereo(std::initializer_list<int> samples)
{
    return Riff({Chunk("fmt ", Fmt(1, 2, 44100, 4, 16)), Chunk("data", Samples16(samples))});
}

// A Wave opened on the bytes, with lists and an asker that answers `answer`.
struct WaveOpened {
    // Two objects built with the default name share one path. Tests that keep both alive write the
    // same bytes twice, so the second writing leaves the content as the first reader knew it.
    explicit WaveOpened(const Bytes& bytes, int answer = Sap::AskYes, const char* name = "t.wav")
        : asker(answer), path(Write(name, bytes))
    {
        // The lists and the asker are handed over before the opening, because cues, information
        // and questions all arise while OpenRead walks the chunks.
        wave.Attach(&cues, &info, &asker);
        status = wave.OpenRead(path.c_str(), nullptr);
    }
    // Members are built in this order and destroyed in reverse. The Wave holds pointers to the
    // lists and the asker, so it is declared after them and goes away first.
    SXCueList cues;
    SXInfoList info;
    CountingAsker asker;
    // Kept so that a test can open the same file again, or change it on disk while the Wave has it
    // open.
    std::string path;
    Wave wave;
    int status;
};

// A format of the list by its position.
Owned<Sap::Format> ListEntry(int index)
{
    Wave wave;
    Owned<Sap::FormatList> list(wave.CreateFormatList());
    // The entry is reached through a list that dies on return, so the caller gets a clone of its
    // own, free to be changed. Tests here use positions 1, 2, 3, 11 and 16, numbered as in the
    // table of the format list test.
    return Owned<Sap::Format>(list->Get(index)->Clone());
}

// Writes the frames through a Wave in the format; the status of the closing.
int WriteWave(const std::string& path, Sap::Format* format, const std::vector<float>& frames, int channels,
              Sap::CueList* cues = nullptr, Sap::InfoList* info = nullptr)
{
    Wave wave;
    wave.Attach(cues, info, nullptr);
    const int open = wave.OpenWrite(path.c_str(), format);
    // A refused opening is returned as it is: no frame is written and CloseWrite is not called.
    if (open != 0)
        return open;
    // The vector holds interleaved samples, so its size is divided by the channels to get frames.
    // An empty vector gives 0, the loop is skipped, and the file is opened and closed with no
    // audio.
    const int count = static_cast<int>(frames.size()) / channels;
    for (int at = 0; at < count; at += 1000) {
        // The last block takes what is left: 1001 frames go out as 1000 and then 1, so the writer
        // is also tested across a block boundary.
        const int n = std::min(1000, count - at);
        // The offset is in samples while n is in frames: at frame 1000 of a stereo signal the
        // pointer moves by 2000 floats.
        const int status = wave.Write(frames.data() + static_cast<size_t>(at) * channels, n);
        if (status != Serr::StatusOk)
            return status;
    }
    return wave.CloseWrite();
}

} // namespace

TEST(WaveTest, RegistrationProbeAndFactory)
{
    const AudioRegister* record = WaveRegister();
    EXPECT_STREQ(record->name, "Wave");
    EXPECT_EQ(record->flags, 0x3C0u);
    EXPECT_STREQ(record->extensions, "wav");
    // Wave holds the first place both by rank and in the list of records, so it is asked about a
    // file before the other built-in types.
    EXPECT_EQ(AudioTypeRank(record->name), 0);
    EXPECT_EQ(BuiltinAudioTypes().Records().front(), record);

    const Bytes file = Pcm16Stereo({1, 2, 3, 4});
    // 36 bytes are the 12-byte RIFF header, the 8-byte chunk header and the 16-byte format body.
    // The probe accepts exactly that much without seeing the data chunk, and one byte less is
    // refused.
    EXPECT_TRUE(record->probe("a.wav", file.data(), 36, ".wav"));
    EXPECT_FALSE(record->probe("a.wav", file.data(), 35, ".wav"));
    // The bytes are the same and complete, so it is the name alone that makes the probe refuse.
    EXPECT_FALSE(record->probe("a.mp2", file.data(), static_cast<int>(file.size()), ".mp2"));

    Owned<Sap::AudioFile> made(CreateBuiltinAudioFile(Write("probe.wav", file).c_str()));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->GetName(), "Wave");
    EXPECT_EQ(made->GetAbilities(), 0x3C0u);
    // The factory also takes a type's name in place of a path. The match is exact in case, as the
    // null for "wave" shows.
    Owned<Sap::AudioFile> byName(CreateBuiltinAudioFile("Wave"));
    EXPECT_TRUE(byName);
    EXPECT_EQ(CreateBuiltinAudioFile("wave"), nullptr);
    // Wave refuses the name .mp2; only a later type (the system's media decoding) may take the file.
    Owned<Sap::AudioFile> mp2(CreateBuiltinAudioFile(Write("probe.mp2", file).c_str()));
    ASSERT_TRUE(mp2);
    EXPECT_STREQ(mp2->GetName(), "System");
}

TEST(WaveTest, ReadsPcm16FramesAndDescribesItself)
{
    // Six values make three stereo frames. They include both ends of the 16-bit range, where
    // scaling mistakes show.
    WaveOpened o(Pcm16Stereo({32767, -32767, 0, 16384, -32768, 1}));
    ASSERT_EQ(o.status, Serr::StatusOk);
    EXPECT_EQ(o.wave.GetLength(), 3);
    const std::vector<float> got = ReadAll(o.wave, 2);
    // Samples are divided by 32767, not 32768. Full positive scale is therefore exactly 1, and
    // -32768 comes out slightly below -1 without being clamped.
    const std::vector<float> want = {1.0f, -1.0f, 0.0f, 16384 / 32767.0f, -32768 / 32767.0f, 1 / 32767.0f};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    // A sound file must open without a single question to the user.
    EXPECT_EQ(o.asker.asked, 0);

    Owned<Sap::Format> format(o.wave.GetFormat());
    EXPECT_EQ(format->GetChannels(), 2);
    EXPECT_EQ(format->GetRate(), 44100);
    // 44100 frames x 4 bytes x 8 bits = 1411200 bits per second, which the description shows as
    // 1411 kbps.
    EXPECT_EQ(format->GetBitRate(), 1411200);
    EXPECT_EQ(format->GetFlags(), uint32_t{Sap::FormatAnyRate});
    EXPECT_STREQ(format->GetDescription(), "PCM signed 16 bit, 44100 Hz, 1411 kbps, 立体声");
    EXPECT_STREQ(format->GetExtension(), "wav");

    // The format still describes the file after closing.
    EXPECT_EQ(o.wave.CloseRead(), Serr::StatusOk);
    EXPECT_EQ(o.wave.GetLength(), 0);
    Owned<Sap::Format> after(o.wave.GetFormat());
    EXPECT_TRUE(after->Equals(format.get()));
    // Read returns a frame count when it succeeds, so a failure comes back as a negated status.
    // The null buffer is harmless only because the closed state is checked before anything is
    // stored.
    EXPECT_EQ(o.wave.Read(nullptr, 1), -Serr::StatusNotAvailable);
}

TEST(WaveTest, DefaultFormatWithoutAFile)
{
    // A Wave that has opened nothing still answers GetFormat, with 16-bit stereo at 44100 Hz. The
    // derived fields must agree with that: 4 bytes a frame and 44100 x 4 = 176400 bytes a second.
    Wave wave;
    Owned<Sap::Format> format(wave.GetFormat());
    auto* w = dynamic_cast<WaveFormat*>(format.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->block.Tag(), 1);
    EXPECT_EQ(w->block.Channels(), 2);
    EXPECT_EQ(w->block.Rate(), 44100u);
    EXPECT_EQ(w->block.BytesPerSecond(), 176400u);
    EXPECT_EQ(w->block.BlockAlign(), 4);
    EXPECT_EQ(w->block.Bits(), 16);
    EXPECT_EQ(w->flags, 0x04u);
}

// Header checks: each file and the status its opening gives.
TEST(WaveTest, HeaderChecksTable)
{
    // Twelve zero bytes, which are six 16-bit mono frames. Cases with other layouts get their
    // counts from the same 12 bytes: 2 frames at 6 bytes each, 3 at 4 bytes.
    const Bytes data6 = Bytes(12, 0);
    const Bytes fmt16 = Fmt(1, 1, 8000, 2, 16);
    struct Case {
        const char* name;
        Bytes file;
        int status;
        int64_t frames;
    };
    // Two counts are less obvious. Mono double takes 8 bytes a frame, so 12 bytes hold one frame
    // and the 4 left over are dropped. Stereo mu-law with an align of 5 gives 12 / 2 = 6 frames,
    // so the count follows the channels and not the stored align, although an align of 0 is
    // refused.
    const Case cases[] = {
        {"not riff",
         [] {
             Bytes b = Pcm16Stereo({1, 2});
             // Only the first letter of the outer id changes, so everything behind it would still
             // parse.
             b[0] = 'X';
             return b;
         }(),
         Serr::StatusTypeNotSupported, 0},
        {"not wave",
         [] {
             Bytes b = Pcm16Stereo({1, 2});
             // Offset 8 is the form type after the RIFF id and size. A RIFF file of another form
             // must be refused as a foreign type, not as a corrupt Wave.
             b[8] = 'X';
             return b;
         }(),
         Serr::StatusTypeNotSupported, 0},
        {"no fmt", Riff({Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"no data", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 4, 16))}), Serr::StatusNoAudio, 0},
        {"24-bit align 6", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 6, 24)), Chunk("data", data6)}), Serr::StatusOk, 2},
        {"24-bit align 8", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 8, 24)), Chunk("data", data6)}), Serr::StatusCorrupt,
         0},
        {"40-bit", Riff({Chunk("fmt ", Fmt(1, 1, 44100, 5, 40)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"three channels", Riff({Chunk("fmt ", Fmt(1, 3, 44100, 6, 16)), Chunk("data", data6)}), Serr::StatusCorrupt,
         0},
        {"extensible pcm 24",
         Riff({Chunk("fmt ", Fmt(0xFFFE, 2, 44100, 6, 24, Extensible(24, 1))), Chunk("data", data6)}), Serr::StatusOk,
         2},
        {"extensible extra 20", Riff({Chunk("fmt ", Fmt(0xFFFE, 2, 44100, 6, 24, Bytes(20, 0))), Chunk("data", data6)}),
         Serr::StatusCorrupt, 0},
        {"extensible float",
         Riff({Chunk("fmt ", Fmt(0xFFFE, 1, 8000, 4, 32, Extensible(32, 3))), Chunk("data", data6)}), Serr::StatusOk,
         3},
        {"extensible foreign guid",
         Riff({Chunk("fmt ", Fmt(0xFFFE, 1, 8000, 4, 32, Extensible(32, 1, false))), Chunk("data", data6)}),
         Serr::StatusNoCodec, 0},
        {"mu-law align 0", Riff({Chunk("fmt ", Fmt(7, 1, 8000, 0, 8)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"mu-law align 5", Riff({Chunk("fmt ", Fmt(7, 2, 8000, 5, 8)), Chunk("data", data6)}), Serr::StatusOk, 6},
        {"a-law 16 bits", Riff({Chunk("fmt ", Fmt(6, 1, 8000, 2, 16)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"float 24 bits", Riff({Chunk("fmt ", Fmt(3, 1, 8000, 3, 24)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"double", Riff({Chunk("fmt ", Fmt(3, 1, 8000, 8, 64)), Chunk("data", data6)}), Serr::StatusOk, 1},
        {"rate 0", Riff({Chunk("fmt ", Fmt(1, 1, 0, 2, 16)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"channels 0", Riff({Chunk("fmt ", Fmt(1, 0, 8000, 2, 16)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"fmt too short", Riff({Chunk("fmt ", Bytes(12, 1)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"tag 0", Riff({Chunk("fmt ", Fmt(0, 1, 8000, 2, 16)), Chunk("data", data6)}), Serr::StatusCorrupt, 0},
        {"fmt of 14 bytes", Riff({Chunk("fmt ", Bytes(fmt16.begin(), fmt16.begin() + 14)), Chunk("data", data6)}),
         Serr::StatusCorrupt, 0}, // bits per sample read as 0
        {"second data ignored",
         Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("data", Bytes(4, 0)), Chunk("data", Bytes(40, 0))}),
         Serr::StatusOk, 2},
        {"second fmt replaces",
         Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("fmt ", Fmt(1, 2, 8000, 4, 16)), Chunk("data", data6)}),
         Serr::StatusOk, 3},
        {"odd chunk padded",
         Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("junk", Bytes(3, 0xEE)), Chunk("data", data6)}),
         Serr::StatusOk, 6},
    };
    for (const Case& c : cases) {
        // The asker answers Yes by default, so the failures in the table are those that stand even
        // when the user agrees to go on.
        WaveOpened o(c.file);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.wave.GetLength(), c.frames) << c.name;
        if (c.status != Serr::StatusOk) {
            // A failed opening leaves the object as if closed: the length is 0 and reading is
            // refused, with no half-open state to clean up.
            EXPECT_EQ(o.wave.Read(nullptr, 1), -Serr::StatusNotAvailable) << c.name;
        }
    }
}

TEST(WaveTest, RiffSizePastTheFileAsksAndUsesTheRealEnd)
{
    // The real content after the size field is 4 + 24 + 14 = 42 bytes, while the header claims
    // 5000.
    const Bytes file = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("data", Samples16({1, 2, 3}))}, 5000);
    {
        WaveOpened no(file, Sap::AskNo);
        // Answering No ends the opening as cancelled, which a caller can tell apart from a corrupt
        // file.
        EXPECT_EQ(no.status, Serr::StatusCancelled);
        EXPECT_EQ(no.asker.asked, 1);
        EXPECT_NE(no.asker.last.find("内部文件大小错误"), std::string::npos);
    }
    WaveOpened yes(file, Sap::AskYes);
    EXPECT_EQ(yes.status, Serr::StatusOk);
    EXPECT_EQ(yes.wave.GetLength(), 3);
    // Without an asker the default (Yes) is taken.
    Wave quiet;
    EXPECT_EQ(quiet.OpenRead(yes.path.c_str(), nullptr), Serr::StatusOk);
    EXPECT_EQ(quiet.GetLength(), 3);
}

TEST(WaveTest, DataChunkPastTheEndIsTruncatedOnYes)
{
    // The chunk stores 8 bytes of samples but declares 4000.
    Bytes file = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("data", Samples16({7, 8, 9, 10}), 4000)});
    // The RIFF size agrees with the declared data size, so only the chunk runs past the file.
    const uint32_t riff = static_cast<uint32_t>(4 + 8 + 16 + 8 + 4000);
    // Offset 4 is the RIFF size field. It becomes 4036, counting the form type, the format chunk
    // and the declared data chunk, where the bytes present make 44.
    SxSys::PutLe32(file.data() + 4, riff);
    {
        WaveOpened no(file, Sap::AskNo);
        EXPECT_EQ(no.status, Serr::StatusCancelled);
    }
    WaveOpened yes(file, Sap::AskYes);
    ASSERT_EQ(yes.status, Serr::StatusOk);
    // The RIFF size and the chunk's are both wrong: the user, asked about the first, is not asked again.
    EXPECT_EQ(yes.asker.asked, 1);
    // The length comes from the 8 bytes really there, 8 / 2 = 4 frames, and not from the declared
    // 4000 bytes, which would promise 2000.
    EXPECT_EQ(yes.wave.GetLength(), 4);
    const std::vector<float> got = ReadAll(yes.wave, 1);
    ASSERT_EQ(got.size(), 4u);
    // The last stored sample must survive the cut, so the new end may not fall short of the real
    // one.
    EXPECT_FLOAT_EQ(got[3], 10 / 32767.0f);
    // Another open of the file is another question.
    ASSERT_EQ(yes.wave.OpenRead(yes.path.c_str(), nullptr), Serr::StatusOk);
    // The memory of an earlier answer lasts for one opening. Reusing the same Wave must not carry
    // the consent over.
    EXPECT_EQ(yes.asker.asked, 2);
}

TEST(WaveTest, BadDataQuestionOpensAFileWithADamagedLaterChunk)
{
    // A second "fmt " of 12 bytes makes the walk fail after the data was found.
    const Bytes file =
        Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("data", Samples16({1, 2})), Chunk("fmt ", Bytes(12, 0))});
    WaveOpened no(file, Sap::AskNo);
    // No gives the corrupt status here, unlike the size questions, where No gives cancelled.
    EXPECT_EQ(no.status, Serr::StatusCorrupt);
    EXPECT_NE(no.asker.last.find("文件包含错误的数据"), std::string::npos);
    WaveOpened yes(file, Sap::AskYes);
    EXPECT_EQ(yes.status, Serr::StatusOk);
    // After Yes the file plays with what the walk had found before it failed: the first format and
    // 4 data bytes, 2 frames. The broken second format chunk must not replace the good one.
    EXPECT_EQ(yes.wave.GetLength(), 2);
}

TEST(WaveTest, ExtraSizePastTheFormatChunkIsCutToTheChunk)
{
    // A codec block claiming 60000 extra bytes in a 20-byte chunk: only the two stored extra bytes count.
    const Bytes fmt = Fmt(0x11, 1, 8000, 256, 4, Bytes{0xF9, 0x01}, true, 60000);
    // The status of the opening is not checked, since the test is about the stored format block
    // and not about whether a codec exists for tag 0x11. GetFormat gives the block in either case.
    WaveOpened o(Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(512, 0))}));
    Owned<Sap::Format> format(o.wave.GetFormat());
    auto* w = dynamic_cast<WaveFormat*>(format.get());
    ASSERT_NE(w, nullptr);
    // 18 bytes of fixed fields and 2 extra bytes fill the 20-byte chunk. Trusting the claimed
    // 60000 would make Size and later copies of the block run far past what was read.
    EXPECT_EQ(w->block.ExtraSize(), 2);
    EXPECT_EQ(w->block.Size(), 20u);
    // The extra bytes F9 01 start at offset 18 and are read as little-endian, which gives 0x01F9.
    EXPECT_EQ(w->block.Get16(18), 0x01F9);

    // An extensible block whose extra size runs past the chunk is cut, so its code is 0 and it is refused.
    Bytes ext = Fmt(0xFFFE, 2, 44100, 4, 16, Extensible(16, 1));
    // The block shrinks from 40 to 30 bytes while its field still claims 22 extra bytes, so 12
    // remain.
    ext.resize(ext.size() - 10);
    WaveOpened cut(Riff({Chunk("fmt ", ext), Chunk("data", Bytes(8, 0))}));
    EXPECT_EQ(cut.status, Serr::StatusCorrupt);
}

TEST(WaveTest, NoDataQuestionForDataShorterThanAFrame)
{
    // Two bytes at 4 bytes a frame make no whole frame, so the file has a data chunk and yet
    // nothing to play.
    const Bytes file = Riff({Chunk("fmt ", Fmt(1, 2, 8000, 4, 16)), Chunk("data", Bytes(2, 0))});
    WaveOpened no(file, Sap::AskNo);
    EXPECT_EQ(no.status, Serr::StatusCancelled);
    EXPECT_NE(no.asker.last.find("波形文件不包含具体的数据"), std::string::npos);
    WaveOpened yes(file, Sap::AskYes);
    // Yes accepts an empty recording: the opening succeeds and the length is 0.
    EXPECT_EQ(yes.status, Serr::StatusOk);
    EXPECT_EQ(yes.wave.GetLength(), 0);
}

TEST(WaveTest, CuesLabelsAndNotesInAnyOrder)
{
    Bytes cue;
    Put32(cue, 3);
    // Writes one 24-byte cue entry: id, position, chunk id, chunk start, block start and sample
    // offset. The two starts stay 0, as for plain data in a single chunk.
    const auto entry = [&](uint32_t id, uint32_t position, uint32_t offset) {
        Put32(cue, id);
        Put32(cue, position);
        PutId(cue, "data");
        Put32(cue, 0);
        Put32(cue, 0);
        Put32(cue, offset);
    };
    entry(7, 8000, 8000);
    entry(2, 0, 4000); // position 0 with a sample offset: the offset places it
    // The opposite of the entry before it: the offset is 0 and the position of 12000 places the
    // cue at 12000 / 8000 = 1.5 s.
    entry(9, 12000, 0);
    Bytes adtl;
    PutId(adtl, "adtl");
    // Builds a label or note as the cue id, the text and a closing zero. The four texts used here
    // each give 4 + 6 + 1 = 11 bytes, so a reader that forgets the pad byte after an odd sub-chunk
    // loses the next one.
    const auto text = [&](const char* id, uint32_t cueId, const std::string& t) {
        Bytes sub;
        Put32(sub, cueId);
        sub.insert(sub.end(), t.begin(), t.end());
        sub.push_back(0);
        const Bytes c = Chunk(id, sub);
        adtl.insert(adtl.end(), c.begin(), c.end());
    };
    text("labl", 2, "Second");
    text("note", 2, "a note");
    text("labl", 7, "First!");
    text("labl", 44, "nobody"); // no cue entry: dropped
    // The labels come before the cue chunk: they are matched by id.
    WaveOpened o(Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("LIST", adtl), Chunk("cue ", cue),
                       Chunk("data", Bytes(32000, 0))}));
    ASSERT_EQ(o.status, Serr::StatusOk);
    // The expected order is ids 2, 7, 9, the order in which they first turn up in this file, where
    // the labels come first. It is not a sort by time: the cue round trip below keeps 1.5 s ahead
    // of 0.25 s.
    ASSERT_EQ(o.cues.count, 3);
    EXPECT_DOUBLE_EQ(o.cues.Get(0)->position, 0.5);
    EXPECT_STREQ(o.cues.Get(0)->name, "Second");
    EXPECT_STREQ(o.cues.Get(0)->text, "a note");
    EXPECT_DOUBLE_EQ(o.cues.Get(1)->position, 1.0);
    EXPECT_STREQ(o.cues.Get(1)->name, "First!");
    // A cue without a note gets an empty string and not null, so users of the list can read both
    // texts without a check.
    EXPECT_STREQ(o.cues.Get(1)->text, "");
    EXPECT_DOUBLE_EQ(o.cues.Get(2)->position, 1.5);
    EXPECT_STREQ(o.cues.Get(2)->name, "");
}

TEST(WaveTest, MalformedCueChunksAreSkippedAndTheFileStillOpens)
{
    Bytes tooMany;
    // The product is exactly 3 x 2^32, so in 32 bits it wraps to 0 and a size check done that way
    // would let the count through.
    Put32(tooMany, 0x20000000); // 0x20000000 x 24 overflows 32 bits; the chunk holds far fewer entries
    Put32(tooMany, 1);
    Bytes badLabel;
    PutId(badLabel, "adtl");
    PutId(badLabel, "labl");
    // The sub-chunk claims 400 bytes where 4 are left in the list.
    Put32(badLabel, 400); // runs past the list
    Put32(badLabel, 1);
    WaveOpened o(Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("cue ", tooMany), Chunk("LIST", badLabel),
                       Chunk("data", Bytes(16, 0))}));
    EXPECT_EQ(o.status, Serr::StatusOk);
    // Damage in cues or labels costs just those entries. The audio is untouched, with 16 / 2 = 8
    // frames, and the opening succeeds.
    EXPECT_EQ(o.cues.count, 0);
    EXPECT_EQ(o.wave.GetLength(), 8);
}

TEST(WaveTest, ManyCuesAreMatchedById)
{
    // Large enough for the cost to show: searching the cues one by one for each label could take
    // up to 20000 x 20000 comparisons.
    constexpr int n = 20000;
    Bytes cue;
    Put32(cue, n);
    Bytes adtl;
    PutId(adtl, "adtl");
    for (int i = 0; i < n; ++i) {
        // Ids run down from 20000 to 1 while the entries run up, so an id is no index: entry 12345
        // carries id 7655. A label attached by using its id as a position would land on the wrong
        // cue.
        Put32(cue, static_cast<uint32_t>(n - i));
        Put32(cue, static_cast<uint32_t>(i));
        PutId(cue, "data");
        Put32(cue, 0);
        Put32(cue, 0);
        Put32(cue, static_cast<uint32_t>(i));
        Bytes sub;
        Put32(sub, static_cast<uint32_t>(n - i));
        const std::string t = "c" + std::to_string(i);
        sub.insert(sub.end(), t.begin(), t.end());
        sub.push_back(0);
        const Bytes c = Chunk("labl", sub);
        adtl.insert(adtl.end(), c.begin(), c.end());
    }
    WaveOpened o(Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("cue ", cue), Chunk("LIST", adtl),
                       Chunk("data", Bytes(2 * n, 0))}));
    ASSERT_EQ(o.status, Serr::StatusOk);
    ASSERT_EQ(o.cues.count, n);
    EXPECT_STREQ(o.cues.Get(12345)->name, "c12345");
    EXPECT_DOUBLE_EQ(o.cues.Get(12345)->position, 12345 / 8000.0);
}

TEST(WaveTest, InformationFieldsAreRead)
{
    Bytes list;
    PutId(list, "INFO");
    // Each field is a chunk inside the list, holding the text with its closing zero. Two of the
    // ids below are in lower case, and they must be recognised too.
    const auto field = [&](const char* id, const std::string& t) {
        Bytes v(t.begin(), t.end());
        v.push_back(0);
        const Bytes c = Chunk(id, v);
        list.insert(list.end(), c.begin(), c.end());
    };
    field("INAM", "标题");
    field("IART", "Artist");
    field("iaar", "Album artist");
    field("ISFT", "");     // size 1: skipped
    field("XXXX", "skip"); // unknown
    field("itrk", "7");
    WaveOpened o(Riff({Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)), Chunk("LIST", list), Chunk("data", Bytes(4, 0))}));
    ASSERT_EQ(o.status, Serr::StatusOk);
    EXPECT_STREQ(o.info.Get(Sap::InfoTitle), "标题");
    EXPECT_STREQ(o.info.Get(Sap::InfoArtist), "Artist");
    EXPECT_STREQ(o.info.Get(Sap::InfoAlbumArtist), "Album artist");
    EXPECT_STREQ(o.info.Get(Sap::InfoTrack), "7");
    // A field holding nothing but its terminator sets no entry, so the lookup gives null and not
    // an empty string.
    EXPECT_EQ(o.info.Get(Sap::InfoTool), nullptr);
}

TEST(WaveTest, FormatListHoldsTheTwentyBuiltInEntries)
{
    const uint32_t saved = StartupOptions;
    // Installed codecs would add entries that differ from one machine to the next, and the count
    // could not be fixed at 20. The option is global, so it is put back right after the list is
    // made, before an ASSERT can leave the test.
    StartupOptions |= StartupNoCodecs;
    Wave wave;
    Owned<Sap::FormatList> list(wave.CreateFormatList());
    StartupOptions = saved;
    ASSERT_EQ(list->count, 20);
    struct Want {
        int tag, channels, bits, align, rate;
        uint32_t flags;
        const char* description;
    };
    // The order matters, because other tests pick entries by position. A rate of 0 means the
    // caller must set one before writing; those entries carry bit 4 in their flags, and the two
    // fixed at 8000 Hz do not. The align is channels x bits / 8 throughout. Each 24-bit layout
    // appears twice, as an extensible block and as the obsolete plain one.
    const Want want[20] = {
        {1, 2, 8, 2, 0, 4, "PCM unsigned 8 bit, 立体声"},
        {1, 1, 8, 1, 0, 4, "PCM unsigned 8 bit, 单声"},
        {1, 2, 16, 4, 0, 5, "PCM signed 16 bit, 立体声"},
        {1, 1, 16, 2, 0, 5, "PCM signed 16 bit, 单声"},
        {0xFFFE, 2, 24, 6, 0, 4, "PCM signed 24 bit, 立体声"},
        {1, 2, 24, 6, 0, 4, "(obsolete) PCM signed 24 bit, 立体声"},
        {0xFFFE, 1, 24, 3, 0, 4, "PCM signed 24 bit, 单声"},
        {1, 1, 24, 3, 0, 4, "(obsolete) PCM signed 24 bit, 单声"},
        {0xFFFE, 2, 32, 8, 0, 4, "PCM signed 32 bit, 立体声"},
        {0xFFFE, 1, 32, 4, 0, 4, "PCM signed 32 bit, 单声"},
        {3, 2, 32, 8, 0, 4, "IEEE float signed 32 bit, 立体声"},
        {3, 1, 32, 4, 0, 4, "IEEE float signed 32 bit, 单声"},
        {3, 2, 64, 16, 0, 4, "IEEE float signed 64 bit, 立体声"},
        {3, 1, 64, 8, 0, 4, "IEEE float signed 64 bit, 单声"},
        {7, 2, 8, 2, 0, 4, "µ-Law, 立体声"},
        {7, 1, 8, 1, 0, 4, "µ-Law, 单声"},
        {7, 1, 8, 1, 8000, 0, "µ-Law, 8000 Hz, 64 kbps, 单声"},
        {6, 2, 8, 2, 0, 4, "A-Law, 立体声"},
        {6, 1, 8, 1, 0, 4, "A-Law, 单声"},
        {6, 1, 8, 1, 8000, 0, "A-Law, 8000 Hz, 64 kbps, 单声"},
    };
    for (int i = 0; i < 20; ++i) {
        auto* f = dynamic_cast<WaveFormat*>(list->Get(i));
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->block.Tag(), want[i].tag) << i;
        EXPECT_EQ(f->block.Channels(), want[i].channels) << i;
        EXPECT_EQ(f->block.Bits(), want[i].bits) << i;
        EXPECT_EQ(f->block.BlockAlign(), want[i].align) << i;
        EXPECT_EQ(static_cast<int>(f->block.Rate()), want[i].rate) << i;
        EXPECT_EQ(f->flags, want[i].flags) << i;
        EXPECT_STREQ(f->GetDescription(), want[i].description) << i;
        if (want[i].tag == 0xFFFE) {
            EXPECT_EQ(f->block.ExtraSize(), 22);
            // For an extensible block the code comes from the sub-format in the extra bytes, so it
            // reads as PCM although the tag is 0xFFFE. Offset 18, the first extra field, holds the
            // valid bits per sample.
            EXPECT_EQ(FormatCode(f->block), 1);
            EXPECT_EQ(f->block.Get16(18), want[i].bits);
        }
    }
    // Positions outside the list, at either end, give null instead of a wrong entry.
    EXPECT_EQ(list->Get(20), nullptr);
    EXPECT_EQ(list->Get(-1), nullptr);
}

TEST(WaveTest, FormatSettersAndEquality)
{
    Owned<Sap::Format> pcm(ListEntry(2));       // 16-bit stereo, any rate
    EXPECT_EQ(pcm->SetRate(0), Serr::StatusOk); // the rate it already has
    EXPECT_EQ(pcm->SetRate(-5), Serr::StatusNotSupported);
    EXPECT_EQ(pcm->SetRate(22050), Serr::StatusOk);
    // Zero was accepted above because the rate was still 0. Once a real rate is set it counts as a
    // change to an invalid value and is refused.
    EXPECT_EQ(pcm->SetRate(0), Serr::StatusNotSupported);
    EXPECT_EQ(pcm->GetBitRate(), 22050 * 4 * 8);
    EXPECT_EQ(pcm->SetChannels(3), Serr::StatusNotSupported);
    EXPECT_EQ(pcm->SetChannels(1), Serr::StatusOk);
    auto* w = dynamic_cast<WaveFormat*>(pcm.get());
    // Changing the channels must refresh the derived fields too: the align falls from 4 to 2, and
    // the bytes per second to 22050 x 2 = 44100.
    EXPECT_EQ(w->block.BlockAlign(), 2);
    EXPECT_EQ(w->block.BytesPerSecond(), 44100u);
    EXPECT_EQ(pcm->SetBitRate(128000), 18);

    Owned<Sap::Format> mono(ListEntry(3)); // 16-bit mono, any rate: the rate is ignored
    EXPECT_TRUE(pcm->Equals(mono.get()));
    Owned<Sap::Format> eight(ListEntry(1));
    // Both are mono PCM, so the sample width alone must be enough to make them differ.
    EXPECT_FALSE(pcm->Equals(eight.get()));

    Owned<Sap::Format> fixed(ListEntry(16)); // µ-law 8000 Hz, rate fixed
    Owned<Sap::Format> other(fixed->Clone());
    EXPECT_TRUE(fixed->Equals(other.get()));
    // Tag, channels, rate and bits stay equal and only the byte rate moves. With a fixed rate,
    // that one field is enough to break equality.
    dynamic_cast<WaveFormat*>(other.get())->block.SetBytesPerSecond(11025);
    EXPECT_FALSE(fixed->Equals(other.get()));

    // A codec block has no built-in name: channels and rate are the codec's business.
    WaveFormat codec;
    codec.block.Make(0x11, 2);
    codec.block.SetChannels(1);
    codec.block.SetRate(8000);
    EXPECT_EQ(codec.SetChannels(2), Serr::StatusNotSupported);
    // Even the rate the block already has is refused here, unlike with PCM, where setting the
    // current value succeeds.
    EXPECT_EQ(codec.SetRate(8000), Serr::StatusNotSupported);
    EXPECT_EQ(BuiltinEncodingName(codec.block), nullptr);
}

// Writing every built-in entry and reading it back gives the samples within the encoding's resolution.
TEST(WaveTest, EveryBuiltInFormatRoundTrips)
{
    const uint32_t saved = StartupOptions;
    StartupOptions |= StartupNoCodecs;
    Wave lister;
    Owned<Sap::FormatList> list(lister.CreateFormatList());
    // Restored before the loop, whose ASSERTs could otherwise leave codecs switched off for the
    // tests that follow.
    StartupOptions = saved;
    for (int i = 0; i < list->count; ++i) {
        Owned<Sap::Format> format(list->Get(i)->Clone());
        const int channels = format->GetChannels();
        if (format->GetFlags() & Sap::FormatAnyRate) {
            // OpenWrite refuses a rate of 0, so these entries need one first. The two fixed
            // entries keep their 8000 Hz.
            ASSERT_EQ(format->SetRate(22050), Serr::StatusOk);
        }
        const int rate = format->GetRate();
        const int frames = 1001; // odd: 8-bit mono data gets a pad byte
        std::vector<float> in(static_cast<size_t>(frames) * channels);
        // The peak of 0.9 keeps clear of clipping. Odd samples are shifted by one radian, so in
        // stereo the channels differ and swapping them would be noticed.
        for (size_t k = 0; k < in.size(); ++k)
            in[k] = 0.9f * std::sin(0.01f * static_cast<float>(k) + static_cast<float>(k % 2));
        const std::string path = SxTest::ScratchPath("round" + std::to_string(i) + ".wav");
        ASSERT_EQ(WriteWave(path, format.get(), in, channels), Serr::StatusOk) << i;

        const Bytes file = ReadFile(path);
        EXPECT_EQ(file.size() % 2, 0u) << i;
        // The RIFF size leaves out its own id and size field, 8 bytes, but counts the pad byte, so
        // it must match the real file length.
        EXPECT_EQ(Get32(file, 4), file.size() - 8) << i;

        Wave wave;
        ASSERT_EQ(wave.OpenRead(path.c_str(), nullptr), Serr::StatusOk) << i;
        EXPECT_EQ(wave.GetLength(), frames) << i;
        Owned<Sap::Format> back(wave.GetFormat());
        // The format read from the file must equal the one it was written with, including the
        // extensible blocks and their extra bytes.
        EXPECT_TRUE(back->Equals(format.get())) << i;
        EXPECT_EQ(back->GetRate(), rate) << i;
        const std::vector<float> out = ReadAll(wave, channels);
        ASSERT_EQ(out.size(), in.size()) << i;
        const int bits = dynamic_cast<WaveFormat*>(format.get())->block.Bits();
        const int tag = FormatCode(dynamic_cast<WaveFormat*>(format.get())->block);
        // Integer PCM may be off by about one step: 1.01 / 128 for 8 bits, 1.01 / 32768 for 16.
        // Float and double must come back exactly. The G.711 laws get a wide margin because their
        // steps grow with the level. FormatCode is used so that extensible blocks count as PCM.
        const float tolerance = tag == 6 || tag == 7 ? 0.04f : (tag == 3 ? 0.0f : 1.01f / std::ldexp(1.0f, bits - 1));
        float worst = 0;
        for (size_t k = 0; k < in.size(); ++k)
            worst = std::max(worst, std::fabs(out[k] - in[k]));
        EXPECT_LE(worst, tolerance) << i << " " << format->GetDescription();
    }
}

TEST(WaveTest, WrittenChunksAndOddDataPad)
{
    Owned<Sap::Format> format(ListEntry(1)); // 8-bit mono
    ASSERT_EQ(format->SetRate(8000), Serr::StatusOk);
    const std::string path = SxTest::ScratchPath("odd.wav");
    ASSERT_EQ(WriteWave(path, format.get(), {0.0f, 0.5f, -0.5f}, 1), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    // 44 bytes of headers, three one-byte samples and one pad byte.
    ASSERT_EQ(file.size(), 44u + 3 + 1);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(Get32(file, 40), 3u); // the odd size stays in the field
    EXPECT_EQ(file[47], 0);         // the pad byte
    EXPECT_EQ(Get32(file, 16), 16u);
    // 8-bit samples are unsigned, so silence is the middle value 128 and not 0.
    EXPECT_EQ(file[44], 128);

    // Float gets a "fact" chunk with the frame count.
    Owned<Sap::Format> flt(ListEntry(11)); // float mono
    ASSERT_EQ(flt->SetRate(8000), Serr::StatusOk);
    const std::string fpath = SxTest::ScratchPath("fact.wav");
    ASSERT_EQ(WriteWave(fpath, flt.get(), std::vector<float>(5, 0.25f), 1), Serr::StatusOk);
    const Bytes fb = ReadFile(fpath);
    // The format chunk of a float file also holds the 2-byte extra-size field: 16 + 2 = 18.
    EXPECT_EQ(Get32(fb, 16), 18u);
    // The terms are the RIFF header, the format chunk with its header, and the data chunk with its
    // header and 5 x 4 bytes. The fact chunk is thus expected after the data, at offset 66.
    const size_t fact = 12 + 8 + 18 + 8 + 20;
    EXPECT_EQ(std::string(fb.begin() + fact, fb.begin() + fact + 4), "fact");
    EXPECT_EQ(Get32(fb, fact + 8), 5u);
}

TEST(WaveTest, CuesAndInformationRoundTrip)
{
    SXCueList cues;
    const auto add = [&](double at, const char* name, const char* text) {
        // The cue is a local that ends with this call, so the list has to keep a copy of it. The
        // casts only satisfy the field types; nothing may write through these pointers, as they
        // lead to string literals.
        Sap::Cue c{at, const_cast<char*>(name), const_cast<char*>(text)};
        cues.Add(&c);
    };
    add(1.5, "Verse", "");
    // Out of time order on purpose, and without a name, to show that the order of adding is kept
    // and that a note can stand alone.
    add(0.25, "", "only a note");
    add(2.0, "Odd", "even!");
    SXInfoList info;
    info.Set(Sap::InfoTitle, "Title");
    info.Set(Sap::InfoCopyright, "(c) 2026");
    info.Set(Sap::InfoAlbumArtist, "Someone");

    Owned<Sap::Format> format(ListEntry(3));
    ASSERT_EQ(format->SetRate(44100), Serr::StatusOk);
    const std::string path = SxTest::ScratchPath("cues.wav");
    ASSERT_EQ(WriteWave(path, format.get(), std::vector<float>(44100 * 3, 0.0f), 1, &cues, &info), Serr::StatusOk);

    const Bytes file = ReadFile(path);
    // The cue chunk follows the data directly: 44 + 264600 = 264644. The data size is even, so no
    // pad byte comes between.
    const size_t cue = 44 + 44100 * 3 * 2;
    ASSERT_EQ(std::string(file.begin() + cue, file.begin() + cue + 4), "cue ");
    EXPECT_EQ(Get32(file, cue + 8), 3u);
    // The writer numbers cues from 0 in list order. The first entry starts at +12, after the chunk
    // id, the size and the count.
    EXPECT_EQ(Get32(file, cue + 12), 0u);          // id 0
    EXPECT_EQ(Get32(file, cue + 16), 66150u);      // 1.5 s at 44100 Hz
    // The offset is the last field of a 24-byte entry, 20 bytes in. Writing it beside the position
    // serves readers that look at either field.
    EXPECT_EQ(Get32(file, cue + 12 + 20), 66150u); // the sample offset too

    SXCueList readCues;
    SXInfoList readInfo;
    Wave wave;
    wave.Attach(&readCues, &readInfo, nullptr);
    ASSERT_EQ(wave.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    ASSERT_EQ(readCues.count, 3);
    // 66150 / 44100 is exactly 1.5. A cue is stored as a whole frame number, so a time between two
    // frames could not come back exactly.
    EXPECT_DOUBLE_EQ(readCues.Get(0)->position, 1.5);
    EXPECT_STREQ(readCues.Get(0)->name, "Verse");
    EXPECT_STREQ(readCues.Get(1)->name, "");
    EXPECT_STREQ(readCues.Get(1)->text, "only a note");
    EXPECT_STREQ(readCues.Get(2)->name, "Odd");
    EXPECT_STREQ(readCues.Get(2)->text, "even!");
    EXPECT_STREQ(readInfo.Get(Sap::InfoTitle), "Title");
    EXPECT_STREQ(readInfo.Get(Sap::InfoCopyright), "(c) 2026");
    EXPECT_STREQ(readInfo.Get(Sap::InfoAlbumArtist), "Someone");
    // A field that was not set comes back as null, so the reading adds no entries of its own.
    EXPECT_EQ(readInfo.Get(Sap::InfoArtist), nullptr);
}

TEST(WaveTest, EmptyInformationWritesNoListButCuesAlwaysWriteAdtl)
{
    SXCueList cues;
    Sap::Cue c{0.0, const_cast<char*>(""), const_cast<char*>("")};
    cues.Add(&c);
    SXInfoList info;
    // A title that is set but empty counts as no information, so it must not bring in an INFO
    // list.
    info.Set(Sap::InfoTitle, "");
    Owned<Sap::Format> format(ListEntry(3));
    ASSERT_EQ(format->SetRate(8000), Serr::StatusOk);
    const std::string path = SxTest::ScratchPath("emptyinfo.wav");
    ASSERT_EQ(WriteWave(path, format.get(), std::vector<float>(10, 0.0f), 1, &cues, &info), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.find("INFO"), std::string::npos);
    const size_t list = text.find("LIST");
    ASSERT_NE(list, std::string::npos);
    // The size covers just the "adtl" type id: a cue with neither name nor note adds no label or
    // note chunk.
    EXPECT_EQ(Get32(file, list + 4), 4u);
    EXPECT_EQ(text.substr(list + 8, 4), "adtl");
    // The 12 bytes are the id, the size and the list type. The file ends right there, so nothing
    // is written after this list.
    EXPECT_EQ(list + 12, file.size());
}

TEST(WaveTest, WriteSideStatuses)
{
    Wave wave;
    EXPECT_EQ(wave.CloseWrite(), Serr::StatusNotAvailable);
    // Write reports failure as a positive status, where Read negates it, so the two results cannot
    // be tested in the same way.
    EXPECT_EQ(wave.Write(nullptr, 1), Serr::StatusNotAvailable);
    Owned<Sap::Format> anyRate(ListEntry(2)); // rate 0 in the list
    EXPECT_EQ(wave.OpenWrite(SxTest::ScratchPath("w.wav").c_str(), anyRate.get()), Serr::StatusFormatNotSupported);
    EXPECT_EQ(wave.OpenWrite(SxTest::ScratchPath("w.wav").c_str(), nullptr), Serr::StatusFormatNotSupported);
    ASSERT_EQ(anyRate->SetRate(8000), Serr::StatusOk);
    EXPECT_EQ(wave.OpenWrite((SxTest::ScratchDir() + "/no/such/folder/w.wav").c_str(), anyRate.get()),
              Serr::StatusCannotCreate);

    WaveFormat wide;
    wide.block.Make(1);
    wide.block.SetChannels(1);
    wide.block.SetRate(8000);
    wide.block.SetBits(48);
    // The align fits the width, 48 / 8 = 6, so the unusual width is all that sets this block
    // apart. The writer answers that no codec is available, whereas reading a 40-bit file gives
    // the corrupt status.
    wide.block.SetBlockAlign(6);
    EXPECT_EQ(wave.OpenWrite(SxTest::ScratchPath("wide.wav").c_str(), &wide), Serr::StatusNoCodec);

    // The refused openings above must leave the object free, or this one could not succeed.
    ASSERT_EQ(wave.OpenWrite(SxTest::ScratchPath("w.wav").c_str(), anyRate.get()), Serr::StatusOk);
    EXPECT_EQ(wave.OpenWrite(SxTest::ScratchPath("w2.wav").c_str(), anyRate.get()), Serr::StatusNotAvailable);
    // The refused second opening did not disturb the first, which still closes normally.
    EXPECT_EQ(wave.CloseWrite(), Serr::StatusOk);
    EXPECT_EQ(wave.Write(nullptr, 1), Serr::StatusNotAvailable);
}

// A data chunk of no bytes holds no frames, whatever chunks follow it: they are never read as samples. This covers
// a silent recording saved with its information, and the same for a compressed format.
TEST(WaveTest, EmptyDataChunkReadsNoFramesEvenWithChunksAfterIt)
{
    SXInfoList info;
    info.Set(Sap::InfoTitle, "A title long enough to be read as a few dozen frames of sound");
    Owned<Sap::Format> format(ListEntry(2)); // 16-bit stereo PCM
    ASSERT_EQ(format->SetRate(44100), Serr::StatusOk);
    const std::string path = SxTest::ScratchPath("emptydata.wav");
    // With no frames there is no call to Write. The file gets an empty data chunk with the
    // information list right behind it, where a reader running past the data would find bytes.
    ASSERT_EQ(WriteWave(path, format.get(), {}, 2, nullptr, &info), Serr::StatusOk);
    {
        Wave wave;
        ASSERT_EQ(wave.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
        EXPECT_EQ(wave.GetLength(), 0);
        EXPECT_TRUE(ReadAll(wave, 2).empty());
    }

    for (const Bytes& fmt : {Fmt(1, 1, 8000, 2, 16), Fmt(7, 1, 8000, 1, 8), Fmt(3, 1, 8000, 4, 32)}) {
        // If the length ran on into the next chunk, its 400 bytes would show up as about 200, 400
        // and 100 frames for the three formats.
        WaveOpened opened(Riff({Chunk("fmt ", fmt), Chunk("data", {}), Chunk("JUNK", Bytes(400, 0x55))}));
        ASSERT_EQ(opened.status, Serr::StatusOk);
        EXPECT_EQ(opened.wave.GetLength(), 0);
        EXPECT_TRUE(ReadAll(opened.wave, 1).empty()) << Get16(fmt, 0);
    }
}

// Another program cuts the file short while it is open and its samples are read: reading what
// was cut away is a read error of the file object (status 3), never the end of the program, for every kind of
// sample; what is still there reads as before.
TEST(WaveTest, AFileCutShortUnderItsReaderGivesAReadError)
{
    constexpr int kFrames = 100000;
    // The frame sizes are 4, 8, 8 and 1 bytes, so the smallest data chunk still has 100000 bytes,
    // far more than the cut leaves.
    const Bytes fmts[] = {Fmt(1, 2, 44100, 4, 16), Fmt(3, 2, 44100, 8, 32), Fmt(3, 1, 44100, 8, 64),
                          Fmt(7, 1, 8000, 1, 8)};
    for (const Bytes& fmt : fmts) {
        // Offset 12 of the format block is the bytes per frame, and offset 2, used below, is the
        // channel count.
        const int frameBytes = Get16(fmt, 12);
        SCOPED_TRACE(frameBytes);
        WaveOpened opened(
            Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(static_cast<size_t>(kFrames) * frameBytes, 1))}));
        ASSERT_EQ(opened.status, 0);
        const int channels = Get16(fmt, 2);
        std::vector<float> block(static_cast<size_t>(1000) * channels);
        // A read before the cut makes sure the file is open and in use, so the later failure comes
        // from the cut.
        ASSERT_EQ(opened.wave.Read(block.data(), 1000), 1000);

        // The cut is made through the path, behind the back of the open Wave, which still believes
        // in its 100000 frames. 4096 bytes keep the header and the first frames.
        ASSERT_EQ(::truncate(opened.path.c_str(), 4096), 0);
        // Seeking still succeeds, because the target lies within the length found at opening. Even
        // with one byte a frame, frame 50000 is far past the cut, so the error has to come from
        // Read.
        ASSERT_EQ(opened.wave.Seek(kFrames / 2), 0);
        EXPECT_EQ(opened.wave.Read(block.data(), 1000), -Serr::StatusCannotRead);
        ASSERT_EQ(opened.wave.Seek(0), 0);
        // The failed read must not spoil the object: ten frames take at most 80 bytes, well inside
        // what is left, and are delivered in full.
        EXPECT_EQ(opened.wave.Read(block.data(), 10), 10);
    }
}
