// The update notice: the version query's bytes, the notice for a newer version (compared as numbers) with its
// release notes and the download page, the manual check's "no newer version", the periodic check's first question,
// and without an update server no question at all and no update control offered.
#include "shell/startup/UpdateNotice.h"

#include "ShellFixtures.h"
#include "components/Action.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/Version.h"
#include "platform/ui/Dialogs.h"
#include "shell/startup/FormAbout.h"
#include "shell/startup/StartupRequest.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/ToolOracle.h"
#include "tools/common/Help.h"
#include "tools/net/FormHTTP.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using SxTest::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;

// Stored as an option by SetUp; a notice answered with Yes must hand exactly this address to the
// opener.
constexpr const char* kDownloadPage = "https://example.org/download";

using SxTest::RecordingOpener;

// A whole answer in one piece with no header fields. Without a length given, the body ends where
// the connection closes, as HTTP/1.0 allows.
Reply Version(const std::string& body)
{
    return Reply{{"HTTP/1.0 200 OK\r\n\r\n" + body}};
}

// Each test runs against stored options rather than arguments: the update code reads the server
// address, download page and check time from under kOptionsKey, so a test changes them first and
// then calls the command. Boxes and opened pages are recorded, so no test waits for a user.
class UpdateNoticeTest : public testing::Test {
protected:
    // A check time of 0 together with the option switched on makes a periodic check due, so in a
    // test without a server only the missing address can hold it back.
    void SetUp() override
    {
        SetServer("");
        SXRegistry(kOptionsKey).WriteString("DownloadPage", kDownloadPage);
        SXRegistry(kOptionsKey).WriteInteger("CheckTime", 0);
        SetCheckForUpdates(true);
    }
    // The address lives in the stored options and not in the fixture, so it would otherwise still
    // name a server that ends with this test.
    void TearDown() override { SetServer(""); }

    static void SetServer(const std::string& address) { SXRegistry(kOptionsKey).WriteString("UpdateServer", address); }
    // Starts the server and stores its address, so it has to come before the command that queries.
    // The replies are used in order, one for each request. The added /sx shows that a path in the
    // configured address is kept in front of version.php.
    bool Serve(const std::vector<Reply>& replies)
    {
        if (!SxTest::HaveTool("python3"))
            return false;
        server = std::make_unique<ScriptedHttpServer>(replies);
        SetServer("http://" + server->Address() + "/sx");
        return server->Running();
    }
    // Serves events until the condition holds or the bound passed.
    template <class Condition> static bool Await(Condition condition, int boundMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < boundMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // Asked once more after the loop, so a condition met by the last events served counts even
        // when the bound has just passed.
        return condition();
    }

    // Null until Serve creates it; tests without a server never touch it.
    std::unique_ptr<ScriptedHttpServer> server;
    // Answers holds the replies to coming boxes in order; Shown keeps growing through a test
    // unless it is cleared, so later boxes are found at higher indexes.
    ScriptedMessageSink messages;
    RecordingOpener opener;
    StartupRequest requests;
};

TEST_F(UpdateNoticeTest, WithoutAnUpdateServerNothingIsAsked)
{
    EXPECT_EQ(UpdateQueryUrl(), "");
    EXPECT_EQ(StartVersionQuery(nullptr), nullptr);
    QWidget main;
    UpdateCheck check(&main);
    check.AutoCheckForUpdates(std::time(nullptr));
    EXPECT_FALSE(check.Pending());
    requests.Word = RequestUpdateCheck;
    HelpUpdatesExecute(nullptr, requests);
    // The request is taken off even though no query could be made.
    EXPECT_EQ(requests.Word, 0u);
    EXPECT_TRUE(messages.Shown.empty());
    // The check time stays at 0, so a check that could not ask does not count as made.
    EXPECT_EQ(ReadCheckTime(), 0);
}

TEST_F(UpdateNoticeTest, WithoutAnUpdateServerNoUpdateControlIsOffered)
{
    ShellTest::MainProgram program;
    TAction* updates = program.Action("HelpUpdates");
    TAction* about = program.Action("HelpAbout");
    ASSERT_TRUE(updates && about);
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "with a server" : "without a server");
        SetServer(server ? "http://127.0.0.1:9/" : "");
        // The round with a server ends with the option switched off by the click, so each round
        // sets it on again to start alike.
        SetCheckForUpdates(true);
        program.form->UpdateActions();
        EXPECT_EQ(updates->isEnabled(), server);
        // The about box's switch: clicked, then OK.
        bool offered = !server;
        // Set up before the action runs, because Execute returns only after the box has closed.
        SxTest::AnswerModal<TAboutBox>([&](TAboutBox& box) {
            offered = box.CheckUpdates->isEnabled();
            // Clicked near the left edge at half height, where the check box's mark is: a check
            // box ignores clicks in the empty space beyond its text.
            QTest::mouseClick(box.CheckUpdates, Qt::LeftButton, {}, QPoint(8, box.CheckUpdates->height() / 2));
            QTest::mouseClick(box.ButtonOk, Qt::LeftButton);
        });
        ASSERT_TRUE(about->Execute());
        // The variable starts as the opposite of the expected value, so a box that never opened
        // fails here.
        EXPECT_EQ(offered, server);
        // Without a server the click does nothing and the option stays true; with one the click
        // turns it from true to false.
        EXPECT_EQ(Options.CheckForUpdates, !server) << "only an offered switch changes the option";
        EXPECT_TRUE(messages.Shown.empty());
    }
}

TEST_F(UpdateNoticeTest, TheManualCheck)
{
    struct Case {
        const char* name;
        std::string body;
        bool notice;
    };
    // The body's first line is the version, the second is skipped and the rest are the notes.
    // 10.00 guards the comparison by number, since as text it would sort before 5.00. A lone 9.99
    // is newer but has no second line, so it gives no notice.
    const Case cases[] = {
        {"9.99 over 5.00", "9.99\r\nunused\r\nFaster saving\r\nFewer crashes\r\n", true},
        {"10.00 is newer than 5.00", "10.00\r\n\r\n", true},
        {"the same version", "5.00\r\n\r\nnotes\r\n", false},
        {"an older version", "4.99\r\n\r\n", false},
        {"one line", "9.99", false},
        {"no version", "<html>\r\n<body>\r\n", false},
    };
    std::vector<Reply> replies;
    for (const Case& c : cases)
        replies.push_back(Version(c.body));
    if (!Serve(replies))
        GTEST_SKIP() << "python3 is missing";
    ASSERT_EQ(UpdateQueryUrl(), "http://" + server->Address() + "/sx/version.php?ver=" + ProgramVersionText());
    for (const Case& c : cases) {
        // Cleared for each case, so Shown[0] is this case's box and a second box would show in the
        // size.
        messages.Shown.clear();
        messages.Answers = {mrNo};
        HelpUpdatesExecute(nullptr, requests);
        ASSERT_EQ(messages.Shown.size(), 1u) << c.name;
        const MessageRequest& box = messages.Shown[0];
        if (c.notice) {
            EXPECT_EQ(box.Type, mtConfirmation) << c.name;
            EXPECT_EQ(box.Buttons, mbYes | mbNo | mbHelp) << c.name;
            EXPECT_EQ(box.HelpTopic, "CheckForUpdates.html") << c.name;
        } else {
            EXPECT_EQ(box.Type, mtInformation) << c.name;
            EXPECT_EQ(box.Text, InterfaceText(Text::NoNewVersion)) << c.name;
        }
    }
    const std::vector<std::string> sent = server->Requests();
    ASSERT_EQ(sent.size(), std::size(cases));
    // Compared byte for byte, including the Host line with the port and the blank line that ends
    // the request.
    EXPECT_EQ(sent[0], "GET /sx/version.php?ver=" + ProgramVersionText() + " HTTP/1.0\r\nHost: " + server->Address() +
                           "\r\n\r\n");
    // The notices were all answered with No, so the download page must not have been opened.
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(UpdateNoticeTest, TheNoticesTextAndTheDownloadPage)
{
    if (!Serve({Version("9.99\r\nunused\r\nFaster saving\r\nA bell\x07 rings\r\n")}))
        GTEST_SKIP() << "python3 is missing";
    messages.Answers = {mrYes};
    HelpUpdatesExecute(nullptr, requests);
    ASSERT_EQ(messages.Shown.size(), 1u);
    // The second line, "unused", is left out, line ends become plain newlines and the bell
    // character becomes a space, which gives two spaces before "rings".
    EXPECT_EQ(messages.Shown[0].Text,
              std::string("Faster saving\nA bell  rings\n") + InterfaceText(Text::DownloadNewestQuestion));
    EXPECT_EQ(opener.opened, std::vector<std::string>{kDownloadPage});
}

TEST_F(UpdateNoticeTest, AFailedManualCheckSaysNothingOnceClosed)
{
    if (!Serve({Reply{{"HTTP/1.0 404 Not Found\r\n\r\n"}}}))
        GTEST_SKIP() << "python3 is missing";
    bool closed = false;
    // Polling starts before the command, which blocks while its form is open. The form is closed
    // only once it shows the failure text; closing it sooner would test a cancelled query instead.
    SxTest::PollUntil(
        [&closed] {
            auto* form = qobject_cast<THTTPForm*>(QApplication::activeModalWidget());
            if (!form || form->Status->text() != QStringLiteral("没有找到可用信息。"))
                return false;
            closed = true;
            form->ButtonCancel->Click();
            return true;
        },
        10);
    HelpUpdatesExecute(nullptr, requests);
    // Proves that the form was seen with its failure text, so the empty message list below means
    // something.
    EXPECT_TRUE(closed);
    EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(UpdateNoticeTest, ThePeriodicCheck)
{
    if (!Serve({Version("9.99\r\n\r\nnotes\r\n")}))
        GTEST_SKIP() << "python3 is missing";
    QWidget main;
    // The time is passed in, so the test moves 20 days ahead without waiting. Each block makes a
    // new UpdateCheck; only the stored options carry over between them.
    const long long now = std::time(nullptr);
    // The first check asks whether to check at all; No stores that and asks nothing of the server.
    {
        UpdateCheck check(&main);
        messages.Answers = {mrNo};
        check.AutoCheckForUpdates(now);
        ASSERT_EQ(messages.Shown.size(), 1u);
        EXPECT_EQ(messages.Shown[0].Text, InterfaceText(Text::CheckUpdatesQuestion));
        EXPECT_FALSE(check.Pending());
        EXPECT_FALSE(Options.CheckForUpdates);
        // Answering No also stores the time, and the following blocks count from it.
        EXPECT_EQ(ReadCheckTime(), static_cast<int>(now));
    }
    // A check made 20 days ago or less waits.
    {
        UpdateCheck check(&main);
        // 1728000 seconds are exactly 20 days of 86400 seconds, the last moment at which the check
        // still waits; one second more makes it due.
        check.AutoCheckForUpdates(now + 1728000);
        EXPECT_FALSE(check.Pending());
        EXPECT_EQ(messages.Shown.size(), 1u);
    }
    // Later the query runs unshown and its reply gives the notice.
    {
        UpdateCheck check(&main);
        messages.Answers = {mrNo};
        check.AutoCheckForUpdates(now + 1728001);
        // The call returns before the reply has come, so check must stay alive while Await serves
        // the events that bring it.
        EXPECT_TRUE(check.Pending());
        EXPECT_TRUE(Await([&] { return !check.Pending() && messages.Shown.size() == 2; }));
        ASSERT_EQ(messages.Shown.size(), 2u);
        EXPECT_EQ(messages.Shown[1].Text, "notes\n" + std::string(InterfaceText(Text::DownloadNewestQuestion)));
        EXPECT_EQ(ReadCheckTime(), static_cast<int>(now + 1728001));
    }
    // Of the three checks only the last reached the server.
    EXPECT_EQ(server->Requests().size(), 1u);
}

TEST_F(UpdateNoticeTest, TheMainWindowsCommandAndIdleCheck)
{
    ShellTest::MainProgram program;
    TAction* updates = program.form->FindAction(QStringLiteral("HelpUpdates"));
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->text(), QStringLiteral("检查更新(&U)"));
    program.form->UpdateActions();
    EXPECT_FALSE(updates->isEnabled());
    // Without a server the idle check returns without even its first question.
    program.form->AutoCheckForUpdates();
    EXPECT_TRUE(messages.Shown.empty());
    if (!Serve({Version("9.99\r\n\r\nnotes\r\n")}))
        GTEST_SKIP() << "python3 is missing";
    program.form->UpdateActions();
    EXPECT_TRUE(updates->isEnabled());
    // The first No answers the notice of the manual check, the second the idle check's question,
    // so the one reply served is enough.
    messages.Answers = {mrNo, mrNo};
    ASSERT_TRUE(updates->Execute());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "notes\n" + std::string(InterfaceText(Text::DownloadNewestQuestion)));
    // The idle handler's first check asks whether to check at all.
    program.form->AutoCheckForUpdates();
    // The manual check does not stand in for the periodic one: its first question is still asked
    // afterwards.
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(messages.Shown[1].Text, InterfaceText(Text::CheckUpdatesQuestion));
}

} // namespace
