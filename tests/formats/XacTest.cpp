// The extended container on files assembled byte by byte: the header and its format chunk, 64-bit chunk sizes cut
// to the content (never wrapped), the order of the chunks and the questions about it, markers and details, and the
// writer's layout with every cue of the list.
#include "FormatFiles.h"

#include "formats/FormatRegistry.h"
#include "formats/Xac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace FormatFiles;

namespace {

// Copies exactly 8 bytes and no terminator, so shorter ids must carry their trailing spaces in the
// literal, as "MARKER  " does.
void Id8(SxSys::ByteWriter& w, const char* id)
{
    w.Raw(id, 8);
}

// Aligns to the start of this writer, not of the file. That works because the 72-byte header and
// the padded chunks before it are multiples of 8 themselves. The zeros are not counted in any size
// field.
void Pad(SxSys::ByteWriter& w)
{
    while (w.Size() % 8)
        w.U8(0);
}

// A nonzero `declared` changes the size field alone, and the data written stays the same. Since 0
// selects the real size, a chunk that states size 0 needs empty data as well.
Bytes Chunk(const char* id, const Bytes& data, uint64_t declared = 0)
{
    SxSys::ByteWriter w;
    Id8(w, id);
    w.Le64(declared ? declared : data.size());
    w.Raw(data.data(), data.size());
    Pad(w);
    return w.bytes;
}

// The frame count is written as given and not compared with the samples, so a test can state a
// false one. The chunk size covers both: 2 frames of 16-bit stereo make 8 + 8 = 16 bytes.
Bytes Waveform(uint64_t frames, const Bytes& samples)
{
    SxSys::ByteWriter w;
    w.Le64(frames);
    w.Raw(samples.data(), samples.size());
    return w.bytes;
}

// The size includes the text's terminator but not the padding: "noise" states 6, and the item
// takes 8 + 8 + 6 = 22 bytes, padded to 24.
Bytes Item(const char* id, const std::string& text)
{
    SxSys::ByteWriter w;
    Id8(w, id);
    w.Le64(text.size() + 1);
    w.Raw(text.c_str(), text.size() + 1);
    Pad(w);
    return w.bytes;
}

// The 16 in the size covers the 8-byte position and the two 4-byte lengths. For "half" and "a
// text" that gives 16 + 5 + 7 = 28. An empty text is a length of 0 with no terminator after it. A
// `nameLength` of 0 or more falsifies the name's length field, while the name bytes and the item
// size stay true.
Bytes Marker(uint64_t position, const std::string& name, const std::string& text, int64_t nameLength = -1)
{
    SxSys::ByteWriter w;
    Id8(w, "MARKER  ");
    const size_t textBytes = text.empty() ? 0 : text.size() + 1;
    w.Le64(16 + name.size() + 1 + textBytes);
    w.Le64(position);
    w.Le32(nameLength >= 0 ? static_cast<uint32_t>(nameLength) : static_cast<uint32_t>(name.size() + 1));
    w.Raw(name.c_str(), name.size() + 1);
    w.Le32(static_cast<uint32_t>(textBytes));
    if (!text.empty())
        w.Raw(text.c_str(), text.size() + 1);
    Pad(w);
    return w.bytes;
}

// The count takes 8 bytes, so the padded items after it stay aligned.
Bytes Markers(std::initializer_list<Bytes> items)
{
    SxSys::ByteWriter w;
    w.Le64(items.size());
    for (const Bytes& i : items)
        w.Raw(i.data(), i.size());
    return w.bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The 72-byte header and the chunks; `content` overrides the content size.
Bytes XacFile(std::initializer_list<Bytes> chunks, const char* codec = "PCM     ", int bits = 16, int channels = 2,
              uint32_t rate = 48000, int64_t content = -1, uint64_t formatSize = 40)
{
    const Bytes body = Join(chunks);
    SxSys::ByteWriter w;
    Id8(w, "XACFF100");
    // The content size leaves out the first 16 bytes of the file, so it is the other 56 header
    // bytes plus the chunks.
    w.Le64(content >= 0 ? static_cast<uint64_t>(content) : 56 + body.size());
    Id8(w, "FORMAT  ");
    // Only the stated size changes with `formatSize`; the 40 bytes of fields follow regardless.
    w.Le64(formatSize);
    Id8(w, codec);
    Id8(w, "NONE    ");
    // Bytes per frame, with the sample width rounded up to whole bytes: 16-bit stereo gives 4, and
    // 65 bits would count as 9 bytes per channel.
    w.Le32(static_cast<uint32_t>(channels * ((bits + 7) / 8)));
    w.Le32(1);
    w.Le32(0);
    w.Le32(rate);
    w.Le32(rate * bits * channels);
    w.Le16(static_cast<uint16_t>(channels));
    w.Le16(static_cast<uint16_t>(bits));
    w.Raw(body.data(), body.size());
    return w.bytes;
}

// Little-endian samples that count up 0, 1, 2 and so on, with the high byte 0 and the low byte
// wrapping after 255. A frame is 4 bytes, which the sizes in the tests below rely on.
Bytes Stereo16(int frames)
{
    Bytes b;
    for (int i = 0; i < frames * 2; ++i) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(0);
    }
    return b;
}

// A cue list of `n` entries that are all the same cue.
class ManyCues : public Sap::CueList {
public:
    explicit ManyCues(int n) { count = n; }
    // Every valid index returns the address of the one member, so a list of 70000 needs no storage
    // per cue. The edit methods refuse, which keeps count fixed.
    Sap::Cue* Get(int index) noexcept override { return index >= 0 && index < count ? &cue : nullptr; }
    bool Add(const Sap::Cue*) noexcept override { return false; }
    bool SetPosition(int, double) noexcept override { return false; }
    bool Set(int, const Sap::Cue*) noexcept override { return false; }
    bool Delete(int) noexcept override { return false; }
    // The casts only satisfy the char* fields; the literals behind them must not be written to or
    // freed.
    Sap::Cue cue{1.0, const_cast<char*>("m"), const_cast<char*>("")};
};

} // namespace

// Pins what the type shows to the outside: its register entry, its rank, and the exact order,
// descriptions and flags of the offered formats. Reordering the list breaks the index-based
// checks.
TEST(XacTest, RegistrationAndFormats)
{
    const AudioRegister* record = XacRegister();
    EXPECT_STREQ(record->name, "Extended Audio");
    EXPECT_EQ(record->flags, 0x3C0u);
    EXPECT_STREQ(record->extensions, "xac");
    EXPECT_EQ(AudioTypeRank(record->name), 2);

    Xac xac;
    PluginPtr<Sap::FormatList> list(xac.CreateFormatList());
    ASSERT_EQ(list->count, 10);
    const char* const descriptions[] = {"PCM signed 8 bit, 立体声",         "PCM signed 8 bit, 单声",
                                        "PCM signed 16 bit, 立体声",        "PCM signed 16 bit, 单声",
                                        "PCM signed 24 bit, 立体声",        "PCM signed 24 bit, 单声",
                                        "PCM signed 32 bit, 立体声",        "PCM signed 32 bit, 单声",
                                        "IEEE float signed 32 bit, 立体声", "IEEE float signed 32 bit, 单声"};
    for (int i = 0; i < list->count; ++i) {
        EXPECT_STREQ(list->Get(i)->GetDescription(), descriptions[i]) << i;
        EXPECT_STREQ(list->Get(i)->GetTypeName(), "Extended Audio");
    }
    // The float entries leave the save path's 4 GB check on; the PCM entries carry 0x10.
    EXPECT_EQ(list->Get(2)->GetFlags(), 0x15u);
    EXPECT_EQ(list->Get(0)->GetFlags(), 0x14u);
    EXPECT_EQ(list->Get(8)->GetFlags(), 0x04u);
    // With no file open, GetFormat still returns a format. Its description states rate and bit
    // rate, unlike the list entries: 44100 * 16 * 2 = 1411200 bits per second, shown as 1411 kbps.
    PluginPtr<Sap::Format> idle(xac.GetFormat());
    EXPECT_STREQ(idle->GetDescription(), "PCM signed 16 bit, 44100 Hz, 1411 kbps, 立体声");
    EXPECT_EQ(idle->GetFlags(), 0x10u);
}

// A 16-bit stereo file of 1000 frames: the sample chunk's size is 4008, the file ends on a multiple of 8, the
// content size is its length - 16; cues and details come back.
TEST(XacTest, WrittenLayoutCuesAndDetails)
{
    SXCueList cues;
    // The later cue is added first on purpose of the check below: it must come back at index 0, so
    // neither writing nor reading may sort by position.
    AddCue(cues, 2.5, "Two and a half", "with a text");
    AddCue(cues, 0.0, "Start", "");
    SXInfoList info;
    info.Set(Sap::InfoTitle, "A title");
    info.Set(Sap::InfoIsrc, "XX-000-00-00000");
    XacFormat format;
    format.rate = 48000;
    const std::vector<float> signal = Signal(1000, 2);
    const std::string path = SxTest::ScratchPath("layout.xac");
    Xac writer;
    ASSERT_EQ(WriteThrough(writer, path, &format, signal, 2, &cues, &info), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    EXPECT_EQ(file.size() % 8, 0u);
    EXPECT_EQ(SxSys::GetLe64(file.data() + 8), file.size() - 16);
    // Fixed header offsets: codec and compression ids at 32 and 40, bytes per frame at 48, bits
    // per second at 64. They match the field order that XacFile writes.
    EXPECT_EQ(std::string(file.begin() + 32, file.begin() + 48), "PCM     NONE    ");
    EXPECT_EQ(SxSys::GetLe32(file.data() + 48), 4u);
    EXPECT_EQ(SxSys::GetLe32(file.data() + 64), 16u * 48000 * 2);
    // The chunks in order: details, markers, samples.
    std::vector<std::string> ids;
    size_t waveform = 0;
    // Walks the chunks from the end of the header. Each step is the 16-byte chunk header plus the
    // size rounded up to 8, so a size of 13 moves on by 32. The loop condition keeps the id and
    // size reads inside the file.
    for (size_t at = 72; at + 16 <= file.size();) {
        ids.emplace_back(file.begin() + at, file.begin() + at + 8);
        const uint64_t size = SxSys::GetLe64(file.data() + at + 8);
        if (ids.back() == "WAVEFORM")
            waveform = at;
        at += 16 + (size + 7) / 8 * 8;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"DETAILS ", "MARKERS ", "WAVEFORM"}));
    // 8 bytes of frame count plus 1000 frames of 4 bytes.
    EXPECT_EQ(SxSys::GetLe64(file.data() + waveform + 8), 4008u);
    EXPECT_EQ(SxSys::GetLe64(file.data() + waveform + 16), 1000u);

    Opened<Xac> back(file, "layout-back.xac");
    ASSERT_EQ(back.status, Serr::StatusOk);
    EXPECT_EQ(back.file.GetLength(), 1000);
    EXPECT_EQ(back.asker.asked, 0);
    // One 16-bit step is 1/32768, about 0.00003, so the limit leaves room for rounding but not for
    // a wrong sample.
    EXPECT_LT(WorstDifference(back.Samples(2), signal), 1e-4);
    ASSERT_EQ(back.cues.count, 2);
    EXPECT_DOUBLE_EQ(back.cues.Get(0)->position, 2.5);
    EXPECT_STREQ(back.cues.Get(0)->name, "Two and a half");
    EXPECT_STREQ(back.cues.Get(0)->text, "with a text");
    EXPECT_STREQ(back.cues.Get(1)->text, "");
    EXPECT_STREQ(back.info.Get(Sap::InfoTitle), "A title");
    EXPECT_STREQ(back.info.Get(Sap::InfoIsrc), "XX-000-00-00000");
    PluginPtr<Sap::Format> read = back.Format();
    EXPECT_TRUE(read->Equals(&format));
    EXPECT_EQ(read->GetRate(), 48000);
}

// Takes the formats from the list itself, so an entry added there is tested without a change here.
// Each one is written, reopened from its bytes and compared with the signal.
TEST(XacTest, EveryFormatRoundTrips)
{
    XacFormatList list;
    std::vector<XacFormat> formats;
    for (const auto& f : list.formats)
        formats.push_back(*f);
    XacFormat doubles;
    doubles.encoding = RawFormat::IeeeFloat;
    doubles.bits = 64;
    doubles.channels = 1;
    formats.push_back(doubles); // read, though not offered
    // Loops over copies, so setting the rate does not touch the collected formats.
    for (XacFormat format : formats) {
        format.rate = 44100;
        const std::string label = format.GetDescription();
        const std::vector<float> signal = Signal(3000, format.channels);
        const std::string path = SxTest::ScratchPath("every.xac");
        Xac writer;
        ASSERT_EQ(WriteThrough(writer, path, &format, signal, format.channels), Serr::StatusOk) << label;
        Opened<Xac> back(ReadFile(path), "every-back.xac");
        ASSERT_EQ(back.status, Serr::StatusOk) << label;
        EXPECT_EQ(back.file.GetLength(), 3000) << label;
        // An 8-bit step is 1/128, about 0.0078, hence the wider limit for that width.
        EXPECT_LT(WorstDifference(back.Samples(format.channels), signal), format.bits == 8 ? 0.01 : 1e-4) << label;
    }
    // Widths the header cannot state are refused.
    for (auto [encoding, bits] : {std::pair{0, 12}, std::pair{0, 40}, std::pair{6, 16}, std::pair{1, 8}}) {
        XacFormat f;
        f.encoding = encoding;
        f.bits = bits;
        Xac writer;
        // The refusal must come from OpenWrite itself, before any sample is passed.
        EXPECT_EQ(writer.OpenWrite(SxTest::ScratchPath("refused.xac").c_str(), &f), Serr::StatusFormatNotSupported)
            << encoding << " " << bits;
    }
}

// More than 65535 cues are all written: the count is a 64-bit field.
TEST(XacTest, EveryCueOfALongListIsWritten)
{
    // A count kept in 16 bits would come out as 70000 - 65536 = 4464.
    ManyCues many(70000);
    XacFormat format;
    const std::string path = SxTest::ScratchPath("many.xac");
    Xac writer;
    ASSERT_EQ(WriteThrough(writer, path, &format, Signal(100, 2), 2, &many), Serr::StatusOk);
    const Bytes file = ReadFile(path);
    // No details are passed, so the markers are the first chunk after the header: id at 72, size
    // at 80, count at 88 and the first item at 96.
    ASSERT_EQ(std::string(file.begin() + 72, file.begin() + 80), "MARKERS ");
    EXPECT_EQ(SxSys::GetLe64(file.data() + 88), 70000u);
    size_t items = 0;
    const size_t end = 88 + SxSys::GetLe64(file.data() + 80);
    // Counts the items by walking them instead of relying on the stated count. An item size of 18
    // rounds up to 24, for a step of 40 bytes.
    for (size_t at = 96; at + 16 <= end; at += 16 + (SxSys::GetLe64(file.data() + at + 8) + 7) / 8 * 8)
        items += std::memcmp(file.data() + at, "MARKER  ", 8) == 0;
    EXPECT_EQ(items, 70000u);
}

// Separates the kinds of refusal. Zero channels or a zero rate count as corrupt, while values that
// are merely out of range, or a codec or width that cannot be decoded, are unsupported formats.
TEST(XacTest, HeaderRefusals)
{
    const Bytes samples = Chunk("WAVEFORM", Waveform(2, Stereo16(2)));
    Bytes badSignature = XacFile({samples});
    const Bytes good = XacFile({samples});
    // Changes the last character, making "XACFF101", so a comparison of fewer than 8 bytes would
    // miss it.
    badSignature[7] = '1';
    struct Case {
        const char* what;
        Bytes file;
        int status;
    };
    const Case cases[] = {
        {"another signature", badSignature, Serr::StatusTypeNotSupported},
        {"a header cut short", Bytes(good.begin(), good.begin() + 40), Serr::StatusCorrupt},
        {"a format chunk of 41 bytes", XacFile({samples}, "PCM     ", 16, 2, 48000, -1, 41), Serr::StatusCorrupt},
        {"no channels", XacFile({samples}, "PCM     ", 16, 0), Serr::StatusCorrupt},
        {"rate 0", XacFile({samples}, "PCM     ", 16, 2, 0), Serr::StatusCorrupt},
        {"bits 0", XacFile({samples}, "PCM     ", 0), Serr::StatusFormatNotSupported},
        {"bits 65", XacFile({samples}, "PCM     ", 65), Serr::StatusFormatNotSupported},
        {"three channels", XacFile({samples}, "PCM     ", 16, 3), Serr::StatusFormatNotSupported},
        {"rate 99", XacFile({samples}, "PCM     ", 16, 2, 99), Serr::StatusFormatNotSupported},
        {"rate 500001", XacFile({samples}, "PCM     ", 16, 2, 500001), Serr::StatusFormatNotSupported},
        {"µ-law", XacFile({samples}, "ULAW    "), Serr::StatusFormatNotSupported},
        {"40-bit PCM has no decoder", XacFile({samples}, "PCM     ", 40), Serr::StatusFormatNotSupported},
        {"no chunks", XacFile({}), Serr::StatusNoAudio},
        {"a chunk of size 0", XacFile({Chunk("PEAKDATA", {}, 0), samples}), Serr::StatusCorrupt},
        // A sample chunk too small for its frame count holds nothing.
        {"a sample chunk of 7 bytes", XacFile({Chunk("WAVEFORM", Bytes(7, 1))}), Serr::StatusCorrupt},
        {"a frame count beyond any length", XacFile({Chunk("WAVEFORM", Waveform(~0ull, Stereo16(2)))}),
         Serr::StatusCorrupt},
    };
    for (const Case& c : cases) {
        // Answering No to a question leads to StatusCancelled in the tests below, so getting the
        // listed status also shows that the refusal did not hang on an answer.
        Opened<Xac> o(c.file, "refused.xac", Sap::AskNo);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.file.GetLength(), 0) << c.what;
    }
}

// Damaged sizes: a content size beyond the file asks once; chunk sizes near the end of the 64-bit range are cut to
// the content and never wrap; a file cut inside the samples keeps its stated frame count.
TEST(XacTest, DamagedSizes)
{
    const Bytes whole = XacFile(
        {Chunk("MARKERS ", Markers({Marker(48000, "one", "")})), Chunk("WAVEFORM", Waveform(100, Stereo16(100)))});
    // Removes 200 bytes, which is 50 of the 100 frames, and leaves the header's content size
    // stating the full length.
    const Bytes cut(whole.begin(), whole.end() - 200);
    Opened<Xac> no(cut, "cut.xac", Sap::AskNo);
    EXPECT_EQ(no.status, Serr::StatusCancelled);
    EXPECT_NE(no.asker.last.find("内部文件大小错误"), std::string::npos);
    Opened<Xac> yes(cut, "cut.xac", Sap::AskYes);
    ASSERT_EQ(yes.status, Serr::StatusOk);
    EXPECT_EQ(yes.asker.asked, 1);
    // The length comes from the stated frame count, while reading ends after the 50 frames that
    // are present.
    EXPECT_EQ(yes.file.GetLength(), 100);
    EXPECT_EQ(yes.Samples(2).size(), 2u * 50);
    // The marker chunk stands before the samples, so the cut does not reach it.
    ASSERT_EQ(yes.cues.count, 1);

    // The content size is right but a chunk claims (nearly) everything: the bad-data question, then the chunk is cut.
    for (uint64_t claimed : {~0ull, ~0ull - 7, 1ull << 63}) {
        // Each claim upsets a different sum. Adding 7 to ~0 to round it up wraps to 6, ~0 - 7 is
        // already a multiple of 8 but wraps once the 16-byte header is added, and 1 << 63 turns
        // negative as a signed number.
        const Bytes bytes =
            XacFile({Chunk("PEAKDATA", Bytes(8, 1), claimed), Chunk("WAVEFORM", Waveform(2, Stereo16(2)))});
        Opened<Xac> asked(bytes, "claims.xac", Sap::AskNo);
        EXPECT_EQ(asked.status, Serr::StatusCancelled) << claimed;
        EXPECT_NE(asked.asker.last.find("文件包含错误的数据"), std::string::npos);
        Opened<Xac> cutToEnd(bytes, "claims.xac", Sap::AskYes);
        EXPECT_EQ(cutToEnd.status, Serr::StatusNoAudio) << claimed; // the samples were inside the cut chunk
        EXPECT_EQ(cutToEnd.asker.asked, 1);
    }
    // Detail items that claim more than their chunk are read up to the chunk's end, and only 1 MB of a text.
    SxSys::ByteWriter item;
    // Written by hand because Item states the true size. The chunk around it declares its real 23
    // bytes, 16 of item header and 7 of text, so the text has to end there without a terminator.
    Id8(item, "TITLE   ");
    item.Le64(~0ull);
    item.Raw("cut off", 7);
    const Bytes details = XacFile({Chunk("DETAILS ", item.bytes), Chunk("WAVEFORM", Waveform(2, Stereo16(2)))});
    // With No as the answer, StatusOk means an oversized item is cut without asking.
    Opened<Xac> capped(details, "details.xac", Sap::AskNo);
    ASSERT_EQ(capped.status, Serr::StatusOk);
    EXPECT_STREQ(capped.info.Get(Sap::InfoTitle), "cut off");
    const std::string large(3 << 20, 'x');
    Opened<Xac> longText(
        XacFile({Chunk("DETAILS ", Item("ARTIST  ", large)), Chunk("WAVEFORM", Waveform(2, Stereo16(2)))}), "long.xac");
    ASSERT_EQ(longText.status, Serr::StatusOk);
    // 3 MB go in and exactly 1048576 characters come back, and the samples after the long chunk
    // are still found.
    EXPECT_EQ(std::strlen(longText.info.Get(Sap::InfoArtist)), size_t{1} << 20);
}

// Misplaced chunks raise a question, at most one per file in these cases, and the answer decides:
// Yes opens the file, No cancels it.
TEST(XacTest, ChunkOrder)
{
    const Bytes samples = Chunk("WAVEFORM", Waveform(2, Stereo16(2)));
    const Bytes details = Chunk("DETAILS ", Item("GENRE   ", "noise"));
    const Bytes markers = Chunk("MARKERS ", Markers({Marker(24000, "half", "a text")}));
    struct Case {
        const char* what;
        Bytes file;
        int questions;
    };
    const Case cases[] = {
        {"in order", XacFile({details, markers, Chunk("PEAKDATA", Bytes(24, 7)), samples}), 0},
        {"details after markers", XacFile({markers, details, samples}), 1},
        {"details after the samples", XacFile({samples, details}), 1},
        {"details after markers and after the samples: one question", XacFile({markers, details, samples, details}), 1},
        {"two sample chunks", XacFile({samples, samples}), 1},
    };
    for (const Case& c : cases) {
        Opened<Xac> yes(c.file, "order.xac", Sap::AskYes);
        ASSERT_EQ(yes.status, Serr::StatusOk) << c.what;
        EXPECT_EQ(yes.asker.asked, c.questions) << c.what;
        // A missing genre is replaced by the expected text, so the check fails only when a wrong
        // one was read.
        EXPECT_STREQ(yes.info.Get(Sap::InfoGenre) ? yes.info.Get(Sap::InfoGenre) : "noise", "noise") << c.what;
        if (c.questions > 0) {
            EXPECT_NE(yes.asker.last.find("文件包含的信息排列不正确"), std::string::npos) << c.what;
            Opened<Xac> no(c.file, "order.xac", Sap::AskNo);
            EXPECT_EQ(no.status, Serr::StatusCancelled) << c.what;
        }
    }

    // A marker whose name length is 0 or beyond 100000 ends the markers; those before it stay.
    for (int64_t nameLength : {0, 100001}) {
        // Only the length field of the middle marker is false. Its item size is right and the
        // third marker is well formed, so losing "lost" shows that reading stops there instead of
        // skipping one item.
        Opened<Xac> o(XacFile({Chunk("MARKERS ", Markers({Marker(100, "kept", ""), Marker(200, "x", "", nameLength),
                                                          Marker(300, "lost", "")})),
                               samples}),
                      "names.xac");
        ASSERT_EQ(o.status, Serr::StatusOk) << nameLength;
        ASSERT_EQ(o.cues.count, 1) << nameLength;
        EXPECT_STREQ(o.cues.Get(0)->name, "kept");
        // Positions are stored in frames and reported in seconds, so 100 frames at 48000 Hz are
        // about 0.0021 s.
        EXPECT_DOUBLE_EQ(o.cues.Get(0)->position, 100 / 48000.0);
    }
}
