// The independent tools the tests speak to as oracles (ffmpeg, sox): running them, reading what they print, and the
// small media files ffmpeg writes for the tests of the types that read such files.
#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SxTest {

// The fixture of tests that speak to ffmpeg: skipped where ffmpeg is not installed. A fixture with a SetUp of its
// own calls this one first and returns when IsSkipped().
class FfmpegOracle : public ::testing::Test {
protected:
    void SetUp() override;
};

// Runs a shell command quietly; whether it succeeded.
inline bool Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HaveTool(const std::string& tool)
{
    return Shell("command -v " + tool);
}

// What a shell command prints on its standard output.
inline std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline void FfmpegOracle::SetUp()
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
}

// A path quoted for the shell (the scratch paths hold no quotes).
inline std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

// Signal-to-noise ratio in dB of `test` against `reference` over their common length; `floor` bounds the noise
// from below so that identical samples give a large finite figure.
inline double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, double floor = 1e-30)
{
    const size_t n = std::min(reference.size(), test.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double{reference[i]} * reference[i];
        noise += (double{reference[i]} - test[i]) * (double{reference[i]} - test[i]);
    }
    return 10 * std::log10(signal / std::max(noise, floor));
}

// ffmpeg's decode of a file as interleaved floats, mixed to `channels` when that is not 0.
inline std::vector<float> FfmpegDecode(const std::string& path, int channels = 0)
{
    const std::string mix = channels > 0 ? " -ac " + std::to_string(channels) : std::string();
    const std::string bytes = Output("ffmpeg -v quiet -i '" + path + "'" + mix + " -f f32le -acodec pcm_f32le -");
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// A scratch file ffmpeg writes from a 330 Hz tone of the rate, channels and length, with the codec arguments given
// (for example "-c:a mp2 -b:a 192k"); the container follows the name's extension unless the arguments choose one.
// The empty text when ffmpeg fails.
inline std::string FfmpegTone(const std::string& name, int rate, int channels, const std::string& codec,
                              double seconds = 2.0)
{
    const std::string path = ScratchPath(name);
    const std::string command =
        "ffmpeg -v quiet -y -f lavfi -i 'sine=frequency=330:sample_rate=" + std::to_string(rate) +
        ":duration=" + std::to_string(seconds) + "' -ac " + std::to_string(channels) + " " + codec + " '" + path + "'";
    return Shell(command) ? path : std::string();
}

// Two seconds of a 330 Hz tone at 8000 Hz, mono, as FLAC in Matroska written to a pipe: the file states no
// duration. The empty text when ffmpeg fails.
inline std::string FfmpegUntimedStream(const std::string& name)
{
    const std::string path = ScratchPath(name);
    // The inner redirection keeps the stream; Shell's own sends only the subshell's output away.
    const bool made = Shell("(ffmpeg -v quiet -y -f lavfi -i 'sine=frequency=330:sample_rate=8000:duration=2' -c:a "
                            "flac -f matroska pipe:1 > '" +
                            path + "')");
    return made ? path : std::string();
}

// A copy of a file whose bytes from a third to half of its length are overwritten with `fill`: a stream that
// decodes well for a while and then fails.
inline std::string DamagedCopy(const std::string& path, const std::string& name, char fill)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = bytes.size() / 3; i < bytes.size() / 2; ++i)
        bytes[i] = fill;
    const std::string copy = ScratchPath(name);
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

} // namespace SxTest
