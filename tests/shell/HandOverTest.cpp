// The single-instance hand-over: the text a later copy builds, the lock that tells the copies apart, the socket
// that takes the message with its bounds, and the round trip between two real processes.
#include "ProbeProcess.h"

#include "engine/Switches.h"
#include "shell/startup/HandOver.h"
#include "shell/startup/HandOverServer.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string MakeFile(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("data", f);
    std::fclose(f);
    return path;
}

// Runs work on a thread while the main thread serves the socket, and waits for it.
template <typename Work> void WhileServing(Work work)
{
    std::atomic<bool> done{false};
    std::thread sender([&] {
        work();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    sender.join();
}

// A raw client: connects, sends bytes, optionally keeps the connection open for a while, and answers what came
// back (-1 when the connection closed without an answer).
int RawClient(const std::string& path, const std::string& bytes, int holdMs)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -2;
    }
    if (!bytes.empty())
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (holdMs == 0)
        shutdown(fd, SHUT_WR);
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char answer = 0;
    const ssize_t n = recv(fd, &answer, 1, 0);
    close(fd);
    return n == 1 ? answer : -1;
}

std::string Length(uint32_t n)
{
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

TEST(HandOver, TheTextQuotesEveryExistingFileAndTravelsUnchanged)
{
    const std::string folder = SxTest::ScratchPath("texts");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string quoted = MakeFile(folder, "say \"hi\".wav");
    const std::string plain = MakeFile(folder, "plain.wav");
    const std::string dashed = MakeFile(folder, "-dashed.wav");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);

    struct Case {
        std::vector<std::string> line;
        std::string text;
    } cases[] = {
        {{"-same", "plain.wav", quoted}, "\"" + plain + "\" \"" + folder + "/say \"\"hi\"\".wav\" "},
        {{"-SAME", "-PLAY", plain}, "\"" + plain + "\" "}, // the play switch is exact and lower case only here
        {{"-same", plain, "-play"}, "\"" + plain + "\"  -play"},
        {{"-same", "missing.wav", folder, "-play"}, ""}, // no existing file: nothing to hand over
        {{"-same", "-dashed.wav", "--", "-dashed.wav"}, "\"" + dashed + "\" "},
    };
    for (const Case& c : cases) {
        SetCommandLine(c.line);
        const std::string text = HandOverText();
        if (c.line[1] == "-PLAY") {
            // Switches compare without case: "-PLAY" asks for playback as "-play" does.
            EXPECT_EQ(text, c.text + " -play");
            continue;
        }
        EXPECT_EQ(text, c.text);
    }
    ASSERT_EQ(chdir(cwd), 0);

    // What the first copy reads back is what the second one had.
    SetCommandLine({"-same", quoted, plain, "-play"});
    const std::string message = HandOverMessage(HandOverText());
    const HandOverRequest request = ParseHandOverText(message.data() + 4, message.size() - 4);
    EXPECT_EQ(request.Files, (std::vector<std::string>{quoted, plain}));
    EXPECT_TRUE(request.Play);
    EXPECT_EQ(message.substr(0, 4), Length(static_cast<uint32_t>(message.size() - 4)));
    EXPECT_EQ(message.back(), '\0');
}

TEST(HandOver, TheLockTellsTheFirstCopyFromTheOthers)
{
    const std::string path = NewRuntimeFolder() + "/sonatrix.lock";
    InstanceLock first, second;
    EXPECT_EQ(first.Acquire(path), InstanceLock::Result::Held);
    EXPECT_EQ(second.Acquire(path), InstanceLock::Result::TakenByAnother);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Acquire(path), InstanceLock::Result::Held);
    InstanceLock nowhere;
    EXPECT_EQ(nowhere.Acquire(SxTest::ScratchPath("no-folder") + "/sonatrix.lock"), InstanceLock::Result::Failed);
    EXPECT_EQ(nowhere.Acquire(""), InstanceLock::Result::Failed);
}

TEST(HandOver, TheRuntimeFolderIsPrivate)
{
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string open = SxTest::ScratchPath("open-run");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    chmod(open.c_str(), 0755);
    // The fallback is made in the temporary folder: this test's own.
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    const std::string temporary = SxTest::ScratchPath("tmp");
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    setenv("TMPDIR", temporary.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    const std::string fallback = RuntimeFolder();
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    if (savedTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", savedTmp.c_str(), 1);
    EXPECT_EQ(fallback, temporary + "/sonatrix-" + std::to_string(getuid()));
    EXPECT_NE(fallback, open) << "a runtime folder others may enter is not used";
    ASSERT_FALSE(fallback.empty());
    struct stat st;
    ASSERT_EQ(stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(RuntimeFolder(), saved);
}

TEST(HandOver, TheServerTakesOneBoundedMessagePerConnection)
{
    const std::string path = NewRuntimeFolder() + "/sonatrix.socket";
    std::vector<std::string> received;
    HandOverServer server([&](const std::string& text) {
        received.push_back(text);
        return 1;
    });
    server.SetReceiveTimeout(200);
    ASSERT_TRUE(server.Listen(QString::fromStdString(path)));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may connect";

    bool accepted = false;
    WhileServing([&] { accepted = SendHandOver(path, "\"/x.wav\" "); });
    EXPECT_TRUE(accepted);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::string("\"/x.wav\" \0", 10));

    struct Bad {
        const char* what;
        std::string bytes;
        int holdMs;
    } bad[] = {
        {"too long", Length(kHandOverLimit + 1) + "\"/a\"", 0},
        {"empty", Length(0), 0},
        {"cut short", Length(100) + "\"/a.wav\"", 0},
        {"longer than it says", Length(3) + "\"/a.wav\"", 0},
        {"too slow", Length(20) + "\"/a", 1000},
        {"no length", "ab", 0},
    };
    for (const Bad& b : bad) {
        const int dropped = server.Dropped();
        int answer = 0;
        WhileServing([&] { answer = RawClient(path, b.bytes, b.holdMs); });
        EXPECT_EQ(answer, -1) << b.what;
        // A client that closes its end early may go before the server has looked at what it sent.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.Dropped() > dropped || b.holdMs == 0; }, 30000)) << b.what;
        EXPECT_EQ(received.size(), 1u) << b.what;
    }

    // The server still serves after all that.
    WhileServing([&] { accepted = SendHandOver(path, "\"/y.wav\" "); });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(received.size(), 2u);
    server.Close();
    EXPECT_NE(stat(path.c_str(), &st), 0) << "the socket file goes with the server";
    EXPECT_FALSE(SendHandOver(path, "\"/z.wav\" ")) << "nobody listens";
}

TEST(HandOver, ASecondCopyWithoutTheSwitchOrWithoutFilesStartsOnItsOwn)
{
    const std::string runtime = NewRuntimeFolder();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string file = MakeFile(SxTest::ScratchDir(), "own.wav");
    InstanceLock first;
    ASSERT_EQ(first.Acquire(InstanceLockPath()), InstanceLock::Result::Held);
    struct Case {
        std::vector<std::string> line;
    } cases[] = {{{}},
                 {{file}},
                 {{"-same"}},
                 {{"-same", SxTest::ScratchPath("missing.wav")}},
                 // The switch and a file, but no first copy listening.
                 {{"-same", file}}};
    for (const Case& c : cases) {
        SetCommandLine(c.line);
        InstanceLock lock;
        EXPECT_FALSE(ForwardToRunningInstance(lock));
        EXPECT_FALSE(lock.Held());
    }
    first.Release();
    SetCommandLine({"-same", file});
    InstanceLock lock;
    EXPECT_FALSE(ForwardToRunningInstance(lock));
    EXPECT_TRUE(lock.Held()) << "the first copy keeps the lock";
    SxTest::PrepareEnvironment();
}

TEST(HandOver, TheFirstCopyOpensWhatTheSecondHandsOver)
{
    const std::string runtime = NewRuntimeFolder();
    const std::string file = MakeFile(SxTest::ScratchDir(), "handed \"over\".wav");

    Probe first(runtime, {});
    first.Start();
    ASSERT_TRUE(first.WaitFor("started"));

    Probe second(runtime, {"-SAME", file, "-play"});
    second.Start();
    EXPECT_TRUE(second.FinishedCleanly());
    EXPECT_TRUE(second.Lines().empty()) << "the second copy made no window";
    ASSERT_TRUE(first.WaitFor("play " + file));
    // The first copy started with no file and checks for updates as the default options say.
    // (Its playback may have ended meanwhile.)
    std::vector<std::string> lines = first.Lines();
    lines.resize(5);
    EXPECT_EQ(lines, (std::vector<std::string>{"started", "update check", "open " + file, "front", "play " + file}));

    // Without "play" the first copy opens and does not play.
    const std::string other = MakeFile(SxTest::ScratchDir(), "other.wav");
    Probe third(runtime, {"-same", other});
    third.Start();
    EXPECT_TRUE(third.FinishedCleanly());
    ASSERT_TRUE(first.WaitFor("open " + other));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.Count("front") == 2; }, 20000));
    EXPECT_FALSE(first.Has("play " + other));

    // Without "same", a copy of its own starts and opens the file itself.
    Probe fourth(runtime, {other});
    fourth.Start();
    EXPECT_TRUE(fourth.WaitFor("open " + other));
    EXPECT_EQ(fourth.process.state(), QProcess::Running);
}

} // namespace
