// The Open dialog's filter against what the program opens: ffmpeg writes a short tone in every audio container it
// can make here, each file is opened as File > Open reads it (through the format manager), and the filter's first
// entry ("支持的文件") must name exactly what opens: every fixture that opens has its extension there, and every
// extension the system decoding type offers there opens.
#include "components/OpenFilter.h"

#include "engine/Holders.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The extensions (lower case, without dots) of a filter entry's patterns: "*.wav;*.avi" gives wav and avi.
std::set<std::string> Extensions(const std::string& patterns)
{
    std::set<std::string> extensions;
    std::stringstream list(patterns);
    for (std::string pattern; std::getline(list, pattern, ';');)
        if (pattern.rfind("*.", 0) == 0)
            extensions.insert(pattern.substr(2));
    return extensions;
}

// The filter's "description|patterns" pairs.
std::vector<std::pair<std::string, std::string>> Entries(const std::string& filter)
{
    std::vector<std::string> parts;
    std::stringstream text(filter);
    for (std::string part; std::getline(text, part, '|');)
        parts.push_back(part);
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        entries.emplace_back(parts[i], parts[i + 1]);
    return entries;
}

struct Fixture {
    const char* extension;
    const char* codec; // ffmpeg's arguments after the channel count
};

// Every audio file ffmpeg makes that a user may hold, by its usual extension. The built-in types' own files (wav,
// aiff, au, voc, mp3) stand beside the system decoding type's.
const Fixture kFixtures[] = {
    {"wav", "-c:a pcm_s16le"},
    {"aiff", "-c:a pcm_s16be"},
    {"au", "-c:a pcm_s16be"},
    {"voc", "-c:a pcm_u8"},
    {"mp3", "-c:a libmp3lame"},
    {"flac", "-c:a flac"},
    {"ogg", "-c:a libvorbis"},
    {"oga", "-c:a flac -f oga"},
    {"opus", "-c:a libopus"},
    {"spx", "-c:a libspeex -ar 16000"},
    {"wma", "-c:a wmav2 -f asf"},
    {"wmv", "-c:a wmav2 -f asf"},
    {"mka", "-c:a flac -f matroska"},
    {"mkv", "-c:a libvorbis -f matroska"},
    {"webm", "-c:a libopus"},
    {"wv", "-c:a wavpack"},
    {"caf", "-c:a alac"},
    {"tta", "-c:a tta"},
    {"m4a", "-c:a aac -f ipod"},
    {"m4b", "-c:a aac -f ipod"},
    {"mp4", "-c:a aac"},
    {"mov", "-c:a aac"},
    {"3gp", "-c:a aac -f 3gp"},
    {"aac", "-c:a aac -f adts"},
    {"ac3", "-c:a ac3"},
    {"eac3", "-c:a eac3"},
    {"dts", "-c:a dca -strict -2 -ar 48000"},
    {"mp2", "-c:a mp2"},
    {"mpa", "-c:a mp2 -f mp2"},
    {"mpg", "-c:a mp2 -f mpeg"},
    {"avi", "-c:a pcm_s16le"},
    {"w64", "-c:a pcm_s16le"},
};

class OpenFilter : public SxTest::FfmpegOracle {
protected:
    AudioManager manager{false};
};

TEST_F(OpenFilter, TheSupportedFilesAreExactlyWhatOpens)
{
    if (IsSkipped())
        return;
    const auto entries = Entries(OpenFileFilter(&manager));
    ASSERT_GE(entries.size(), 3u);
    ASSERT_EQ(entries.front().first, InterfaceText(Text::SupportedFiles));
    const std::set<std::string> supported = Extensions(entries.front().second);
    std::set<std::string> system;
    for (const auto& [description, patterns] : entries)
        if (description.rfind("System ", 0) == 0)
            system = Extensions(patterns);
    ASSERT_FALSE(system.empty()) << "the system decoding type has its own entry";

    std::set<std::string> opened;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.extension);
        const std::string path = SxTest::FfmpegTone(std::string("tone.") + f.extension, 44100, 2, f.codec, 0.5);
        if (path.empty()) {
            ADD_FAILURE() << "ffmpeg could not make the fixture";
            continue;
        }
        PluginPtr<Sap::AudioFile> file;
        try {
            file.reset(OpenAudioFileWithoutLists(path.c_str(), true));
        } catch (...) {
        }
        if (!file) {
            ADD_FAILURE() << "does not open";
            continue;
        }
        opened.insert(f.extension);
        EXPECT_TRUE(supported.count(f.extension)) << "opens, but the filter hides it (as " << file->GetName() << ")";
    }
    // What the system decoding type offers opens: no extension is offered on a guess.
    for (const std::string& extension : system)
        EXPECT_TRUE(opened.count(extension)) << "*." << extension << " is offered but has no fixture that opens";
    // Its own entry keeps its registered extensions first and names none twice.
    const std::string& patterns = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
                                      return e.first.rfind("System ", 0) == 0;
                                  })->second;
    EXPECT_EQ(patterns.rfind("*.avi;*.mp2;*.mov;*.mpg;*.mpa;*.mp4;*.ac3;*.aac;*.wmv;*.m4a;", 0), 0u) << patterns;
    EXPECT_EQ(std::count(patterns.begin(), patterns.end(), ';') + 1, static_cast<long>(system.size())) << patterns;
}

} // namespace
