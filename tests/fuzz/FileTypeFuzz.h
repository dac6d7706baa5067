// The road every file type's fuzz target takes with its input: the bytes become a file, which a file object of the
// type opens (with cue and information lists and an asker, unless the input says otherwise), describes, reads to
// its end, seeks, reads again and closes; what it read is written back in the format it was read in and read once
// more. Nothing may crash, read or write out of bounds, hang, or let an exception cross the file-object interface;
// results keep their contracts (at most the frames asked for, nothing written past them, statuses within range,
// the length of a reopened file no shorter than the frames written unless the type only estimates it).
//
// The last byte of an input controls the road: bit 0 answers the asker's questions with No instead of Yes, bit 1
// leaves the lists and the asker off.
#pragma once

#include "engine/Holders.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "sdk/Sap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace FileTypeFuzz {

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

inline bool IsStatus(int status)
{
    return status >= 0 && status <= 23;
}

class FixedAsker : public Sap::Asker {
public:
    explicit FixedAsker(int answer) : answer(answer) {}
    int Ask(const char* question, int, int) noexcept override
    {
        Check(question != nullptr && question[0] != '\0');
        return answer;
    }
    void Release() noexcept override {}
    int answer;
};

// A path of this process for the input or the output file, with the extension given.
inline std::string Path(const char* tag, const char* extension)
{
    return (std::filesystem::temp_directory_path() /
            ("sxfuzz-" + std::to_string(getpid()) + "-" + tag + "." + extension))
        .string();
}

inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

constexpr int kMaxFrames = 1 << 16; // enough to reach every part a small input can describe

// Reads up to kMaxFrames frames in blocks of 1000; the frames read, appended to `into`.
inline int64_t ReadSome(Sap::AudioFile& file, int channels, std::vector<float>& into)
{
    std::vector<float> buffer(static_cast<size_t>(1000) * channels + 16);
    int64_t total = 0;
    while (total < kMaxFrames) {
        // Marked afresh for every read, so that what an earlier read left is not taken for this one's writing.
        std::fill(buffer.begin(), buffer.end(), 12345.0f);
        const int got = file.Read(buffer.data(), 1000);
        Check(got <= 1000 && got >= -23);
        if (got <= 0)
            break;
        // Nothing past the frames delivered.
        Check(buffer[static_cast<size_t>(got) * channels] == 12345.0f);
        into.insert(into.end(), buffer.begin(), buffer.begin() + static_cast<long>(got) * channels);
        total += got;
    }
    return total;
}

// The road of one input. `make` makes a file object of the type; `format` is handed to OpenRead (null for a type
// that detects its format).
template <class Make>
void Exercise(Make make, const uint8_t* data, size_t size, const char* extension, Sap::Format* format = nullptr)
{
    const uint8_t control = size > 0 ? data[size - 1] : 0;
    const std::string in = Path("in", extension);
    const std::string out = Path("out", extension);
    if (!WriteFile(in, data, size))
        return;
    SXCueList cues;
    SXInfoList info;
    FixedAsker asker(control & 1 ? Sap::AskNo : Sap::AskYes);
    PluginPtr<Sap::AudioFile> file(make());
    if (!(control & 2))
        file->Attach(&cues, &info, &asker);
    const int status = file->OpenRead(in.c_str(), format);
    Check(IsStatus(status));
    PluginPtr<Sap::Format> read(file->GetFormat());
    Check(read != nullptr);
    Check(read->GetDescription() != nullptr && std::strlen(read->GetDescription()) < 120);
    if (status != Serr::StatusOk) {
        Check(file->GetLength() == 0);
        Check(file->Read(nullptr, 1) == -19);
        std::remove(in.c_str());
        return;
    }
    const int channels = read->GetChannels();
    Check(channels >= 1 && channels <= 2);
    Check(read->GetRate() > 0);
    Check(file->GetLength() >= 0);
    for (int i = 0; i < cues.count; ++i)
        Check(cues.Get(i) != nullptr && cues.Get(i)->name != nullptr && cues.Get(i)->text != nullptr);

    std::vector<float> first;
    const int64_t frames = ReadSome(*file, channels, first);
    if (file->GetLength() > 0) {
        Check(IsStatus(file->Seek(std::min<int64_t>(file->GetLength() / 2, kMaxFrames))));
        std::vector<float> rest;
        ReadSome(*file, channels, rest);
    }
    Check(IsStatus(file->Seek(0)));
    Check(IsStatus(file->CloseRead()));
    Check(file->GetLength() == 0);
    std::remove(in.c_str());

    // Written back in the format it was read in, then read again.
    PluginPtr<Sap::AudioFile> writer(make());
    if (!(control & 2))
        writer->Attach(&cues, &info, nullptr);
    if (writer->OpenWrite(out.c_str(), read.get()) == Serr::StatusOk) {
        const int count = static_cast<int>(std::min<int64_t>(frames, 20000));
        const int wrote = count > 0 ? writer->Write(first.data(), count) : 0;
        Check(IsStatus(wrote));
        const int closed = writer->CloseWrite();
        Check(IsStatus(closed));
        PluginPtr<Sap::AudioFile> again(make());
        const int reopened = again->OpenRead(out.c_str(), read.get());
        Check(IsStatus(reopened));
        if (reopened == 0 && wrote == 0 && closed == 0 && (read->GetFlags() & Sap::FormatLengthEstimate) == 0)
            Check(again->GetLength() >= count);
    }
    std::remove(out.c_str());
}

} // namespace FileTypeFuzz
