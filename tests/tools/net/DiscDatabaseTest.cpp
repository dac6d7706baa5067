// The CD database lookup: the requests built from a table of contents and from a reply's entry, the reading of
// status lines, lists and xmcd entries, the title cache file, and the query and read flows against a local server
// that plays the database's replies.
#include "tools/net/DiscDatabase.h"
#include "tools/net/FormCDDB.h"
#include "tools/net/FormHTTP.h"

#include "engine/TextEncoding.h"
#include "engine/Version.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using SxTest::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;
using Lines = std::vector<std::string>;

// Checks the lookup from the inside out: first the functions that build requests and read reply
// lines, then the title cache in scratch folders, then QueryDisc as a whole. A DiscLookup carries
// the disc's id, table of contents, folders, server address and titles through these steps, and
// the tests judge a run by what became of its titles. A flow test scripts the server's replies in
// the order they will be asked for, arms the dialog answers, calls QueryDisc, and then compares
// the raw requests, the recorded message boxes and the cache file. This constant is the fixed head
// of the failure messages, to which the server's status line may be added.
constexpr const char* kNoInformation = "没有找到可用信息。";

// Two audio tracks at MSF 00:02:00 and 03:02:00, the lead-out at 06:02:00.
DiscToc TwoTracks()
{
    // Offsets count frames of 1/75 second: 2 * 75 = 150, 182 * 75 = 13650 and 362 * 75 = 27150.
    // The flag beside an offset marks a data track.
    return DiscToc{{{150, false}, {13650, false}}, 27150};
}

// Binary mode keeps the CR LF pairs that the cache tests compare. A missing file reads as an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The reply gives no Content-Length, so under HTTP/1.0 the body ends where the connection closes.
std::string HttpOk(const std::string& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

TEST(DiscDatabase, TheQueryLineOfAKnownTable)
{
    // Taken from the program so that the expected request follows a change of version.
    const std::string v = ProgramVersionText();
    EXPECT_EQ(QueryOffsetsText(TwoTracks()), "150+13650+362");
    // The parts after the command are the id in lower-case hex, the number of tracks, their
    // offsets in frames, and the lead-out in seconds.
    EXPECT_EQ(DatabaseQueryRequest(0x0a016902, TwoTracks(), v),
              "?cmd=cddb+query+0a016902+2+150+13650+362&hello=anonymous+localhost+Sonatrix+" + v + "&proto=5");
    // A last data track is sent at its place in the table and the lead-out's whole seconds are truncated.
    const DiscToc mixed{{{150, false}, {20000, false}, {40000, true}}, 60074};
    // The lead-out at 60074 is 74 frames past 800 seconds (800 * 75 = 60000); rounding up would
    // send 801. The data track counts as one of the 3.
    EXPECT_EQ(DatabaseQueryRequest(0xffffffff, mixed, "2.17"),
              "?cmd=cddb+query+ffffffff+3+150+20000+40000+800&hello=anonymous+localhost+Sonatrix+2.17&proto=5");
    // The displayed id, which also names the cache file, is in upper case, unlike the id in the
    // query.
    EXPECT_EQ(DiscIdText(0x0a016902), "0A016902");
}

// A category must be one or more lower-case letters and an id exactly eight hex digits in either
// case. Otherwise the request is empty, and text from a reply cannot add a parameter or a line to
// it.
TEST(DiscDatabase, OnlyTheProtocolsFormsGoIntoAReadRequest)
{
    struct Case {
        const char* category;
        const char* id;
        bool sent;
    };
    // "b20a5c0\r" and "b20a5c0g" have the right length of eight, so they show that the characters
    // are checked as well as the count.
    const Case cases[] = {
        {"rock", "b20a5c0d", true},     {"newage", "0000ABCD", true}, {"Rock", "b20a5c0d", false},
        {"rock", "b20a5c0", false},     {"rock", "b20a5c0dd", false}, {"rock", "b20a5c0\r", false},
        {"rock", "b20a5c0g", false},    {"", "b20a5c0d", false},      {"ro ck", "b20a5c0d", false},
        {"rock&x=", "b20a5c0d", false},
    };
    for (const Case& c : cases) {
        const std::string request = DatabaseReadRequest(c.category, c.id, "2.17");
        EXPECT_EQ(!request.empty(), c.sent) << c.category << " " << c.id;
        if (c.sent) {
            // An accepted id is sent as it was given: "0000ABCD" keeps its capitals.
            EXPECT_EQ(request, std::string("?cmd=cddb+read+") + c.category + "+" + c.id +
                                   "&hello=anonymous+localhost+Sonatrix+2.17&proto=5");
        }
    }
}

TEST(DiscDatabase, WordsListsAndStatusLines)
{
    size_t next = 0;
    EXPECT_EQ(NextWord("rock 1234 A / B", 0, ' ', next), "rock");
    // The word ends at 4 and next points behind the separator, ready to be passed as the following
    // start.
    EXPECT_EQ(next, 5u);
    EXPECT_EQ(NextWord("rock 1234 A / B", 5, ' ', next), "1234");
    EXPECT_EQ(NextWord("rock", 0, ' ', next), "rock");
    // Without a separator next is still the word's end plus one, here beyond the 4 characters. A
    // start past the end must therefore be allowed, and it gives an empty word.
    EXPECT_EQ(next, 5u);
    EXPECT_EQ(NextWord("rock", 9, ' ', next), "");

    const Lines list = {
        "211 close matches found",    "rock 11111111 A / One", "jazz 22222222 B / Two", "misc 33333333 C / Three", ".",
        "rock 44444444 after the end"};
    EXPECT_TRUE(IsListReply(list));
    // The status line and everything from the dot on are left out; the entries between them keep
    // their order.
    EXPECT_EQ(ListedEntries(list), (Lines{list[1], list[2], list[3]}));
    EXPECT_EQ(EntryCaption(list[2]), "[jazz] B / Two");
    // An entry without a title still gets a caption, with nothing behind the space.
    EXPECT_EQ(EntryCaption("rock"), "[rock] ");
    EXPECT_TRUE(ListedEntries({"211 found"}).empty());
    EXPECT_TRUE(ListedEntries({"211 found", "."}).empty());
    // If the closing dot is missing, the entries run to the last line received.
    EXPECT_EQ(ListedEntries({"210 found", "rock 11111111 X"}), (Lines{"rock 11111111 X"}));
    // The status code and its space are removed, which leaves the same "category id title" form as
    // a list entry.
    EXPECT_EQ(ExactEntry({"200 rock 11111111 A / One"}), "rock 11111111 A / One");
    EXPECT_EQ(ExactEntry({"200"}), "");

    struct Case {
        Lines lines;
        bool usable;
        bool information;
        const char* failure;
    };
    // A 200 or 210 reply can be used. Of the others, 202 counts as information and the rest as
    // errors. A first line starting with digits is quoted, even one as short as "20", while other
    // text such as "<html>" is not.
    const Case cases[] = {
        {{"200 rock 1 x"}, true, false, nullptr},
        {{"210 rock 1 entry follows", "DTITLE=x"}, true, false, nullptr},
        {{"202 No match for disc ID 0a016902."}, false, true, "\n202 No match for disc ID 0a016902."},
        {{"403 Database entry is corrupt"}, false, false, "\n403 Database entry is corrupt"},
        {{"20"}, false, false, "\n20"},
        {{"<html>"}, false, false, ""},
        {{}, false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUsableDatabaseReply(c.lines), c.usable) << (c.lines.empty() ? "" : c.lines[0]);
        if (c.usable)
            continue;
        // Starts as true so that the error cases pass only if the function really writes false.
        bool information = true;
        const std::string text = DatabaseFailureText(c.lines, information);
        EXPECT_EQ(text, std::string(kNoInformation) + c.failure);
        EXPECT_EQ(information, c.information) << text;
    }
    // A long status line is cut, never inside a character.
    std::string accents;
    // 300 characters of two bytes each make 600 bytes, well over the 200 the message may quote.
    for (int i = 0; i < 300; ++i)
        accents += "\xc3\xa9";
    bool information = false;
    const std::string text = DatabaseFailureText({"401 " + accents}, information);
    EXPECT_TRUE(IsUtf8(text));
    // The parts are the fixed text, one line break and at most 200 bytes of the status line.
    EXPECT_LE(text.size(), std::string(kNoInformation).size() + 1 + 200);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind(std::string(kNoInformation) + "\n401 \xc3\xa9", 0), 0u);
}

TEST(DiscDatabase, XmcdValuesAreJoinedAndTakenAsUtf8)
{
    const Lines entry = {"DTITLE=line zero is the status",
                         "# xmcd",
                         "DTITLE=Artist / Al",
                         "DTITLE=bum",
                         "DYEAR=1999",
                         "TTITLE0=Caf\xe9 Latin-1",
                         "TTITLE1=Valid \xc3\xa9 and cut \xc3",
                         "TTITLE10=not track one",
                         "TTITLE2=Tab\tand\x01"
                         "control",
                         "TTITLE2=: joined/..\\x",
                         "TTITLE3=past the table's tracks",
                         ".",
                         "DGENRE=after the end"};
    EXPECT_EQ(GetXmcdValue(entry, "DTITLE"), "Artist / Album");
    // The value is returned as raw bytes; the change to UTF-8 happens in ApplyDiscTitles.
    EXPECT_EQ(GetXmcdValue(entry, "TTITLE1"), "Valid \xc3\xa9 and cut \xc3");
    EXPECT_EQ(GetXmcdValue(entry, "DGENRE"), "");

    DiscLookup lookup;
    // Three tracks, so TTITLE3, which would be a fourth, has nowhere to go.
    lookup.Toc = DiscToc{{{150, false}, {1000, false}, {2000, false}}, 3000};
    lookup.Titles = DiscTitles{"old album", "old year", "old genre", {"a", "b", "c"}};
    // Set beforehand so that the reset made by applying the titles can be seen.
    lookup.TitlesChanged = true;
    int refreshed = 0;
    lookup.OnTitlesApplied = [&] { ++refreshed; };
    ApplyDiscTitles(lookup, entry);
    EXPECT_EQ(lookup.Titles.Album, "Artist / Album");
    EXPECT_EQ(lookup.Titles.Year, "1999");
    EXPECT_EQ(lookup.Titles.Genre, "old genre"); // a key the entry does not hold changes nothing
    // The encoding is decided for a whole value. The second title ends in a cut sequence and is
    // not valid UTF-8, so its good é is also read as Latin-1 and becomes "Ã©". The tab and the
    // control character each become a space.
    EXPECT_EQ(lookup.Titles.Tracks, (Lines{"Café Latin-1", "Valid Ã© and cut Ã", "Tab and control: joined/..\\x"}));
    EXPECT_FALSE(lookup.TitlesChanged);
    EXPECT_EQ(refreshed, 1);
}

// Gives a test its own user and common folders. Only the user folder is created, so a test that
// needs a shared file has to make that folder itself.
class TitleCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        lookup.DiscId = 0x0a016902;
        lookup.Toc = TwoTracks();
        lookup.UserFolder = SxTest::ScratchPath("user");
        lookup.CommonFolder = SxTest::ScratchPath("common");
        std::filesystem::create_directories(lookup.UserFolder);
    }
    // Spells the path out instead of calling TitleCachePath, so the tests check the file name
    // independently: the id in eight upper-case hex digits.
    std::string UserFile() const { return lookup.UserFolder + "/SonatrixCDDB/0A016902"; }

    DiscLookup lookup;
};

TEST_F(TitleCacheTest, TheFilesBytes)
{
    // The second title tries to start a line of its own. CR and LF each become a space, hence the
    // two spaces in the expected file and no TTITLE9 line.
    lookup.Titles = DiscTitles{"Artist / Album", "1999", "Rock", {"One: the ../../start", "Two\r\nTTITLE9=x"}};
    ASSERT_TRUE(SaveCachedTitles(lookup));
    EXPECT_EQ(ReadFile(UserFile()), "DDISCID=0A016902\r\n"
                                    "DTITLE=Artist / Album\r\n"
                                    "DYEAR=1999\r\n"
                                    "DGENRE=Rock\r\n"
                                    "TTITLE0=One: the ../../start\r\n"
                                    "TTITLE1=Two  TTITLE9=x\r\n");
    // Only the cache file is in the folder: no temporary file stays, and the titles named no other file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lookup.UserFolder + "/SonatrixCDDB"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(std::filesystem::exists(lookup.CommonFolder));

    // The copy keeps the id and the folders but gets other titles, so what is compared afterwards
    // can only come from the file.
    DiscLookup again = lookup;
    again.Titles = DiscTitles{"", "", "", {"x", "y"}};
    ASSERT_TRUE(LoadCachedTitles(again));
    EXPECT_EQ(again.Titles.Album, "Artist / Album");
    EXPECT_EQ(again.Titles.Tracks, (Lines{"One: the ../../start", "Two  TTITLE9=x"}));
}

TEST_F(TitleCacheTest, WhatLoadingFinds)
{
    lookup.Titles = DiscTitles{"mine", "", "", {"a", "b"}};
    // Nothing anywhere.
    EXPECT_FALSE(LoadCachedTitles(lookup));
    // The shared folder's file when the user has none.
    std::filesystem::create_directories(lookup.CommonFolder + "/SonatrixCDDB");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(lookup.CommonFolder + "/SonatrixCDDB/0A016902") << "DDISCID=0A016902\r\nDTITLE=shared\r\n";
    EXPECT_TRUE(LoadCachedTitles(lookup));
    EXPECT_EQ(lookup.Titles.Album, "shared");
    // The user's file comes first; one holding only its id counts as found and changes nothing.
    std::filesystem::create_directories(lookup.UserFolder + "/SonatrixCDDB");
    std::ofstream(UserFile()) << "DDISCID=0A016902\r\n";
    // Put back to "mine" so that falling through to the shared file, which still says "shared",
    // would be noticed.
    lookup.Titles.Album = "mine";
    EXPECT_TRUE(LoadCachedTitles(lookup));
    EXPECT_EQ(lookup.Titles.Album, "mine");
    EXPECT_EQ(lookup.Titles.Tracks, (Lines{"a", "b"}));
    // A file far too large for a cache counts as found and applies nothing.
    std::ofstream(UserFile()) << std::string(2 << 20, 'x');
    // The file holds 2 << 20 = 2097152 bytes. It still hides the shared file, since the album
    // stays "mine".
    EXPECT_TRUE(LoadCachedTitles(lookup));
    EXPECT_EQ(lookup.Titles.Album, "mine");
}

TEST_F(TitleCacheTest, TheUsersOwnDataFolder)
{
    const std::string data = SxTest::ScratchPath("xdg-data");
    // The environment belongs to the whole process, so the variable is removed right after the
    // call, before a failing check could leave the test with it set.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    SetTitleCacheFolders(lookup);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(lookup.UserFolder, data);
    EXPECT_NE(lookup.CommonFolder, QDir::tempPath().toStdString());
    // The folder is made when missing.
    ASSERT_TRUE(SaveCachedTitles(lookup));
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/SonatrixCDDB/0A016902"));
}

TEST_F(TitleCacheTest, NoUserFolderNoCache)
{
    lookup.UserFolder.clear();
    // An empty path means that there is nowhere to keep the cache, and saving reports false for
    // it.
    EXPECT_EQ(TitleCachePath(lookup, false, true), "");
    EXPECT_FALSE(SaveCachedTitles(lookup));
    // A data folder that is a file cannot hold the cache folder.
    lookup.UserFolder = SxTest::ScratchPath("plain-file");
    // With a plain file in the folder's place the cache folder cannot be created; saving must
    // return false here and not throw.
    std::ofstream(lookup.UserFolder) << "x";
    EXPECT_FALSE(SaveCachedTitles(lookup));
}

// Answers modal windows of class Form as they show until `answer` says it is done (false: not this time).
template <class Form> void PollModal(std::function<bool(Form&)> answer)
{
    // The answer is moved into the polled function because polling goes on after PollModal has
    // returned, while QueryDisc is running.
    SxTest::PollUntil(
        [answer = std::move(answer)] {
            // The cast gives null while a window of another class is in front, so that window is
            // left alone. A form whose ModalResult is already set is closing and must not be
            // answered again.
            auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
            return form && form->isVisible() && form->ModalResult() == mrNone && answer(*form);
        },
        5);
}

// The query and read flows against the local server, with the message boxes recorded.
class LookupFlowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test gets as far as using a
        // server that cannot start.
        if (!SxTest::HaveTool("python3"))
            GTEST_SKIP() << "python3 is missing";
        lookup.DiscId = 0x0a016902;
        lookup.Toc = TwoTracks();
        lookup.Titles = DiscTitles{"album", "", "", {"曲目 01", "曲目 02"}};
        lookup.UserFolder = SxTest::ScratchPath("data");
    }
    // The limits are static and outlive a test, so the defaults are put back after each one.
    void TearDown() override { THTTPForm::SetLimits(HttpLimits()); }

    void Serve(const std::vector<Reply>& replies)
    {
        server = std::make_unique<ScriptedHttpServer>(replies);
        ASSERT_TRUE(server->Running());
        // The address is known only once the server runs, so the URL is set here and Serve has to
        // come before QueryDisc.
        lookup.Url = "http://" + server->Address() + "/~cddb/cddb.cgi";
    }
    // The whole request including its blank line, so an extra or changed header would fail the
    // comparison. It needs the server that Serve creates.
    std::string RequestLine(const std::string& request) const
    {
        return "GET /~cddb/cddb.cgi" + request + " HTTP/1.0\r\nHost: " + server->Address() + "\r\n\r\n";
    }
    std::string Read(const char* category, const char* id) const
    {
        return RequestLine(DatabaseReadRequest(category, id, ProgramVersionText()));
    }

    // A complete entry in which only the album title varies, which tells a test which reply was
    // applied. TTITLE1 is split after "Second, " so that joining must keep the space at the end of
    // the line.
    static std::string Entry(const char* title)
    {
        return HttpOk(std::string("210 rock 0a016902 CD database entry follows (until terminating `.')\r\n"
                                  "# xmcd\r\nDISCID=0a016902\r\nDTITLE=") +
                      title +
                      "\r\nDYEAR=1999\r\nDGENRE=Rock\r\nTTITLE0=First\r\nTTITLE1=Second, \r\n"
                      "TTITLE1=continued\r\n.\r\n");
    }

    DiscLookup lookup;
    std::unique_ptr<ScriptedHttpServer> server;
    ScriptedMessageSink messages;
};

TEST_F(LookupFlowTest, AnExactMatchIsReadAppliedAndCached)
{
    // The first reply answers the query and the second the read that follows from it.
    Serve({{{HttpOk("200 rock 0a016902 Artist / Album\r\n")}}, {{Entry("Artist / Album")}}});
    QueryDisc(nullptr, lookup);
    const Lines requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], RequestLine("?cmd=cddb+query+0a016902+2+150+13650+362&hello=anonymous+localhost+Sonatrix+" +
                                       ProgramVersionText() + "&proto=5"));
    // The category and id of the read come from the 200 line of the first reply.
    EXPECT_EQ(requests[1], Read("rock", "0a016902"));
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_EQ(lookup.Titles.Album, "Artist / Album");
    EXPECT_EQ(lookup.Titles.Tracks, (Lines{"First", "Second, continued"}));
    // The joined title is cached on a single line, and the file is named after the disc's id.
    EXPECT_EQ(ReadFile(lookup.UserFolder + "/SonatrixCDDB/0A016902"),
              "DDISCID=0A016902\r\nDTITLE=Artist / Album\r\nDYEAR=1999\r\nDGENRE=Rock\r\n"
              "TTITLE0=First\r\nTTITLE1=Second, continued\r\n");
}

TEST_F(LookupFlowTest, ListsOfMatches)
{
    const std::string three = HttpOk("211 close matches found\r\nrock 11111111 A / One\r\njazz 22222222 B / Two\r\n"
                                     "misc 33333333 C / Three\r\n.\r\n");
    // Replies for three lookups: query and read, query and read, then a query alone, since the
    // last choice is cancelled.
    Serve({{{three}},
           {{Entry("Chosen")}},
           {{HttpOk("210 exact matches found\r\nfolk 44444444 D / Four\r\n.\r\n")}},
           {{Entry("Single")}},
           {{three}}});
    // Three entries are offered; the user takes the second.
    Lines offered;
    SxTest::AnswerModal<TCDSelectForm>([&](TCDSelectForm& form) {
        for (int i = 0; i < form.List->count(); ++i)
            offered.push_back(form.List->item(i)->text().toStdString());
        // The first entry is preselected, so row 1 is a real choice and not the default.
        EXPECT_EQ(form.List->currentRow(), 0);
        form.List->setCurrentRow(1);
        form.ButtonOk->Click();
    });
    QueryDisc(nullptr, lookup);
    EXPECT_EQ(offered, (Lines{"[rock] A / One", "[jazz] B / Two", "[misc] C / Three"}));
    EXPECT_EQ(lookup.Titles.Album, "Chosen");
    // A single entry before the dot is taken without asking.
    QueryDisc(nullptr, lookup);
    EXPECT_EQ(lookup.Titles.Album, "Single");
    // Cancelling the choice reads nothing.
    SxTest::AnswerModal<TCDSelectForm>([](TCDSelectForm& form) { form.ButtonCancel->Click(); });
    QueryDisc(nullptr, lookup);
    const Lines requests = server->Requests();
    ASSERT_EQ(requests.size(), 5u);
    // Odd positions are the reads: request 1 belongs to the chosen jazz entry and request 3 to the
    // only folk entry.
    EXPECT_EQ(requests[1], Read("jazz", "22222222"));
    EXPECT_EQ(requests[3], Read("folk", "44444444"));
    // The cancelled choice leaves the titles of the lookup before it, and no message box appears.
    EXPECT_EQ(lookup.Titles.Album, "Single");
    EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(LookupFlowTest, RepliesWithoutAUsableEntry)
{
    struct Case {
        const char* name;
        std::string body;
        TMsgDlgType type;
        const char* text;
    };
    // A usable status is not enough: the entry must also give a category and id that can be sent.
    // The CR in "0a01\r6902" ends the line, which leaves an id of four digits, and "r&ck" is not
    // made of letters. Both are reported as errors with the status line quoted.
    const Case cases[] = {
        {"no match", "202 No match for disc ID 0a016902.\r\n", mtInformation, "\n202 No match for disc ID 0a016902."},
        {"one-line 211", "211 close matches found\r\n", mtError, "\n211 close matches found"},
        {"211 of only the dot", "211 close matches found\r\n.\r\n", mtError, "\n211 close matches found"},
        {"an id holding CR", "200 rock 0a01\r6902 Title\r\n", mtError, "\n200 rock 0a01"},
        {"a category not of letters", "200 r&ck 0a016902 Title\r\n", mtError, "\n200 r&ck 0a016902 Title"},
        {"an error status", "500 Command syntax error\r\n", mtError, "\n500 Command syntax error"},
        {"no status", "\r\n", mtError, ""},
    };
    std::vector<Reply> replies;
    // One reply per case, in order, so an unwanted read would use up the next case's reply.
    for (const Case& c : cases)
        replies.push_back({{HttpOk(c.body)}});
    Serve(replies);
    for (const Case& c : cases) {
        // Emptied for each case so that exactly one box per query can be checked.
        messages.Shown.clear();
        QueryDisc(nullptr, lookup);
        ASSERT_EQ(messages.Shown.size(), 1u) << c.name;
        EXPECT_EQ(messages.Shown[0].Type, c.type) << c.name;
        EXPECT_EQ(messages.Shown[0].Text, std::string(kNoInformation) + c.text) << c.name;
    }
    // Only the queries went out, and the titles stayed.
    EXPECT_EQ(server->Requests().size(), std::size(cases));
    EXPECT_EQ(lookup.Titles.Album, "album");
    EXPECT_FALSE(std::filesystem::exists(lookup.UserFolder + "/SonatrixCDDB"));
}

TEST_F(LookupFlowTest, AFailedTransferLeavesTheStatusUntilTheUserCloses)
{
    // A 5 MB entry is refused at the reply's cap; the window says so and the user closes it: no box follows.
    Serve({{{HttpOk("200 rock 0a016902 Big\r\n")}},
           {{"HTTP/1.0 200 OK\r\n\r\n210 rock 0a016902 follows\r\n"}, 0.01, false, 5u << 20}});
    QString seen;
    // Returning false keeps the poll going until the window shows its failure text; closing it
    // earlier would be a cancel during the transfer.
    PollModal<THTTPForm>([&](THTTPForm& form) {
        if (form.Status->text() != QString::fromUtf8(kNoInformation))
            return false;
        seen = form.windowTitle();
        form.ButtonCancel->Click();
        return true;
    });
    QueryDisc(nullptr, lookup);
    // This title belongs to the read step, so the query before it had succeeded.
    EXPECT_EQ(seen, QStringLiteral("正在读取唱盘信息..."));
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_EQ(lookup.Titles.Album, "album");
}

TEST_F(LookupFlowTest, NoServerGivesTheConnectionMessage)
{
    // Port 1 of the local machine, where normally nothing listens, so the connection is refused at
    // once and no outside network is needed.
    lookup.Url = "http://127.0.0.1:1/~cddb/cddb.cgi";
    QueryDisc(nullptr, lookup);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Type, mtError);
    // Only the beginning is compared, so the message may go on with further text.
    EXPECT_EQ(messages.Shown[0].Text.rfind("无法连接到网络上的 CD 数据库服务器。", 0), 0u);
}

TEST_F(LookupFlowTest, ATypedIdIsReadWithoutAQuery)
{
    Serve({{{Entry("Typed")}}});
    // Asks for a category and id at the start of QueryDisc, and the query step is left out.
    lookup.PromptID = true;
    int shown = 0;
    std::string firstId;
    // The first answer is no hexadecimal number; the second comes once the message about it was shown.
    PollModal<TCDIDForm>([&](TCDIDForm& form) {
        // The counter makes this a small state machine. The first visit types a bad id, the second
        // waits for the message about it and types a good one, and the poll ends when shown
        // reaches 2.
        if (shown == 0) {
            firstId = form.ID->text().toStdString();
            EXPECT_EQ(form.Category->currentText(), QStringLiteral("rock"));
            EXPECT_EQ(form.ID->maxLength(), 8);
            form.ID->setText(QStringLiteral("xyz"));
        } else if (messages.Shown.size() == 1) {
            // Spaces and capitals are typed on purpose: the read must go out with the id as
            // "00001a2b" and the category as "jazz".
            form.ID->setText(QStringLiteral(" 1A2b "));
            form.Category->setCurrentText(QStringLiteral("Jazz "));
        } else {
            return false;
        }
        ++shown;
        form.ButtonOk->Click();
        return shown == 2;
    });
    QueryDisc(nullptr, lookup);
    // The dialog first offers the id of the disc itself, in the upper-case form.
    EXPECT_EQ(firstId, "0A016902");
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "请输入一个有效的十六进制数值。");
    const Lines requests = server->Requests();
    // The typed id goes straight to a read: one request, and no query before it.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], Read("jazz", "00001a2b"));
    EXPECT_EQ(lookup.Titles.Album, "Typed");
    // Cancel ends the query.
    SxTest::AnswerModal<TCDIDForm>([](TCDIDForm& form) { form.ButtonCancel->Click(); });
    QueryDisc(nullptr, lookup);
    // Cancelling sends nothing, so the count stays at the one read from before.
    EXPECT_EQ(server->Requests().size(), 1u);
}

} // namespace
