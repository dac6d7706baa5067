// Type detection examines whatever bytes a file starts with. Every input is examined by a registration list that
// holds every header probe under its type's name, from memory and through a real file; nothing may crash or read
// beyond the bytes given, and both roads must agree on the type.
//
// Input: byte 0 chooses the file's extension, the rest is the file.
#include "formats/FormatRegistry.h"
#include "formats/TypeProbes.h"
#include "tests/formats/PlainAudioFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

template <const char* Name> Sap::AudioFile* Make()
{
    return new Plain::PlainFile(Name);
}

constexpr char kWave[] = "Wave", kXac[] = "Extended Audio", kApple[] = "Apple", kAppleC[] = "Apple-C",
               kAmiga[] = "Amiga", kSun[] = "Sun", kVoc[] = "Sound Blaster", kRaw[] = "Raw", kSds[] = "MIDI 乐器采样",
               kSmp[] = "Sample Vision", kText[] = "Numerical Text", kTmp[] = "Sonatrix 临时文件", kMat[] = "Matlab";

const AudioRegister kRecords[] = {
    {kTmp, 0x40, "tmp", ProbeTemporary, Make<kTmp>},        {kMat, 0xC0, "mat", ProbeMatlab, Make<kMat>},
    {kText, 0xC0, "txt", ProbeNumericalText, Make<kText>},  {kSmp, 0xC0, "smp", ProbeSampleVision, Make<kSmp>},
    {kSds, 0xC0, "sds", ProbeMidiSample, Make<kSds>},       {kRaw, 0x4C1, "snd, raw", nullptr, Make<kRaw>},
    {kVoc, 0xC0, "voc", ProbeSoundBlaster, Make<kVoc>},     {kSun, 0xC0, "au", ProbeSun, Make<kSun>},
    {kAmiga, 0x1C0, "iff", ProbeApple, Make<kAmiga>},       {kAppleC, 0x3C0, "aifc, afc", ProbeApple, Make<kAppleC>},
    {kApple, 0x3C0, "aiff, aif", ProbeApple, Make<kApple>}, {kXac, 0x3C0, "xac", ProbeExtendedAudio, Make<kXac>},
    {kWave, 0x3C0, "wav", ProbeWave, Make<kWave>},
};

const char* const kExtensions[] = {".wav", ".mp2", ".TMP", ".tmp", ".txt", ".aif", ".snd", "", ".x.y", ".VOC", ".mat"};

const AudioRegistry& Registry()
{
    static const AudioRegistry registry = [] {
        AudioRegistry r;
        for (const AudioRegister& record : kRecords)
            Check(r.Add(&record));
        return r;
    }();
    return registry;
}

// A folder of this process for the input files, removed at exit. The exit handler reads a plain buffer, which
// outlives every static object.
char folderPath[4096];

const char* Folder()
{
    if (!folderPath[0]) {
        const std::string f =
            (std::filesystem::temp_directory_path() / ("sx-detect-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(f);
        std::snprintf(folderPath, sizeof folderPath, "%s", f.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folderPath, ignored);
        });
    }
    return folderPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string extension = kExtensions[data[0] % std::size(kExtensions)];
    const size_t fileSize = size - 1;
    const int count = static_cast<int>(std::min<size_t>(fileSize, kProbeBytes));

    // Exactly the bytes a probe may see, so that a read beyond them is caught.
    std::unique_ptr<uint8_t[]> head(new uint8_t[count > 0 ? count : 1]);
    std::memcpy(head.get(), data + 1, count);
    const std::string path = std::string(Folder()) + "/input" + extension;
    const AudioRegister* examined = Registry().Examine(path.c_str(), head.get(), count);
    Check(!examined || examined->probe);

    // The file road reads the same first bytes and must name the same type.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        Check(std::fwrite(data + 1, 1, fileSize, f) == fileSize);
        std::fclose(f);
        Sap::AudioFile* file = Registry().DetectAudioFileType(path.c_str());
        Check((file != nullptr) == (examined != nullptr));
        if (file) {
            Check(std::strcmp(file->GetName(), examined->name) == 0);
            file->Release();
        }
        std::remove(path.c_str());
    }

    // The input as a path: the extension is empty or a lower-case tail that starts with its dot.
    const std::string asPath(reinterpret_cast<const char*>(data + 1), fileSize);
    const std::string tail = ProbeExtension(asPath.c_str());
    Check(tail.empty() || (tail[0] == '.' && tail.size() < 50 && tail.find('/') == std::string::npos));
    for (char c : tail)
        Check(!(c >= 'A' && c <= 'Z'));
    unsigned values[4];
    const int scanned = ScanNumericalTextHeader(asPath.data(), static_cast<int>(asPath.size()), values);
    Check(scanned >= 0 && scanned <= 4);
    return 0;
}
