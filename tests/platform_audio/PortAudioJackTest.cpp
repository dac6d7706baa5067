// The real PortAudio path: ALSA's default device routed into a JACK server of our own with a dummy (clocked)
// driver. A second of sound must take about a second, played and captured: the callbacks run at the device's pace
// and the cursors follow them. A re-listing restarts PortAudio only while no device is open, and the devices keep
// their ids across it. Skipped when jackd is not installed.
#include "platform/audio/PortAudioBackend.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= folders.size()) {
        const size_t end = folders.find(':', at);
        const std::string candidate =
            folders.substr(at, end == std::string::npos ? std::string::npos : end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

// A JACK server with the dummy driver under a name of its own, ended with the test.
class JackServer {
public:
    explicit JackServer(const std::string& program) : name_("sonatrix-test-" + std::to_string(getpid()))
    {
        const std::string log = SxTest::ScratchPath("jackd.log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const char* argv[] = {program.c_str(), "-n", name_.c_str(), "--no-realtime", "-d", "dummy", "-r",
                              "44100",         "-p", "512",         nullptr};
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~JackServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    const std::string& Name() const { return name_; }

    // Waits until the server takes clients: a loaded machine may need far longer than usual to start it, and
    // ALSA's JACK device lists nothing until then. jack_wait comes with the server; without it, a fixed pause.
    void WaitUntilReady() const
    {
        const std::string wait = FindProgram("jack_wait");
        if (wait.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return;
        }
        const char* argv[] = {wait.c_str(), "-s", name_.c_str(), "-w", "-t", "30", nullptr};
        pid_t waiter = -1;
        if (posix_spawn(&waiter, wait.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return;
        int status = 0;
        waitpid(waiter, &status, 0);
    }

private:
    std::string name_;
    pid_t pid_ = -1;
};

// A JACK server of its own for the test program, with ALSA's default device routed to it. ctest runs every test
// of a program as a process of its own, and JACK servers started side by side get in each other's way, so the
// checks below run one after another in a single test.
class JackRoute {
public:
    explicit JackRoute(const std::string& jackd) : server_(jackd)
    {
        server_.WaitUntilReady();
        const std::string config = SxTest::ScratchPath("asound.conf");
        std::ofstream(config) << "</usr/share/alsa/alsa.conf>\n"
                                 "pcm.!default { type plug slave.pcm { type jack\n"
                                 "  playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
                                 "  capture_ports { 0 system:capture_1 1 system:capture_2 } } }\n";
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        setenv("JACK_DEFAULT_SERVER", server_.Name().c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    bool Running() const { return server_.Running(); }

private:
    JackServer server_;
};

// The lowest pace a clocked device may show against the wall clock. The dummy driver's thread sleeps between its
// periods, and on a machine busier than its processors it wakes late: its pace drops, it never rises. Faster than
// the clock is what an unclocked device shows (a second of sound in a millisecond).
constexpr double kSlowestPace = 0.5;
constexpr double kFastestPace = 1.15;

// Until the condition holds, looked at every 20 ms, for at most ten seconds; whether it held.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Frames the capture cursor moves over `ms` of real time (or a little more), sampled every 20 ms; `seconds` gets the
// time it took.
int64_t CapturedOver(SxAudio::InputBuffer& buffer, int ms, int align, double* seconds = nullptr)
{
    int last = 0;
    int read = 0;
    EXPECT_TRUE(buffer.GetCurrentPosition(last, read));
    last = read;
    int64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int capture = 0;
        if (!buffer.GetCurrentPosition(capture, read))
            return -1;
        int step = read - last;
        if (step < 0)
            step += buffer.Bytes();
        bytes += step;
        last = read;
    }
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return bytes / align;
}

void ASecondOfSoundTakesAboutASecond()
{
    auto backend = SxAudio::MakePortAudioBackend();
    ASSERT_NE(backend, nullptr);
    ASSERT_GT(backend->Outputs().size(), 1u);
    std::string error;
    auto device = backend->OpenOutput(SxAudio::DeviceId{}, error);
    ASSERT_NE(device, nullptr) << error;
    const SxAudio::WaveFormat format = SxAudio::BuildWaveFormat(44100, 16);
    const int bytes = 4 * 55125;
    auto buffer = device->CreateBuffer(format, bytes, error);
    ASSERT_NE(buffer, nullptr) << error;

    ASSERT_TRUE(buffer->Play());
    const auto start = std::chrono::steady_clock::now();
    int64_t heard = 0;
    int last = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int play = 0;
        int write = 0;
        ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
        int step = play - last;
        if (step < 0)
            step += bytes;
        heard += step;
        last = play;
        unsigned status = 0;
        ASSERT_TRUE(buffer->GetStatus(status));
        ASSERT_EQ(status, SxAudio::OutputBuffer::StatusPlaying);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double>(heard) / 4;
    // The play cursor lags by the device latency: allow that and the dummy driver's own drift.
    EXPECT_GT(frames, kSlowestPace * 44100 * seconds) << frames;
    EXPECT_LT(frames, kFastestPace * 44100 * seconds) << frames;
    // A pause fades out and then holds the position; playing again goes on from it.
    EXPECT_TRUE(buffer->Stop());
    auto position = [&] {
        int play = 0;
        int write = 0;
        EXPECT_TRUE(buffer->GetCurrentPosition(play, write));
        return play;
    };
    int paused = position();
    EXPECT_TRUE(WaitUntil([&] {
        const int before = paused;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        paused = position();
        return paused == before;
    })) << "the cursor goes on after the pause";
    ASSERT_TRUE(buffer->Play());
    EXPECT_TRUE(WaitUntil([&] { return position() != paused; })) << "playing again does not go on";
    EXPECT_TRUE(buffer->Stop());
    buffer.reset();
    device.reset();
}

void ASecondOfCaptureTakesAboutASecond()
{
    auto backend = SxAudio::MakePortAudioBackend();
    ASSERT_NE(backend, nullptr);
    ASSERT_GT(backend->Inputs().size(), 1u);
    std::string error;
    auto device = backend->OpenInput(SxAudio::DeviceId{}, error);
    ASSERT_NE(device, nullptr) << error;
    auto buffer = device->CreateBuffer(SxAudio::BuildWaveFormat(44100, 16), 4 * 88200, error);
    ASSERT_NE(buffer, nullptr) << error;
    ASSERT_TRUE(buffer->Start());
    unsigned status = 0;
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, SxAudio::InputBuffer::StatusCapturing);
    double seconds = 0;
    const int64_t frames = CapturedOver(*buffer, 1000, 4, &seconds);
    // The callback delivers in blocks and the dummy driver drifts a little.
    EXPECT_GT(frames, kSlowestPace * 44100 * seconds) << frames;
    EXPECT_LT(frames, kFastestPace * 44100 * seconds) << frames;
    SxAudio::LockedParts parts;
    EXPECT_EQ(buffer->Lock(0, 4096, parts), SxAudio::LockResult::Ok);
    buffer->Unlock(parts);
    // Stopped, the cursor holds still.
    ASSERT_TRUE(buffer->Stop());
    EXPECT_EQ(CapturedOver(*buffer, 150, 4), 0);
}

void ARelistingRestartsPortAudioOnlyWhileNoDeviceIsOpen()
{
    auto backend = SxAudio::MakePortAudioBackend();
    ASSERT_NE(backend, nullptr);
    const auto before = backend->Inputs();
    ASSERT_GT(before.size(), 1u);
    std::string error;
    auto device = backend->OpenInput(SxAudio::DeviceId{}, error);
    ASSERT_NE(device, nullptr) << error;
    auto buffer = device->CreateBuffer(SxAudio::BuildWaveFormat(44100, 16), 4 * 88200, error);
    ASSERT_NE(buffer, nullptr) << error;
    ASSERT_TRUE(buffer->Start());
    // A loaded machine may take a while to connect the stream to the server: the capture runs before the re-listing.
    const auto moves = [&] { return CapturedOver(*buffer, 60, 4) > 0; };
    ASSERT_TRUE(WaitUntil(moves)) << "the capture does not start";
    // A device is open: PortAudio keeps running, and so does the capture.
    backend->Rescan();
    EXPECT_TRUE(WaitUntil(moves)) << "the capture stops at the re-listing";
    buffer.reset();
    device.reset();
    // Nothing open: PortAudio restarts, and the devices keep their ids.
    backend->Rescan();
    const auto after = backend->Inputs();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].id, before[i].id) << after[i].description;
    SxAudio::DeviceId real;
    ASSERT_TRUE(backend->DefaultDevice(false, real));
    EXPECT_TRUE(std::any_of(after.begin() + 1, after.end(), [&](const auto& e) { return e.id == real; }));
    EXPECT_NE(backend->OpenInput(real, error), nullptr) << error;
}

TEST(PortAudioJack, PlaysCapturesAndRelistsAtTheDevicesPace)
{
    const std::string jackd = FindProgram("jackd");
    if (jackd.empty())
        GTEST_SKIP() << "jackd is missing: the real PortAudio path is not tested";
    JackRoute route(jackd);
    ASSERT_TRUE(route.Running()) << "jackd did not start";
    {
        SCOPED_TRACE("playback");
        ASecondOfSoundTakesAboutASecond();
    }
    {
        SCOPED_TRACE("capture");
        ASecondOfCaptureTakesAboutASecond();
    }
    {
        SCOPED_TRACE("re-listing");
        ARelistingRestartsPortAudioOnlyWhileNoDeviceIsOpen();
    }
}

} // namespace
