// MPEG audio throughput, in seconds of sound per second (the "items" rate: frames of 44100 Hz sound), hot in the
// page cache, all in the same run:
// - decoding a 10-minute 320 kbit/s stereo MP3 to floats through the MPEG reader in 8192-frame blocks, beside
//   ffmpeg decoding the same file to raw floats ("-f f32le") and sox decoding it to raw floats. The tools' start-up
//   is taken off: each is also timed on a file of one second, and that time is subtracted;
// - encoding 10 minutes of stereo through the LAME library (128 kbit/s, the quality the type asks for), beside the
//   lame command on the same samples with the same settings, or, without that command, ffmpeg's libmp3lame.
#include "formats/Mpeg.h"

#include "engine/Holders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
constexpr int64_t kFrames = int64_t{kRate} * kSeconds;
constexpr int kBlockFrames = 8192;

bool Have(const std::string& tool)
{
    const std::string command = "command -v " + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Music-like stereo: a few partials that move, so the encoder has work like a real recording.
std::vector<float> Block(int64_t start)
{
    std::vector<float> block(2 * kBlockFrames);
    for (int i = 0; i < kBlockFrames; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        const double sweep = 220.0 * (1.0 + 0.5 * std::sin(0.3 * t));
        block[2 * i] =
            static_cast<float>(0.3 * std::sin(2 * M_PI * sweep * t) + 0.1 * std::sin(2 * M_PI * 3.1 * sweep * t));
        block[2 * i + 1] =
            static_cast<float>(0.3 * std::sin(2 * M_PI * 1.5 * sweep * t) + 0.05 * std::sin(2 * M_PI * 7000.0 * t));
    }
    return block;
}

MpegFormat Format(int bitRate)
{
    MpegFormat format;
    format.settings[MpegFormat::Rate] = kRate;
    format.settings[MpegFormat::BitRate] = format.settings[MpegFormat::MaxBitRate] = bitRate;
    format.settings[MpegFormat::ChannelMode] = 1;
    return format;
}

class Files {
public:
    const std::string& Folder()
    {
        if (folder.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            folder = pattern;
        }
        return folder;
    }
    // `seconds` of the stereo sound encoded at 320 kbit/s by our encoder.
    const std::string& Mp3(std::string& path, const char* name, int seconds)
    {
        if (!path.empty())
            return path;
        path = Folder() + "/" + name;
        MpegFormat format = Format(320000);
        Mpeg writer;
        if (writer.OpenWrite(path.c_str(), &format) != 0)
            std::abort();
        for (int64_t at = 0; at < int64_t{kRate} * seconds; at += kBlockFrames)
            if (writer.Write(Block(at).data(), kBlockFrames) != 0)
                std::abort();
        if (writer.CloseWrite() != 0)
            std::abort();
        return path;
    }
    // The same sound as 16-bit raw samples, for the lame command.
    const std::string& Raw(std::string& path, const char* name, int seconds)
    {
        if (!path.empty())
            return path;
        path = Folder() + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        std::vector<int16_t> samples(2 * kBlockFrames);
        for (int64_t at = 0; at < int64_t{kRate} * seconds; at += kBlockFrames) {
            const std::vector<float> block = Block(at);
            for (size_t i = 0; i < block.size(); ++i)
                samples[i] = static_cast<int16_t>(std::lrint(block[i] * 32767.0f));
            std::fwrite(samples.data(), 2, samples.size(), f);
        }
        std::fclose(f);
        return path;
    }
    const std::string& Long() { return Mp3(longMp3, "ten-minutes.mp3", kSeconds); }
    const std::string& Short() { return Mp3(shortMp3, "one-second.mp3", 1); }
    const std::string& LongRaw() { return Raw(longRaw, "ten-minutes.raw", kSeconds); }
    const std::string& ShortRaw() { return Raw(shortRaw, "one-second.raw", 1); }
    ~Files()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    std::string folder, longMp3, shortMp3, longRaw, shortRaw;
};
Files TestFiles;

double Seconds(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return status == 0 ? took.count() : -1.0;
}

// A tool's time on the long input less its time on the short one (its start-up), per iteration.
void PeerRun(benchmark::State& state, const std::string& longCommand, const std::string& shortCommand)
{
    Seconds(longCommand); // into the page cache
    for (auto _ : state) {
        const double startUp = Seconds(shortCommand);
        const double whole = Seconds(longCommand);
        if (startUp < 0 || whole < 0) {
            state.SkipWithError("the tool failed");
            break;
        }
        state.SetIterationTime(std::max(whole - startUp, 1e-6));
    }
    state.SetItemsProcessed(state.iterations() * (kFrames - kRate));
}

void MpegDecode320(benchmark::State& state)
{
    const std::string& path = TestFiles.Long();
    Mpeg mpeg;
    if (mpeg.OpenRead(path.c_str(), nullptr) != 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    std::vector<float> block(2 * kBlockFrames);
    int64_t frames = 0;
    for (auto _ : state) {
        mpeg.Seek(0);
        frames = 0;
        for (int n; (n = mpeg.Read(block.data(), kBlockFrames)) > 0;)
            frames += n;
        benchmark::DoNotOptimize(block.data());
    }
    if (frames < kFrames)
        state.SkipWithError("short read");
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(MpegDecode320)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void FfmpegDecode320(benchmark::State& state)
{
    if (!Have("ffmpeg"))
        return state.SkipWithError("ffmpeg is not installed");
    const auto command = [](const std::string& path) {
        return "ffmpeg -v error -y -i '" + path + "' -f f32le - > /dev/null";
    };
    PeerRun(state, command(TestFiles.Long()), command(TestFiles.Short()));
}
BENCHMARK(FfmpegDecode320)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void SoxDecode320(benchmark::State& state)
{
    if (!Have("sox"))
        return state.SkipWithError("sox is not installed");
    const auto command = [](const std::string& path) {
        return "sox -q -D '" + path + "' -t f32 -e floating-point - > /dev/null 2>&1";
    };
    PeerRun(state, command(TestFiles.Long()), command(TestFiles.Short()));
}
BENCHMARK(SoxDecode320)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void MpegEncode128(benchmark::State& state)
{
    std::vector<std::vector<float>> blocks;
    for (int64_t at = 0; at < kFrames; at += kBlockFrames)
        blocks.push_back(Block(at));
    const std::string path = TestFiles.Folder() + "/encoded.mp3";
    for (auto _ : state) {
        MpegFormat format = Format(128000);
        Mpeg writer;
        if (writer.OpenWrite(path.c_str(), &format) != 0) {
            state.SkipWithError("the encoder is missing");
            break;
        }
        for (const auto& block : blocks)
            writer.Write(block.data(), kBlockFrames);
        if (writer.CloseWrite() != 0)
            state.SkipWithError("encoding failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()) * kBlockFrames);
}
BENCHMARK(MpegEncode128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The peer encoder: the lame command (joint stereo, 128 kbit/s, quality 2: what the type asks of the library),
// else ffmpeg's libmp3lame with the same settings.
void PeerEncode128(benchmark::State& state)
{
    const std::string out = TestFiles.Folder() + "/peer.mp3";
    std::string longCommand, shortCommand;
    if (Have("lame")) {
        const auto command = [&](const std::string& raw) {
            return "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 -q 2 '" + raw + "' '" +
                   out + "'";
        };
        longCommand = command(TestFiles.LongRaw());
        shortCommand = command(TestFiles.ShortRaw());
        state.SetLabel("lame");
    } else if (Have("ffmpeg")) {
        const auto command = [&](const std::string& raw) {
            return "ffmpeg -v error -y -f s16le -ar 44100 -ac 2 -i '" + raw +
                   "' -c:a libmp3lame -b:a 128k -joint_stereo 1 -compression_level 2 '" + out + "'";
        };
        longCommand = command(TestFiles.LongRaw());
        shortCommand = command(TestFiles.ShortRaw());
        state.SetLabel("ffmpeg libmp3lame");
    } else {
        return state.SkipWithError("neither lame nor ffmpeg is installed");
    }
    PeerRun(state, longCommand, shortCommand);
}
BENCHMARK(PeerEncode128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
