// The child that measures plans for later runs, as a caller of the program meets it. The probe (a process of its own)
// transforms 2^16 points, whose measuring child stops at a gate this test holds: two named pipes, through one of which
// the child says it is there, while on the other it waits for a byte (closing both sends it away without measuring).
// The probe ends when its standard input does, with the child still at the gate. Also run under ThreadSanitizer.
#include "tests/support/ScriptedProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int LargeExponent = 16;

// The gate's named pipes, made and held open for reading and writing (so that opening them never waits) by the test.
class Gate {
public:
    Gate() : prefix(SxTest::ScratchPath("gate"))
    {
        if (::mkfifo((prefix + ".arrived").c_str(), 0600) == 0 && ::mkfifo((prefix + ".gate").c_str(), 0600) == 0) {
            arrived = ::open((prefix + ".arrived").c_str(), O_RDWR | O_CLOEXEC);
            gate = ::open((prefix + ".gate").c_str(), O_RDWR | O_CLOEXEC);
        }
    }
    ~Gate() { Close(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool Made() const { return arrived >= 0 && gate >= 0; }
    // Waits until a child says it is at the gate.
    bool Arrival() const
    {
        char byte = 0;
        return ::read(arrived, &byte, 1) == 1 && byte == 'C';
    }
    // Lets `count` children through the gate to measure, or sends them away without measuring.
    bool Open(int count = 1) const { return Write('!', count); }
    bool SendAway(int count = 1) const { return Write('X', count); }
    // Only once no child is on its way through the gate: one that has said it is there may still be opening the
    // gate's pipe, which would then wait for a writer for ever.
    void Close()
    {
        for (int* fd : {&arrived, &gate})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    const std::string prefix;
    int arrived = -1;
    int gate = -1;

private:
    bool Write(char byte, int count) const
    {
        const std::string bytes(static_cast<size_t>(count), byte);
        return ::write(gate, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
};

// A probe at size 2^16 with the cache folder given and the test's gate, in the mode given, as a script that reads its
// output starts it.
std::unique_ptr<SxTest::ScriptedProcess> StartProbe(const std::string& cacheHome, const Gate& gate,
                                                    const std::string& mode)
{
    std::vector<std::string> arguments = {SX_FOURIER_PROBE, std::to_string(LargeExponent),
                                          SxTest::ScratchPath("probe.f32")};
    if (!mode.empty())
        arguments.push_back(mode);
    return std::make_unique<SxTest::ScriptedProcess>(
        arguments, std::vector<std::string>{"XDG_CACHE_HOME=" + cacheHome, "SX_PROBE_GATE=" + gate.prefix});
}


// How many plans a plain run of the probe at 2^16 measured (waiting for its measuring), without a gate.
int MeasuredByAPlainRun(const std::string& cacheHome)
{
    const std::string command = "env -u SX_PROBE_GATE XDG_CACHE_HOME='" + cacheHome + "' '" SX_FOURIER_PROBE "' " +
                                std::to_string(LargeExponent) + " '" + SxTest::ScratchPath("plain.f32") + "'";
    FILE* probe = popen(command.c_str(), "r");
    if (!probe)
        return -1;
    int measured = -1, measuredHere = -1;
    const bool read = std::fscanf(probe, "%d %d", &measured, &measuredHere) == 2;
    return pclose(probe) == 0 && read ? measured : -1;
}

// A script that reads the program's output ($(...), a pipe, a CI log) sees the output end when the program ends,
// although the program's measuring child is still there: the child holds none of the caller's descriptors. The
// measurement then goes on by itself and keeps its wisdom for the next run.
TEST(FourierChildConcurrent, TheProgramsOutputEndsWithItWhileItsMeasuringGoesOn)
{
    const std::string cache = SxTest::ScratchPath("cache");
    Gate gate;
    ASSERT_TRUE(gate.Made());
    const auto probe = StartProbe(cache, gate, "until-input-ends");
    ASSERT_TRUE(probe->Started());
    ASSERT_TRUE(gate.Arrival());
    probe->input.CloseWriting();
    EXPECT_EQ(probe->Wait(), 0);

    const struct {
        const char* what;
        int fd;
    } streams[] = {{"standard output", probe->output.Reading()},
                   {"standard error", probe->errors.Reading()},
                   {"another descriptor", probe->other.Reading()}};
    for (const auto& stream : streams) {
        const SxTest::Drained drained = SxTest::DrainWithoutWaiting(stream.fd);
        EXPECT_TRUE(drained.ended) << stream.what << " is still held open after the program ended";
        if (stream.fd == probe->output.Reading())
            EXPECT_EQ(drained.text, "0 0\n"); // nothing measured by the time it ended
        else
            EXPECT_EQ(drained.text, "") << stream.what;
    }

    // The gate opens: the child measures and keeps the size although its parent is gone.
    ASSERT_TRUE(gate.Open());
    SxTest::WaitForNoMeasuring(cache);
    gate.Close();
    EXPECT_EQ(MeasuredByAPlainRun(cache), 0);
}

// However many processes ask for a size while one measures it, none starts a second measurement: each ends at once,
// having measured nothing. Once that measurement is gone, the next run measures the size.
TEST(FourierChildConcurrent, OneProcessMeasuresAtATimeHoweverManyRunsAsk)
{
    const std::string cache = SxTest::ScratchPath("cache");
    Gate gate;
    ASSERT_TRUE(gate.Made());
    const auto measuring = StartProbe(cache, gate, "until-input-ends");
    ASSERT_TRUE(measuring->Started());
    ASSERT_TRUE(gate.Arrival());

    // Three plain runs of the same size, which wait for their own measuring before they end. Whichever comes first:
    // their ends, or another child at the gate, which is then sent away with every other so that the runs end.
    constexpr int runs = 3;
    std::vector<std::unique_ptr<SxTest::ScriptedProcess>> askers;
    for (int i = 0; i < runs; ++i) {
        askers.push_back(StartProbe(cache, gate, ""));
        ASSERT_TRUE(askers.back()->Started());
        askers.back()->input.CloseWriting();
    }
    int moreAtTheGate = 0;
    std::vector<std::string> outputs(runs);
    std::vector<bool> ended(runs, false);
    for (int open = runs; open > 0;) {
        std::vector<pollfd> watched;
        for (int i = 0; i < runs; ++i)
            watched.push_back({ended[i] ? -1 : askers[i]->output.Reading(), POLLIN, 0});
        watched.push_back({gate.arrived, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            ASSERT_EQ(errno, EINTR);
            continue;
        }
        if (watched.back().revents) {
            char byte = 0;
            ASSERT_EQ(::read(gate.arrived, &byte, 1), 1);
            ++moreAtTheGate;
            ASSERT_TRUE(gate.SendAway(runs + 1));
        }
        for (int i = 0; i < runs; ++i) {
            if (ended[i] || !watched[i].revents)
                continue;
            char buffer[64];
            const ssize_t n = ::read(askers[i]->output.Reading(), buffer, sizeof buffer);
            if (n > 0) {
                outputs[i].append(buffer, static_cast<size_t>(n));
            } else {
                ended[i] = true;
                --open;
            }
        }
    }
    EXPECT_EQ(moreAtTheGate, 0);
    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(askers[i]->Wait(), 0) << i;
        EXPECT_EQ(outputs[i], "0 0\n") << i;
    }

    // The measuring run ends, its child is sent away from the gate without measuring; then a run measures the size.
    measuring->input.CloseWriting();
    EXPECT_EQ(measuring->Wait(), 0);
    ASSERT_TRUE(gate.SendAway());
    SxTest::WaitForNoMeasuring(cache);
    gate.Close();
    EXPECT_EQ(MeasuredByAPlainRun(cache), 2);
}

} // namespace
