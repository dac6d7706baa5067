// The real PortAudio path: ALSA's default device routed into a JACK server of our own with a dummy (clocked)
// driver. A second of sound must take about a second: the callback consumes at the device's pace, and the play
// cursor follows it. Skipped when jackd is not installed.
#include "platform/audio/PortAudioBackend.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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

private:
    std::string name_;
    pid_t pid_ = -1;
};

TEST(PortAudioJack, ASecondOfSoundTakesAboutASecond)
{
    const std::string jackd = FindProgram("jackd");
    if (jackd.empty())
        GTEST_SKIP() << "jackd is missing: the real PortAudio path is not tested";
    JackServer server(jackd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(server.Running()) << "jackd did not start";

    // ALSA's default device goes to the JACK server named in the environment.
    const std::string config = SxTest::ScratchPath("asound.conf");
    std::ofstream(config) << "</usr/share/alsa/alsa.conf>\n"
                             "pcm.!default { type plug slave.pcm { type jack\n"
                             "  playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
                             "  capture_ports { 0 system:capture_1 1 system:capture_2 } } }\n";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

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
    EXPECT_GT(frames, 0.7 * 44100 * seconds) << frames;
    EXPECT_LT(frames, 1.15 * 44100 * seconds) << frames;
    // A pause fades out and holds the position; playing again goes on from it.
    EXPECT_TRUE(buffer->Stop());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    int paused = 0;
    int write = 0;
    ASSERT_TRUE(buffer->GetCurrentPosition(paused, write));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int still = 0;
    ASSERT_TRUE(buffer->GetCurrentPosition(still, write));
    EXPECT_EQ(still, paused);
    ASSERT_TRUE(buffer->Play());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int resumed = 0;
    ASSERT_TRUE(buffer->GetCurrentPosition(resumed, write));
    EXPECT_NE(resumed, paused);
    EXPECT_TRUE(buffer->Stop());
    buffer.reset();
    device.reset();
}

} // namespace
