// The Wave type reads whatever a file holds: every input is a file opened through the Wave reader (with cue and
// information lists attached, so the "cue ", "adtl" and "INFO" readers run, and compressed data through the codec
// manager), read, sought and read to its end, described, and written back in its own format. Nothing may crash,
// read or write out of bounds, hang, or let an exception cross the file-object interface; results keep their
// contracts (at most the frames asked for, statuses within range).
//
// Input: the file itself. Its last byte chooses the asker's answer (bit 0: No instead of Yes) and whether the
// lists are attached (bit 1: none).
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "formats/Wave.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class FixedAsker : public Sap::Asker {
public:
    explicit FixedAsker(int answer) : answer(answer) {}
    int Ask(const char* question, int, int) noexcept override
    {
        Check(question != nullptr);
        return answer;
    }
    void Release() noexcept override {}
    int answer;
};

const std::string& Path(const char* suffix)
{
    static std::string paths[2];
    const int which = std::strcmp(suffix, "in") == 0 ? 0 : 1;
    if (paths[which].empty())
        paths[which] = (std::filesystem::temp_directory_path() /
                        ("sxwavefuzz-" + std::to_string(getpid()) + "-" + suffix + ".wav"))
                           .string();
    return paths[which];
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

constexpr int kMaxFrames = 1 << 16; // enough to reach every chunk a small input can describe

// Reads up to kMaxFrames frames; the frames read.
int64_t ReadSome(Wave& wave, int channels, std::vector<float>& into)
{
    std::vector<float> buffer(static_cast<size_t>(1000) * channels + 16, 12345.0f);
    int64_t total = 0;
    while (total < kMaxFrames) {
        const int got = wave.Read(buffer.data(), 1000);
        Check(got <= 1000 && got >= -23);
        if (got <= 0)
            break;
        into.insert(into.end(), buffer.begin(), buffer.begin() + static_cast<long>(got) * channels);
        Check(buffer[static_cast<size_t>(got) * channels] == 12345.0f || got < 1000); // nothing past the frames
        total += got;
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t control = size > 0 ? data[size - 1] : 0;
    if (!WriteFile(Path("in"), data, size))
        return 0;
    SXCueList cues;
    SXInfoList info;
    FixedAsker asker(control & 1 ? Sap::AskNo : Sap::AskYes);
    Wave wave;
    if (!(control & 2))
        wave.Attach(&cues, &info, &asker);
    const int status = wave.OpenRead(Path("in").c_str(), nullptr);
    Check(status >= 0 && status <= 23);
    std::unique_ptr<Sap::Format, void (*)(Sap::Format*)> format(wave.GetFormat(), [](Sap::Format* f) { f->Release(); });
    Check(format != nullptr);
    Check(format->GetDescription() != nullptr);
    Check(std::strlen(format->GetDescription()) < 130);
    if (status != Serr::StatusOk) {
        Check(wave.GetLength() == 0);
        Check(wave.Read(nullptr, 1) == -19);
        return 0;
    }
    const int channels = format->GetChannels();
    Check(channels >= 1 && channels <= 2);
    Check(wave.GetLength() >= 0);
    for (int i = 0; i < cues.count; ++i)
        Check(cues.Get(i) != nullptr && cues.Get(i)->name != nullptr && cues.Get(i)->position >= 0.0);

    std::vector<float> first;
    const int64_t read = ReadSome(wave, channels, first);
    if (wave.GetLength() > 0) {
        const int seek = wave.Seek(wave.GetLength() / 2);
        Check(seek >= 0 && seek <= 23);
        std::vector<float> rest;
        ReadSome(wave, channels, rest);
    }
    Check(wave.Seek(0) >= 0);
    Check(wave.CloseRead() >= 0);

    // Written back in the format it was read in, then read again.
    Wave writer;
    if (!(control & 2))
        writer.Attach(&cues, &info, nullptr);
    if (writer.OpenWrite(Path("out").c_str(), format.get()) == 0) {
        const int64_t frames = std::min<int64_t>(read, 20000);
        const int wrote = frames > 0 ? writer.Write(first.data(), static_cast<int>(frames)) : 0;
        Check(wrote >= 0 && wrote <= 23);
        Check(writer.CloseWrite() >= 0);
        Wave again;
        const int reopened = again.OpenRead(Path("out").c_str(), nullptr);
        Check(reopened >= 0 && reopened <= 23);
        if (reopened == 0 && wrote == 0 && (format->GetFlags() & Sap::FormatDecodeWhole) == 0)
            Check(again.GetLength() == frames);
    }
    std::remove(Path("out").c_str());
    return 0;
}
