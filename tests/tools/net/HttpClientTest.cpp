// The HTTP/1.0 client: the request's bytes as a local server receives them, directly and through a proxy, and the
// outcome of scripted replies: whole, in small pieces, refused, cut short, too large or stalled.
#include "tools/net/FormHTTP.h"
#include "tools/net/HttpExchange.h"

#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/ToolOracle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using SxTest::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;

// Serves the unshown window's events until it has ended (or the bound has passed).
TModalResult RunUnshown(THTTPForm& form, int boundMs = 20000)
{
    // One round of event handling is limited to about 50 ms so that the clock is read again
    // between rounds. If the bound passes first, mrNone comes back, which equals neither mrOk nor
    // mrCancel, so the caller's check fails instead of the test hanging.
    QElapsedTimer clock;
    clock.start();
    while (form.ModalResult() == mrNone && clock.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return form.ModalResult();
}

// Pieces of at most `size` bytes.
std::vector<std::string> Pieces(const std::string& text, size_t size)
{
    // The last piece may be shorter: "hello" by 2 gives "he", "ll", "o". Empty text gives no
    // pieces, and `size` must be above zero because the loop advances by it.
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += size)
        pieces.push_back(text.substr(at, size));
    return pieces;
}

// Shared by the tests that go through a form and sockets. A skip in SetUp keeps the test body from
// running, while TearDown still runs.
class HttpServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("python3"))
            GTEST_SKIP() << "python3 is missing";
    }
    // The limits belong to the class, not to one form, so a test that shortens them would change
    // every later test in the process without this reset.
    void TearDown() override { THTTPForm::SetLimits(HttpLimits()); }

    // `path` must bring its own leading slash, since nothing is put between it and the address.
    std::string Url(const ScriptedHttpServer& server, const std::string& path) const
    {
        return "http://" + server.Address() + path;
    }
};

TEST(HttpTarget, DirectAndProxyRequests)
{
    // `host` and `port` are where the connection goes, which is the proxy when there is one, not
    // the server named in the URL.
    struct Case {
        const char* url;
        const char* proxy;
        const char* host;
        int port;
        const char* request;
    };
    const Case cases[] = {
        {"http://cddb.example.org/~cddb/cddb.cgi?cmd=cddb+query&proto=5", "", "cddb.example.org", 80,
         "GET /~cddb/cddb.cgi?cmd=cddb+query&proto=5 HTTP/1.0\r\nHost: cddb.example.org\r\n\r\n"},
        {"HTTP://Example.org:8000/v.php", "", "Example.org", 8000,
         "GET /v.php HTTP/1.0\r\nHost: Example.org:8000\r\n\r\n"},
        {"example.org/a", "", "example.org", 80, "GET /a HTTP/1.0\r\nHost: example.org\r\n\r\n"},
        {"http://example.org", "", "example.org", 80, "GET  HTTP/1.0\r\nHost: example.org\r\n\r\n"},
        {"http://cddb.example.org/cgi?x=1", "proxy.example:8080", "proxy.example", 8080,
         "GET http://cddb.example.org/cgi?x=1 HTTP/1.0\r\n\r\n"},
        {"cddb.example.org/cgi", "Http://proxy.example", "proxy.example", 80,
         "GET http://cddb.example.org/cgi HTTP/1.0\r\n\r\n"},
        {"http://[::1]:81/x", "", "::1", 81, "GET /x HTTP/1.0\r\nHost: [::1]:81\r\n\r\n"},
    };
    for (const Case& c : cases) {
        const HttpTarget target = MakeHttpTarget(c.url, c.proxy);
        ASSERT_TRUE(target.Valid) << c.url;
        EXPECT_EQ(target.Host, c.host) << c.url;
        EXPECT_EQ(target.Port, c.port) << c.url;
        EXPECT_EQ(HttpRequestText(target), c.request) << c.url;
    }
}

TEST(HttpTarget, AddressesThisClientCannotUseAreRefused)
{
    // Besides foreign schemes these cover ports outside 1 to 65535 or with a letter in them, an
    // empty host, and a blank or line break in the path. The last one would otherwise end the
    // request line early and put a header line of its own into the request.
    const char* const urls[] = {"https://example.org/x",    "ftp://example.org/x",
                                "http://example.org:0/x",   "http://example.org:99999/x",
                                "http://example.org:80a/x", "http:///x",
                                "http://example.org/a b",   "http://example.org/a\r\nX-Evil: 1"};
    for (const char* url : urls)
        EXPECT_FALSE(MakeHttpTarget(url, "").Valid) << url;
    // The URL is good in both of these, so it is the proxy's port or scheme alone that makes the
    // target invalid.
    EXPECT_FALSE(MakeHttpTarget("http://example.org/x", "proxy:notaport").Valid);
    EXPECT_FALSE(MakeHttpTarget("http://example.org/x", "socks://proxy:1080").Valid);
}

TEST(HttpReply, WholeRepliesOnly)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool whole;
        const char* body;
    };
    // Twice the cap of 1000 bytes that the readers below are given.
    const std::string big(2000, 'x');
    // Without a length the close marks the end of the body, so whatever came counts as whole. With
    // one, the body is exactly that many bytes: "abcdef" with length 2 gives "ab", and 3 bytes of
    // a promised 10 are a failure. The garbage row passes its size explicitly because the text
    // begins with a zero byte, which would otherwise end it at once.
    const Case cases[] = {
        {"length", {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, true, "hello"},
        {"no length", {"HTTP/1.1 200 OK\r\nServer: t\r\n\r\nline\r\n"}, true, "line\r\n"},
        {"lower-case name", {"http/1.1 200 OK\r\ncontent-length: 2\r\n\r\nab"}, true, "ab"},
        {"bytes past the length", {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabcdef"}, true, "ab"},
        {"empty body with length 0", {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, true, ""},
        {"three-byte pieces", Pieces("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", 3), true, "body"},
        {"404", {"HTTP/1.0 404 Not Found\r\n\r\nnope"}, false, ""},
        {"301", {"HTTP/1.1 301 Moved\r\nLocation: x\r\n\r\n"}, false, ""},
        {"nothing", {}, false, ""},
        {"status line only", {"HTTP/1.0 200 OK\r\n"}, false, ""},
        {"short status", {"HTTP/1.0 20"}, false, ""},
        {"short body", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, false, ""},
        {"length not a number", {"HTTP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\nabc"}, false, ""},
        {"length past the cap", {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n"}, false, ""},
        {"body past the cap", {"HTTP/1.0 200 OK\r\n\r\n", big}, false, ""},
        {"garbage", {std::string("\x00\xff\r\n\r\n\x01 garbage", 14)}, false, ""},
    };
    for (const Case& c : cases) {
        HttpReplyReader reader(1000);
        reader.Start();
        // What Feed returns is ignored here, so pieces may follow a refusal; the verdict must hold
        // all the same.
        for (const std::string& piece : c.pieces)
            reader.Feed(piece);
        // Close has to come before Failed is asked: a missing header end or a short body only
        // becomes an error once no more bytes can come.
        EXPECT_EQ(reader.Close(), c.whole) << c.name;
        EXPECT_EQ(reader.Failed(), !c.whole) << c.name;
        // The body is compared for whole replies only, so the empty `body` of the failing rows is
        // not checked.
        if (c.whole) {
            EXPECT_EQ(reader.Body(), c.body) << c.name;
        }
    }
}

TEST(HttpReply, AHeaderThatNeverEndsIsRefusedAtItsCap)
{
    HttpReplyReader reader;
    reader.Start();
    EXPECT_TRUE(reader.Feed("HTTP/1.0 200 OK\r\n"));
    // Each line is 10 + 100 + 2 = 112 bytes, so 2000 of them make 224,000 bytes. The test passes
    // only if the header's cap lies below that, and the loop stops at the first refusal.
    const std::string line = "X-Filler: " + std::string(100, 'y') + "\r\n";
    bool alive = true;
    for (int i = 0; i < 2000 && alive; ++i)
        alive = reader.Feed(line);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(reader.Body().empty());
}

TEST(HttpReply, ProgressIsAShareWithALengthAndAByteCountWithout)
{
    // 4 of 8 bytes are in, hence "50%". Without a length there is no whole to take a share of, so
    // the 7 body bytes are shown as a count and ContentLength reads 0.
    HttpReplyReader withLength;
    withLength.Start();
    withLength.Feed("HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nabcd");
    EXPECT_EQ(withLength.ProgressText(), "50%");
    EXPECT_EQ(withLength.ContentLength(), 8u);
    HttpReplyReader without;
    without.Start();
    without.Feed("HTTP/1.0 200 OK\r\n\r\nabcdefg");
    EXPECT_EQ(without.ProgressText(), "7");
    EXPECT_EQ(without.ContentLength(), 0u);
}

TEST(HttpReply, LinesSplitAtEveryLineEnd)
{
    // "\r\n" counts as one line end, not two, while a lone "\n" or "\r" counts as well. An empty
    // line in the middle is kept, but a line end at the very end adds no empty line after it.
    EXPECT_EQ(SplitReplyLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitReplyLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitReplyLines("").empty());
}

TEST(HttpReply, VersionsCompareAsNumbers)
{
    struct Case {
        const char* offered;
        const char* program;
        bool newer;
    };
    // 10.00 is newer than 9.87 although it sorts first as text. Blanks and a trailing "\r" around
    // the offered version are ignored. A text without digits on both sides of the dot, or with a
    // number as large as 99999999999, is never newer, so a garbled reply announces no update.
    const Case cases[] = {
        {"9.99", "2.17", true},           {"10.00", "9.87", true},  {"2.17", "2.17", false},
        {"2.17\r", "2.17", false},        {" 2.18 ", "2.17", true}, {"2.16", "2.17", false},
        {"3.00", "2.99", true},           {"1.99", "10.00", false}, {"", "2.17", false},
        {"newest", "2.17", false},        {"9", "2.17", false},     {"9.x", "2.17", false},
        {"99999999999.0", "2.17", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.offered, c.program), c.newer) << c.offered << " vs " << c.program;
}

TEST(HttpReply, ReplyTextsBecomeUtf8WithoutControls)
{
    struct Case {
        std::string raw;
        const char* text;
    };
    // A byte such as 0xE9 that forms no valid UTF-8 here is read as a single-byte character. The
    // control-character literal is split after \x01 because the "c" behind it would be taken as
    // another hex digit.
    const Case cases[] = {
        {"Caf\xc3\xa9", "Café"}, // UTF-8 stays
        {"Caf\xe9", "Café"},     // Latin-1
        {"Don\x92t", "Don’t"},   // Windows-1252's quote
        {"a\tb\x01"
         "c\x7f",
         "a b c "},                          // control characters become blanks
        {"\xc2\x85x", " x"},                 // so does a C1 control in UTF-8
        {"\xc3", "Ã"},                       // a cut UTF-8 sequence is Latin-1
        {"AC/DC: ../x\\y", "AC/DC: ../x\\y"} // separators are text here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyText(c.raw), c.text) << c.raw;
}

TEST_F(HttpServerTest, TheRequestBytesDirectAndThroughTheProxy)
{
    // One scripted reply is enough for both connections below.
    const Reply ok{{"HTTP/1.0 200 OK\r\n\r\nfine\r\n"}};
    ScriptedHttpServer server({ok});
    ASSERT_TRUE(server.Running());
    {
        THTTPForm form(nullptr, Url(server, "/~cddb/cddb.cgi?cmd=cddb+query+x&proto=5"), "");
        ASSERT_EQ(RunUnshown(form), mrOk);
    }
    {
        // Names under .invalid never resolve, so mrOk can only mean that the form connected to the
        // proxy's address and left the name to it.
        THTTPForm form(nullptr, "http://cddb.example.invalid/~cddb/cddb.cgi?cmd=x", server.Address());
        ASSERT_EQ(RunUnshown(form), mrOk);
        ASSERT_NE(form.GetReplyLines(), nullptr);
        EXPECT_EQ(*form.GetReplyLines(), std::vector<std::string>{"fine"});
    }
    const std::vector<std::string> requests = server.Requests();
    // An ASSERT, because the two lines after it index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "GET /~cddb/cddb.cgi?cmd=cddb+query+x&proto=5 HTTP/1.0\r\nHost: " + server.Address() + "\r\n\r\n");
    EXPECT_EQ(requests[1], "GET http://cddb.example.invalid/~cddb/cddb.cgi?cmd=x HTTP/1.0\r\n\r\n");
}

TEST_F(HttpServerTest, ScriptedRepliesEndAsTheyShould)
{
    struct Case {
        const char* name;
        Reply reply;
        TModalResult result;
        std::vector<std::string> lines;
        const char* status; // the status text at the end
    };
    // The length is exact: 5 + 2 + 5 = 12 bytes, with no line end after "line2".
    const std::string whole = "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nline1\r\nline2";
    // The row held open shows that a reply with a length ends when its last byte is in, without
    // waiting for the server to close. The last row sends 5u << 20 = 5,242,880 body bytes with no
    // length announced, so it can only be refused while the body is arriving.
    const Case cases[] = {
        {"three-byte pieces", {Pieces(whole, 3), 0.005}, mrOk, {"line1", "line2"}, "已断开。"},
        {"no length", {{"HTTP/1.1 200 OK\r\n\r\n", "a\r\n", "b\r\n"}}, mrOk, {"a", "b"}, "已断开。"},
        {"held open after the whole length", {{whole}, 0.01, true}, mrOk, {"line1", "line2"}, "已断开。"},
        {"closed without a body", {{"HTTP/1.0 200 OK\r\n"}}, mrCancel, {}, "没有找到可用信息。"},
        {"closed at once", {{""}}, mrCancel, {}, "没有找到可用信息。"},
        {"404", {{"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"}}, mrCancel, {}, "没有找到可用信息。"},
        {"short body",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nonly this"}},
         mrCancel,
         {},
         "没有找到可用信息。"},
        {"5 MB body", {{"HTTP/1.0 200 OK\r\n\r\n"}, 0.01, false, 5u << 20}, mrCancel, {}, "没有找到可用信息。"},
    };
    // One server answers the cases in turn: connection i gets reply i.
    std::vector<Reply> replies;
    for (const Case& c : cases)
        replies.push_back(c.reply);
    ScriptedHttpServer server(replies);
    ASSERT_TRUE(server.Running());
    for (const Case& c : cases) {
        THTTPForm form(nullptr, Url(server, "/v"), "");
        EXPECT_EQ(RunUnshown(form), c.result) << c.name;
        // Lines exist only after mrOk; any other end gives a null pointer rather than an empty
        // list.
        const std::vector<std::string>* lines = form.GetReplyLines();
        EXPECT_EQ(lines != nullptr, c.result == mrOk) << c.name;
        if (lines) {
            EXPECT_EQ(*lines, c.lines) << c.name;
        }
        EXPECT_EQ(form.Status->text().toStdString(), c.status) << c.name;
        // The connection was made in every row, so even a refused or broken reply must not be
        // reported as a server that was not found.
        EXPECT_FALSE(form.ConnectFailed()) << c.name;
    }
}

TEST_F(HttpServerTest, WithoutALengthTheProgressIsTheByteCount)
{
    // The server holds the connection after its pieces; the body's progress shows until the time-out ends it.
    THTTPForm::SetLimits({15000, 3000, 30000});
    // With no length and no close, the reader cannot tell that the ten bytes are the whole body.
    ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\n\r\n", "0123456789"}, 0.05, true}});
    THTTPForm form(nullptr, Url(server, "/v"), "");
    QElapsedTimer clock;
    clock.start();
    while (form.Status->text() != QStringLiteral("正在读取唱盘信息...10") && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Repeats the loop's condition, so that leaving the loop by its 10 s bound shows up as a
    // failure.
    EXPECT_EQ(form.Status->text(), QStringLiteral("正在读取唱盘信息...10"));
    EXPECT_EQ(form.ReplyState(), HttpReplyReader::ReadingBody);
    // A reply that stalls ends as a socket error does, within its time-out.
    EXPECT_EQ(RunUnshown(form), mrCancel);
    // The ten bytes that did arrive are not passed on as a reply.
    EXPECT_EQ(form.GetReplyLines(), nullptr);
}

TEST_F(HttpServerTest, NoServerListeningIsAConnectionFailure)
{
    // Listening without a port number lets the system pick a free one; once closed, the port has
    // no listener and the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    THTTPForm form(nullptr, "http://127.0.0.1:" + std::to_string(port) + "/v", "");
    EXPECT_EQ(RunUnshown(form), mrCancel);
    EXPECT_TRUE(form.ConnectFailed());
    EXPECT_EQ(form.GetReplyLines(), nullptr);
    // A scheme the client does not speak ends the same way as a missing server, so callers need
    // only one check.
    THTTPForm refused(nullptr, "https://example.org/v", "");
    EXPECT_EQ(RunUnshown(refused), mrCancel);
    EXPECT_TRUE(refused.ConnectFailed());
}

TEST_F(HttpServerTest, CancelEndsTheRequestWithoutLines)
{
    ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\n\r\n", "partial"}, 0.01, true}});
    THTTPForm form(nullptr, Url(server, "/v"), "");
    QElapsedTimer clock;
    clock.start();
    // Waiting for the body to begin makes the cancel land in the middle of a reply that the server
    // holds open.
    while (form.ReplyState() != HttpReplyReader::ReadingBody && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    form.ButtonCancel->Click();
    // No events are served after the click, so it must set the result by itself.
    EXPECT_EQ(form.ModalResult(), mrCancel);
    // A failed request ends with mrCancel too; Cancelled is what tells the user's choice apart
    // from it.
    EXPECT_TRUE(form.Cancelled());
    EXPECT_EQ(form.GetReplyLines(), nullptr);
}

} // namespace
