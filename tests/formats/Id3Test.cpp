// ID3 tags: the bytes of the tag written for a new MP3 file, and tags of every version read from files assembled
// byte by byte, including damaged ones (frames that claim more than the tag, tags that claim more than the file,
// a comment too short for its header), unsynchronised tags and every text encoding.
#include "WaveFiles.h"

#include "engine/File.h"
#include "engine/SXLists.h"
#include "formats/Id3.h"
#include "platform/system/ByteOrder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using WaveFiles::Bytes;

namespace {

std::string Field(SXInfoList& info, int field)
{
    const char* text = info.Get(field);
    return text ? text : "";
}

void PutBe32(Bytes& b, uint32_t v)
{
    b.resize(b.size() + 4);
    SxSys::PutBe32(b.data() + b.size() - 4, v);
}

void PutSyncSafe(Bytes& b, uint32_t v)
{
    for (int k = 3; k >= 0; --k)
        b.push_back(static_cast<uint8_t>(v >> (7 * k) & 0x7F));
}

void Append(Bytes& b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
}

using WaveFiles::operator+;

// A frame of version 2.3 (plain size) or 2.4 (sync-safe size).
Bytes Frame(const char* id, const Bytes& payload, int major = 3, uint8_t format = 0, int64_t declared = -1)
{
    Bytes b;
    Append(b, std::string(id, 4));
    const uint32_t size = declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(payload.size());
    if (major == 4)
        PutSyncSafe(b, size);
    else
        PutBe32(b, size);
    b.push_back(0);
    b.push_back(format);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes TextFrameBody(uint8_t encoding, const std::string& bytes)
{
    Bytes b{encoding};
    Append(b, bytes);
    return b;
}

Bytes Tag(int major, const Bytes& frames, uint8_t flags = 0, int64_t declared = -1)
{
    Bytes b;
    Append(b, "ID3");
    b.push_back(static_cast<uint8_t>(major));
    b.push_back(0);
    b.push_back(flags);
    PutSyncSafe(b, declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(frames.size()));
    b.insert(b.end(), frames.begin(), frames.end());
    return b;
}

Bytes V1(const std::string& title, uint8_t commentByte28, uint8_t commentByte29, uint8_t genre)
{
    Bytes b(128, 0);
    std::copy(std::begin("TAG"), std::end("TAG") - 1, b.begin());
    std::copy(title.begin(), title.end(), b.begin() + 3);
    std::copy(std::begin("Artist"), std::end("Artist") - 1, b.begin() + 33);
    std::copy(std::begin("1999"), std::end("1999") - 1, b.begin() + 93);
    std::copy(std::begin("note"), std::end("note") - 1, b.begin() + 97);
    b[97 + 28] = commentByte28;
    b[97 + 29] = commentByte29;
    b[127] = genre;
    return b;
}

// A file of the tag, some bytes standing for audio, and the optional bytes at the end.
std::string FileOf(const Bytes& tag, const Bytes& tail = {})
{
    Bytes bytes = tag;
    bytes.resize(bytes.size() + 300, 0x55);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const std::string path = SxTest::ScratchPath("tag.mp3");
    WaveFiles::WriteFile(path, bytes);
    return path;
}

struct Read {
    bool read = false;
    int64_t dataStart = -1;
    SXInfoList info;
};

void ReadTags(const std::string& path, Read& r)
{
    const SourceRef source = SourceFile::Open(path.c_str());
    ASSERT_TRUE(source);
    r.read = ReadId3Tags(*source, &r.info, r.dataStart);
}

TEST(Id3Write, TheFramesOfANewFile)
{
    // A title "abc": the frame TIT2 of 4 bytes, encoding 0, then the text; then the length placeholder.
    SXInfoList info;
    info.Set(Sap::InfoTitle, "abc");
    File file;
    const std::string path = SxTest::ScratchPath("write.mp3");
    ASSERT_TRUE(file.Create(path.c_str()));
    int64_t lengthFrame = 0;
    const int64_t size = WriteId3Tag(file, &info, lengthFrame);
    const Bytes titleFrame = {'T', 'I', 'T', '2', 0, 0, 0, 4, 0, 0, 0x00, 'a', 'b', 'c'};
    ASSERT_EQ(size, 10 + 14 + 23);
    EXPECT_EQ(lengthFrame, 24);
    // The duration is filled in at the end: 61.2346 s is twelve digits of milliseconds, rounded.
    ASSERT_EQ(file.Seek(lengthFrame, File::Begin), lengthFrame);
    ASSERT_TRUE(WriteId3Length(file, 61.2346));
    file.Close();
    const Bytes bytes = WaveFiles::ReadFile(path);
    ASSERT_EQ(bytes.size(), 47u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), (Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 37}));
    EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 24), titleFrame);
    EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 34), std::string("TLEN\0\0\0\x0d\0\0", 10));
    EXPECT_EQ(std::string(bytes.begin() + 34, bytes.end()), std::string("\0000000000612"
                                                                        "35",
                                                                        13));

    // Only the tool set: no tag at all.
    SXInfoList toolOnly;
    toolOnly.Set(Sap::InfoTool, "Sonatrix");
    File none;
    ASSERT_TRUE(none.Create(SxTest::ScratchPath("none.mp3").c_str()));
    EXPECT_EQ(WriteId3Tag(none, &toolOnly, lengthFrame), 0);
    EXPECT_EQ(lengthFrame, 0);
    EXPECT_EQ(none.Size(), 0);
    // A length beyond twelve digits is not written.
    EXPECT_FALSE(WriteId3Length(none, 1e12));
}

TEST(Id3Write, EveryFieldComesBackInEveryScript)
{
    const char* texts[Sap::InfoFieldCount] = {"专辑",     "Artist", "© 2024",       "一段说明\n第二行",
                                              "2024",     "Rock",   "标题 ☃ 𝄞",     "http://example.org/a",
                                              "Sonatrix", "3/12",   "USRC17607839", "Album Artist"};
    SXInfoList info;
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        info.Set(i, texts[i]);
    File file;
    const std::string path = SxTest::ScratchPath("all.mp3");
    ASSERT_TRUE(file.Create(path.c_str()));
    int64_t lengthFrame = 0;
    const int64_t size = WriteId3Tag(file, &info, lengthFrame);
    ASSERT_GT(size, 0);
    file.Close();
    Bytes bytes = WaveFiles::ReadFile(path);
    bytes.resize(bytes.size() + 200, 0);
    WaveFiles::WriteFile(path, bytes);

    Read r;
    ReadTags(path, r);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.dataStart, size);
    for (int i = 0; i < Sap::InfoFieldCount; ++i) {
        std::string expected = texts[i];
        if (i == Sap::InfoDescription)
            expected = "一段说明 第二行"; // a field is one line
        EXPECT_EQ(Field(r.info, i), expected) << i;
    }
}

TEST(Id3Read, VersionsAndEncodings)
{
    struct Case {
        const char* name;
        Bytes tag;
        int field;
        std::string expected;
    };
    const std::string utf16le = std::string("\xFF\xFE", 2) + std::string("T\0i\0t\0l\0e\0", 10);
    const std::string utf16be = std::string("\xFE\xFF", 2) + std::string("\0T\0i\0t\0l\0e", 10);
    const std::string gbk = "\xB1\xEA\xCC\xE2"; // 标题 in the Windows program's code page
    Case cases[] = {
        {"2.3 ISO 8859-1", Tag(3, Frame("TIT2", TextFrameBody(0, "Caf\xE9"))), Sap::InfoTitle, "Café"},
        {"2.3 GBK", Tag(3, Frame("TIT2", TextFrameBody(0, gbk))), Sap::InfoTitle, "标题"},
        {"2.3 UTF-8 in ISO 8859-1", Tag(3, Frame("TIT2", TextFrameBody(0, "标题"))), Sap::InfoTitle, "标题"},
        {"2.3 UTF-16 little-endian", Tag(3, Frame("TIT2", TextFrameBody(1, utf16le))), Sap::InfoTitle, "Title"},
        {"2.3 UTF-16 big-endian mark", Tag(3, Frame("TIT2", TextFrameBody(1, utf16be))), Sap::InfoTitle, "Title"},
        {"2.4 UTF-16 big-endian", Tag(4, Frame("TIT2", TextFrameBody(2, std::string("\0T\0i", 4)), 4)), Sap::InfoTitle,
         "Ti"},
        {"2.4 UTF-8", Tag(4, Frame("TPE1", TextFrameBody(3, "艺术家"), 4)), Sap::InfoArtist, "艺术家"},
        {"2.4 recording time", Tag(4, Frame("TDRC", TextFrameBody(3, "2001-02-03"), 4)), Sap::InfoDate, "2001-02-03"},
        {"2.2", Tag(2, Bytes{'T', 'T', '2', 0, 0, 4, 0, 'o', 'l', 'd'}), Sap::InfoTitle, "old"},
        {"URL without encoding byte", Tag(3, Frame("WOAR", Bytes{'h', 't', 't', 'p', ':', '/', '/', 'x'})),
         Sap::InfoUrl, "http://x"},
        {"comment skips its description",
         Tag(3, Frame("COMM", TextFrameBody(0, std::string("eng") + std::string("desc\0text", 9)))),
         Sap::InfoDescription, "text"},
        {"comment in UTF-16 joins its description",
         Tag(3, Frame("COMM", TextFrameBody(1, std::string("ENG\xFF\xFE\0\0\xFF\xFEh\0i\0", 13)))),
         Sap::InfoDescription, "hi"},
        {"comment of another language", Tag(3, Frame("COMM", TextFrameBody(0, std::string("deu\0text", 8)))),
         Sap::InfoDescription, ""},
        {"text after a NUL is a second value", Tag(4, Frame("TCON", TextFrameBody(3, std::string("Rock\0Pop", 8)), 4)),
         Sap::InfoGenre, "Rock"},
    };
    for (const Case& c : cases) {
        Read r;
        ReadTags(FileOf(c.tag), r);
        EXPECT_TRUE(r.read) << c.name;
        EXPECT_EQ(r.dataStart, static_cast<int64_t>(c.tag.size())) << c.name;
        EXPECT_EQ(Field(r.info, c.field), c.expected) << c.name;
    }
}

TEST(Id3Read, DamagedTagsKeepWhatWasReadAndTheAudio)
{
    const Bytes title = Frame("TIT2", TextFrameBody(0, "first"));
    struct Case {
        const char* name;
        Bytes tag;
        std::string title;
        std::string artist;
        bool tagCounted; // the data starts behind the tag
    };
    Case cases[] = {
        // A frame that claims more than the tag holds ends the reading; the frame before it stays.
        {"frame past the tag", Tag(3, title + Frame("TPE1", TextFrameBody(0, "second"), 3, 0, 1000)), "first", "",
         true},
        // A comment of fewer than four bytes has no room for its language: it is left out, nothing is read
        // before it.
        {"short comment", Tag(3, Frame("COMM", Bytes{0, 'e'}) + Frame("TPE1", TextFrameBody(0, "after"))), "", "after",
         true},
        // A frame size of zero is padding.
        {"zero-sized frame", Tag(3, title + Frame("TPE1", {}, 3, 0, 0) + Frame("TALB", TextFrameBody(0, "x"))), "first",
         "", true},
        // An unknown encoding stops the reading.
        {"unknown encoding", Tag(3, Frame("TPE1", TextFrameBody(7, "x")) + title), "", "", true},
        // Compressed and encrypted frames are skipped.
        {"compressed frame", Tag(3, Frame("TPE1", TextFrameBody(0, "zz"), 3, 0x80) + title), "first", "", true},
    };
    for (const Case& c : cases) {
        Read r;
        ReadTags(FileOf(c.tag), r);
        EXPECT_EQ(Field(r.info, Sap::InfoTitle), c.title) << c.name;
        EXPECT_EQ(Field(r.info, Sap::InfoArtist), c.artist) << c.name;
        EXPECT_EQ(r.dataStart, c.tagCounted ? static_cast<int64_t>(c.tag.size()) : 0) << c.name;
    }

    // A tag that claims more bytes than the file holds is no tag: the audio is looked for from the start, and the
    // ID3v1 tag at the end is read instead.
    Read r;
    ReadTags(FileOf(Tag(3, title, 0, 5000000), V1("v1 title", 0, 0, 17)), r);
    EXPECT_EQ(r.dataStart, 0);
    EXPECT_EQ(Field(r.info, Sap::InfoTitle), "v1 title");
}

TEST(Id3Read, UnsynchronisedTags)
{
    // Version 2.3 unsynchronises the whole tag: FF 00 stands for FF.
    Bytes frames = Frame("TIT2", TextFrameBody(1, std::string("\xFF\xFE", 2) + std::string("A\0", 2)));
    Bytes unsync;
    for (uint8_t b : frames) {
        unsync.push_back(b);
        if (b == 0xFF)
            unsync.push_back(0x00);
    }
    Read r23;
    ReadTags(FileOf(Tag(3, unsync, 0x80)), r23);
    EXPECT_EQ(Field(r23.info, Sap::InfoTitle), "A");

    // Version 2.4 does it per frame (format flag 0x02), with the frame size counting the stored bytes.
    Bytes payload = TextFrameBody(1, std::string("\xFF\xFE", 2) + std::string("B\0", 2));
    Bytes stored;
    for (uint8_t b : payload) {
        stored.push_back(b);
        if (b == 0xFF)
            stored.push_back(0x00);
    }
    Read r24;
    ReadTags(FileOf(Tag(4, Frame("TIT2", stored, 4, 0x02))), r24);
    EXPECT_EQ(Field(r24.info, Sap::InfoTitle), "B");

    // An extended header is skipped.
    Bytes extended;
    PutBe32(extended, 6);
    extended.resize(extended.size() + 6, 0);
    Read rx;
    ReadTags(FileOf(Tag(3, extended + Frame("TIT2", TextFrameBody(0, "x")), 0x40)), rx);
    EXPECT_EQ(Field(rx.info, Sap::InfoTitle), "x");
}

TEST(Id3Read, Version1AtTheEnd)
{
    // The 1.1 form: comment byte 28 is 0 and byte 29 the track; genre 17 is Rock.
    Read r;
    ReadTags(FileOf({}, V1("A Title", 0, 7, 17)), r);
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.dataStart, 0);
    EXPECT_EQ(Field(r.info, Sap::InfoTitle), "A Title");
    EXPECT_EQ(Field(r.info, Sap::InfoArtist), "Artist");
    EXPECT_EQ(Field(r.info, Sap::InfoDate), "1999");
    EXPECT_EQ(Field(r.info, Sap::InfoDescription), "note");
    EXPECT_EQ(Field(r.info, Sap::InfoTrack), "7");
    EXPECT_EQ(Field(r.info, Sap::InfoGenre), "Rock");

    // Without the 1.1 form there is no track; a genre past the list has no name.
    Read plain;
    ReadTags(FileOf({}, V1("B", 'x', 'y', 200)), plain);
    EXPECT_EQ(Field(plain.info, Sap::InfoTrack), "");
    EXPECT_EQ(Field(plain.info, Sap::InfoGenre), "");
    EXPECT_EQ(Field(plain.info, Sap::InfoDescription).substr(0, 4), "note");

    EXPECT_STREQ(Id3GenreName(0), "Blues");
    EXPECT_STREQ(Id3GenreName(147), "SynthPop");
    EXPECT_EQ(Id3GenreName(148), nullptr);

    // No tag at all.
    Read none;
    ReadTags(FileOf({}), none);
    EXPECT_FALSE(none.read);
    EXPECT_EQ(Field(none.info, Sap::InfoTitle), "");
}

} // namespace
