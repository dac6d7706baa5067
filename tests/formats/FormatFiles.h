// Helpers of the tests of the built-in file types beside Wave: files assembled with the byte-order helpers, a file
// object opened on them with lists and an asker, writing frames through a file object, and a test signal.
#pragma once

#include "WaveFiles.h"

#include "engine/Holders.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "platform/system/ByteOrder.h"
#include "sdk/Sap.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace FormatFiles {

using WaveFiles::Bytes;
using WaveFiles::CountingAsker;
using WaveFiles::ReadAll;
using WaveFiles::ReadFile;
using WaveFiles::WriteFile;

// The bytes assembled in a ByteWriter.
inline Bytes Of(const SxSys::ByteWriter& w)
{
    return w.bytes;
}

inline std::string WriteScratch(const std::string& name, const Bytes& bytes)
{
    const std::string path = SxTest::ScratchPath(name);
    WriteFile(path, bytes);
    return path;
}

// A file object of type T opened on the bytes (written to a scratch file of that name) with lists and an asker
// that answers `answer`; `format` is handed to OpenRead.
template <class T> struct Opened {
    explicit Opened(const Bytes& bytes, const char* name, int answer = Sap::AskYes, Sap::Format* format = nullptr)
        : asker(answer), path(WriteScratch(name, bytes))
    {
        file.Attach(&cues, &info, &asker);
        status = file.OpenRead(path.c_str(), format);
    }
    // The format of the open file.
    PluginPtr<Sap::Format> Format() { return PluginPtr<Sap::Format>(file.GetFormat()); }
    std::vector<float> Samples(int channels) { return ReadAll(file, channels); }

    SXCueList cues;
    SXInfoList info;
    CountingAsker asker;
    std::string path;
    T file;
    int status;
};

// Writes the interleaved frames through the file object in pieces of 1000 frames; the first status that is not 0,
// else the status of the closing.
inline int WriteThrough(Sap::AudioFile& file, const std::string& path, Sap::Format* format,
                        const std::vector<float>& samples, int channels, Sap::CueList* cues = nullptr,
                        Sap::InfoList* info = nullptr)
{
    file.Attach(cues, info, nullptr);
    const int open = file.OpenWrite(path.c_str(), format);
    if (open != 0)
        return open;
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int at = 0; at < frames; at += 1000) {
        const int n = std::min(1000, frames - at);
        const int status = file.Write(samples.data() + static_cast<size_t>(at) * channels, n);
        if (status != Serr::StatusOk) {
            file.CloseWrite();
            return status;
        }
    }
    return file.CloseWrite();
}

// A deterministic signal within -0.8..0.8: a sweep per channel with a little noise.
inline std::vector<float> Signal(int frames, int channels, double rate = 8000.0)
{
    std::vector<float> s(static_cast<size_t>(frames) * channels);
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = i / rate;
            s[static_cast<size_t>(i) * channels + c] = static_cast<float>(
                0.7 * std::sin(2 * M_PI * (200 + 300 * c) * t * (1 + t)) + 0.05 * ((noise >> 8) / 16777216.0 - 0.5));
        }
    return s;
}

// The largest difference between two sample vectors over their common length; a size mismatch counts as 1e9.
inline double WorstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 1e9;
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
    return worst;
}

// A cue with owned texts to hand to a cue list.
inline void AddCue(SXCueList& cues, double seconds, const char* name, const char* text)
{
    Sap::Cue cue{seconds, const_cast<char*>(name), const_cast<char*>(text)};
    cues.Add(&cue);
}

} // namespace FormatFiles
