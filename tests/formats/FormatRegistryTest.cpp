// Type detection: the header probes, the extension a probe sees, the fixed examination order of the registration
// list, creation by name or path, and the built-in module record.
#include "formats/FormatRegistry.h"
#include "formats/TypeProbes.h"
#include "platform/system/ByteOrder.h"
#include "tests/formats/PlainAudioFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays the start text over a block of exactly size bytes and cuts it if the block is shorter.
// Make("SXTM", 13) gives the four letters and nine zeros, so a test sets the length a probe sees
// to the byte.
Bytes Make(const std::string& start, size_t size, uint8_t fill = 0)
{
    Bytes b(size, fill);
    std::memcpy(b.data(), start.data(), std::min(start.size(), size));
    return b;
}

// Overwrites in place and never grows the block, so at plus the text length must stay within
// b.size().
void Put(Bytes& b, size_t at, const std::string& text)
{
    std::memcpy(b.data() + at, text.data(), text.size());
}

// Pads the line with blanks to 80 bytes and cuts a longer one. The 79-byte case below drops one
// trailing blank, so only the length differs from an accepted header.
Bytes TextHeader(const std::string& line)
{
    Bytes b(80, ' ');
    std::memcpy(b.data(), line.data(), std::min<size_t>(line.size(), 80));
    return b;
}

// Writes up to byte 11, so size must be at least 12, which is the shortest length the cases ask
// for.
Bytes Temporary(uint32_t rate, uint16_t channels, uint16_t reserved, size_t size = 20)
{
    Bytes b = Make("SXTM", size);
    SxSys::PutLe32(b.data() + 4, rate);
    SxSys::PutLe16(b.data() + 8, channels);
    SxSys::PutLe16(b.data() + 10, reserved);
    return b;
}

// One call of a probe and its expected answer. The path handed over is the same for every case, so
// only the bytes, their count and the extension can change the outcome.
struct ProbeCase {
    const char* what;
    AudioProbe probe;
    Bytes bytes;
    const char* extension;
    bool accepted;
};

TEST(TypeProbes, AcceptExactlyTheirHeaders)
{
    Bytes wave = Make("RIFF", 36);
    Put(wave, 8, "WAVE");
    // Many cases come in pairs one byte apart, such as 36 bytes accepted and 35 refused, which
    // pins the shortest header a probe takes.
    Bytes shortWave(wave.begin(), wave.end() - 1);
    Bytes xac = Make("XACFF100", 97);
    Put(xac, 16, "FORMAT  ");
    xac[24] = 40;
    Bytes xacWrongSize = xac;
    // Byte 24 stays 40 and only its neighbour changes, so a probe that compared the low byte alone
    // would wrongly accept this header.
    xacWrongSize[25] = 1;
    Bytes sds(21, 0);
    // A MIDI system exclusive message, opened by F0 and closed by F7. Cutting it to 20 bytes also
    // takes away the closing F7.
    sds[0] = 0xF0, sds[1] = 0x7E, sds[3] = 0x01, sds[20] = 0xF7;
    Bytes sds20(sds.begin(), sds.end() - 1);
    const Bytes text = TextHeader("[ASCII 44100Hz, Channels: 2, Samples: 1000, Flags: 0]");

    const std::vector<ProbeCase> cases = {
        {"wave", ProbeWave, wave, ".wav", true},
        {"wave without extension", ProbeWave, wave, "", true},
        {"wave named .mp2", ProbeWave, wave, ".mp2", false},
        {"wave of 35 bytes", ProbeWave, shortWave, ".wav", false},
        {"riff of another form", ProbeWave, Make("RIFFxxxxAVI ", 40), ".wav", false},
        {"aiff", ProbeApple, Make("FORMxxxxAIFF", 38), ".aif", true},
        {"aiff-c", ProbeApple, Make("FORMxxxxAIFC", 38), "", true},
        {"8svx", ProbeApple, Make("FORMxxxx8SVX", 38), ".iff", true},
        {"aiff of 37 bytes", ProbeApple, Make("FORMxxxxAIFF", 37), ".aif", false},
        {"another iff form", ProbeApple, Make("FORMxxxxILBM", 38), ".iff", false},
        {"extended audio", ProbeExtendedAudio, xac, ".xac", true},
        {"extended audio of 96 bytes", ProbeExtendedAudio, Bytes(xac.begin(), xac.end() - 1), ".xac", false},
        {"extended audio, wrong format size", ProbeExtendedAudio, xacWrongSize, ".xac", false},
        {"sun", ProbeSun, Make(".snd", 25), ".au", true},
        {"sun little-endian", ProbeSun, Make("dns.", 25), ".au", true},
        {"sun of 24 bytes", ProbeSun, Make(".snd", 24), ".au", false},
        {"voc", ProbeSoundBlaster, Make("Creative Voice File\x1A", 27), ".voc", true},
        {"voc without its end mark", ProbeSoundBlaster, Make("Creative Voice File ", 27), ".voc", false},
        {"voc of 26 bytes", ProbeSoundBlaster, Make("Creative Voice File\x1A", 26), ".voc", false},
        {"sample dump", ProbeMidiSample, sds, ".sds", true},
        {"sample dump of 20 bytes", ProbeMidiSample, sds20, ".sds", false},
        {"sample vision", ProbeSampleVision, Make("SOUND SAMPLE DATA ", 117), ".smp", true},
        {"sample vision of 116 bytes", ProbeSampleVision, Make("SOUND SAMPLE DATA ", 116), ".smp", false},
        {"numerical text", ProbeNumericalText, TextHeader("[ASCII 44100Hz, Channels: 2, Samples: 1000, Flags: 0]"),
         ".txt", true},
        {"numerical text, extra blanks", ProbeNumericalText,
         TextHeader("[ASCII  8000Hz,   Channels: 1, Samples:   7, Flags: 1]"), ".dat", true},
        {"numerical text, three numbers", ProbeNumericalText,
         TextHeader("[ASCII 44100Hz, Channels: 2, Samples: 1000, Flags: x]"), ".txt", false},
        {"numerical text, no bracket", ProbeNumericalText,
         TextHeader("[ASCII 44100Hz, Channels: 2, Samples: 1000, Flags: 0"), ".txt", false},
        {"numerical text of 79 bytes", ProbeNumericalText, Bytes(text.begin(), text.end() - 1), ".txt", false},
        {"temporary", ProbeTemporary, Temporary(44100, 2, 0), ".tmp", true},
        {"temporary of 13 bytes", ProbeTemporary, Temporary(44100, 2, 0, 13), ".tmp", true},
        {"temporary of 12 bytes", ProbeTemporary, Temporary(44100, 2, 0, 12), ".tmp", false},
        {"temporary, other extension", ProbeTemporary, Temporary(44100, 2, 0), ".raw", false},
        {"temporary, rate 300000", ProbeTemporary, Temporary(300000, 2, 0), ".tmp", false},
        {"temporary, 3 channels", ProbeTemporary, Temporary(44100, 3, 0), ".tmp", false},
        {"temporary, reserved word set", ProbeTemporary, Temporary(44100, 1, 1), ".tmp", false},
    };
    // All cases share this one check, so the label is what tells a failing case apart; EXPECT lets
    // the remaining cases run.
    for (const ProbeCase& c : cases)
        EXPECT_EQ(c.probe("/x", c.bytes.data(), static_cast<int>(c.bytes.size()), c.extension), c.accepted) << c.what;
}

// The scan returns how many numbers it read before the text stopped matching. The first 20
// characters of the full line end after "Chan", so only the rate counts there.
TEST(TypeProbes, NumericalTextScanCountsNumbersLikeTheLibraryScan)
{
    unsigned v[4] = {};
    const char full[] = "[ASCII 44100Hz, Channels: 2, Samples: 1000, Flags: 1]";
    EXPECT_EQ(ScanNumericalTextHeader(full, sizeof full - 1, v), 4);
    EXPECT_EQ(v[0], 44100u);
    EXPECT_EQ(v[1], 2u);
    EXPECT_EQ(v[2], 1000u);
    EXPECT_EQ(v[3], 1u);
    // A cut text scans as far as it goes; the last number needs no bracket after it.
    EXPECT_EQ(ScanNumericalTextHeader(full, 20, v), 1);
    // The count of 46 covers the 45 characters of the text and the literal's closing NUL.
    EXPECT_EQ(ScanNumericalTextHeader("[ASCII 1Hz, Channels: 2, Samples: 3, Flags: 4", 46, v), 4);
    // The letters must match in case: "[ascii" fails before any number is reached.
    EXPECT_EQ(ScanNumericalTextHeader("[ascii 1Hz", 10, v), 0);
    // A NUL ends the text.
    const char withNul[] = "[ASCII 1Hz, Chan\0nels: 2, Samples: 3, Flags: 4]";
    // The count reaches past the embedded NUL to the closing bracket, so it is the NUL that ends
    // the scan after the rate.
    EXPECT_EQ(ScanNumericalTextHeader(withNul, sizeof withNul - 1, v), 1);
}

// A dot in a directory name does not count, and a lone trailing dot is itself the extension. The
// last two cases pin the length limit: 49 characters including the dot are kept, while 50 give an
// empty extension.
TEST(ProbeExtension, IsTheLowerCaseTailOfTheFileName)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/music/a.WAV", ".wav"},
        {"/music/a.b.Aif", ".aif"},
        {"/music/noext", ""},
        {"/a.b/file", ""},
        {"./x.tmp", ".tmp"},
        {"/music/trailing.", "."},
        {"/m/a.0123456789012345678901234567890123456789012345678", ""},
        {"/m/a.012345678901234567890123456789012345678901234567", ".012345678901234567890123456789012345678901234567"},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(ProbeExtension(path), extension) << path;
}

// Records of this test: a probe that accepts everything and one that accepts plain headers, so that list order
// alone decides.
bool AcceptAll(const char*, const uint8_t*, int, const char*)
{
    return true;
}
bool AcceptPlain(const char*, const uint8_t* bytes, int count, const char*)
{
    return Plain::IsHeader(bytes, count);
}
// One parameterless factory per name, since the record's factory gets no argument to tell types
// apart. The name must be an array with static storage, as a string literal cannot be a template
// argument; hence the constants below. The caller releases the object.
template <const char* Name> Sap::AudioFile* MakeFile()
{
    return new Plain::PlainFile(Name);
}

constexpr char kWave[] = "Wave";
constexpr char kApple[] = "Apple";
constexpr char kAppleC[] = "Apple-C";
constexpr char kSun[] = "Sun";
constexpr char kRaw[] = "Raw";
constexpr char kSystem[] = "System";
constexpr char kOther[] = "Test Other";

const AudioRegister kWaveRecord = {kWave, 0x3C0, "wav", ProbeWave, MakeFile<kWave>};
const AudioRegister kAppleRecord = {kApple, 0x3C0, "aiff, aif", ProbeApple, MakeFile<kApple>};
// Shares its probe with Apple, so both accept the same headers and only their order decides
// between them.
const AudioRegister kAppleCRecord = {kAppleC, 0x3C0, "aifc, afc", ProbeApple, MakeFile<kAppleC>};
const AudioRegister kSunRecord = {kSun, 0xC0, "au", ProbeSun, MakeFile<kSun>};
// Without a probe the type can be registered but is passed over in detection; a missing factory,
// by contrast, makes Add refuse a record.
const AudioRegister kRawRecord = {kRaw, 0x4C1, "snd, raw", nullptr, MakeFile<kRaw>};
const AudioRegister kSystemRecord = {kSystem, 0x40, "avi, mp2", AcceptAll, MakeFile<kSystem>};
const AudioRegister kOtherRecord = {kOther, 0x40, "oth", AcceptPlain, MakeFile<kOther>};

// Each test gets a fresh registry holding the seven records above, so nothing registered in one
// test reaches another.
class Detection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered out of order on purpose: the list keeps the fixed order.
        for (const AudioRegister* r :
             {&kOtherRecord, &kSystemRecord, &kSunRecord, &kAppleCRecord, &kRawRecord, &kAppleRecord, &kWaveRecord})
            ASSERT_TRUE(registry.Add(r));
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = SxTest::ScratchPath(name);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is handed to detection.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    std::string Detected(const std::string& path)
    {
        Sap::AudioFile* file = registry.DetectAudioFileType(path.c_str());
        if (!file)
            return "none";
        // The name is copied before Release, which may destroy the object that supplied it.
        std::string name = file->GetName();
        file->Release();
        return name;
    }

    AudioRegistry registry;
};

TEST_F(Detection, ListKeepsTheFixedOrderAndRefusesDoubles)
{
    std::vector<std::string> names;
    for (const AudioRegister* r : registry.Records())
        names.push_back(r->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Wave", "Apple", "Apple-C", "Sun", "Raw", "System", "Test Other"}));
    // Three refusals: a record already in the list, one without a factory and a null pointer. The
    // count of 7 checked below shows that none of them left a trace.
    EXPECT_FALSE(registry.Add(&kWaveRecord));
    const AudioRegister noFactory = {"Test None", 0x40, "x", AcceptAll, nullptr};
    EXPECT_FALSE(registry.Add(&noFactory));
    EXPECT_FALSE(registry.Add(nullptr));
    EXPECT_EQ(registry.Records().size(), 7u);
    EXPECT_EQ(AudioTypeRank("Wave"), 0);
    // Ranks are places in the fixed order, not in this list: System is sixth here yet ranks 15.
    // Names compare by case, so "wave" is unknown.
    EXPECT_EQ(AudioTypeRank("System"), 15);
    EXPECT_EQ(AudioTypeRank("wave"), kUnknownTypeRank);
}

TEST_F(Detection, FirstAcceptingTypeInListOrderWins)
{
    Bytes wave = Make("RIFF", 64);
    Put(wave, 8, "WAVE");
    Bytes aifc = Make("FORMxxxxAIFC", 64);
    EXPECT_EQ(Detected(Write("a.wav", wave)), "Wave");
    // Only later types (System here) may take a wave file named .mp2.
    EXPECT_EQ(Detected(Write("a.mp2", wave)), "System");
    // AIFF-C by path is an Apple object: Apple is examined before Apple-C.
    EXPECT_EQ(Detected(Write("a.aifc", aifc)), "Apple");
    // A wave header shorter than 36 bytes is not Wave.
    EXPECT_EQ(Detected(Write("short.wav", Bytes(wave.begin(), wave.begin() + 35))), "System");
    // System's probe accepts anything, so "none" shows that a file that cannot be opened gets no
    // type at all.
    EXPECT_EQ(Detected(SxTest::ScratchPath("missing.wav")), "none");
}

TEST_F(Detection, HeaderlessTypesAreNeverDetected)
{
    // A registry of its own, because System in the fixture would accept every file and hide the
    // result.
    AudioRegistry raw;
    ASSERT_TRUE(raw.Add(&kRawRecord));
    ASSERT_TRUE(raw.Add(&kSunRecord));
    EXPECT_EQ(raw.DetectAudioFileType(Write("a.snd", Bytes(100, 0x11)).c_str()), nullptr);
    EXPECT_EQ(raw.DetectAudioFileType(Write("a.raw", Bytes(100, 0x11)).c_str()), nullptr);
    // Sun's record lists only "au" and Raw lists "snd", yet the header makes this file Sun: the
    // listed extensions do not steer detection.
    Sap::AudioFile* sun = raw.DetectAudioFileType(Write("b.snd", Make(".snd", 40)).c_str());
    ASSERT_NE(sun, nullptr);
    EXPECT_STREQ(sun->GetName(), "Sun");
    sun->Release();
}

TEST_F(Detection, CreateTakesTypeNamesByteForByteAndExaminesPaths)
{
    struct Case {
        std::string text;
        std::string type;
    };
    // System comes before Test Other in the list and accepts everything, so this path yields
    // System despite the .oth extension.
    const std::string plain = Write("p.oth", Make("PLN1", 20));
    const std::vector<Case> cases = {
        {"Wave", "Wave"},        {"wave", "none"},  {"Apple-C", "Apple-C"},       {"", "none"},
        {"music/a.wav", "none"}, {plain, "System"}, {"Test Other", "Test Other"},
    };
    for (const Case& c : cases) {
        Sap::AudioFile* file = registry.Create(c.text.c_str());
        EXPECT_EQ(file ? std::string(file->GetName()) : "none", c.type) << c.text;
        if (file)
            file->Release();
    }
    EXPECT_EQ(registry.Create(nullptr), nullptr);
    EXPECT_TRUE(IsPathText("./a.wav"));
    // Backslashes mark a path too, whatever separator the platform uses.
    EXPECT_TRUE(IsPathText("C:\\a.wav"));
    EXPECT_FALSE(IsPathText("Wave"));
}

constexpr char kBuiltinTest[] = "Registry Test Type";
// Goes into the built-in registry shared by the whole program, so its name must differ from those
// of the real types.
const AudioRegister kBuiltinTestRecord = {kBuiltinTest, 0x40, "rtt, rt2", AcceptPlain, MakeFile<kBuiltinTest>};

TEST(BuiltinModule, RecordListsEveryRegisteredTypeAndCreatesThem)
{
    const Sap::Interface* record = GetBuiltinAudioInterface();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->version, 1.0f);
    EXPECT_EQ(record->create, &CreateBuiltinAudioFile);
    // Counted relative to the start, because the number of built-in types depends on what is
    // linked into the test program.
    const int before = record->count;

    ASSERT_TRUE(RegisterAudioType(&kBuiltinTestRecord));
    EXPECT_FALSE(RegisterAudioType(&kBuiltinTestRecord));
    // The record is updated in place: a pointer fetched before the registration shows the new
    // count and entries.
    EXPECT_EQ(GetBuiltinAudioInterface(), record);
    ASSERT_EQ(record->count, before + 1);
    // A name outside the fixed order goes to the end, so the new type is the last entry.
    const Sap::AudioEntry& last = record->entries[record->count - 1];
    EXPECT_STREQ(last.name, kBuiltinTest);
    EXPECT_EQ(last.flags, 0x40u);
    EXPECT_STREQ(last.extensions, "rtt, rt2");

    Sap::AudioFile* byName = record->create(kBuiltinTest);
    ASSERT_NE(byName, nullptr);
    EXPECT_STREQ(byName->GetName(), kBuiltinTest);
    byName->Release();

    const std::string path = SxTest::ScratchPath("builtin.rtt");
    ASSERT_TRUE(Plain::WritePlainFile(path, 1, 8000, 4));
    Sap::AudioFile* byPath = DetectAudioFileType(path.c_str());
    ASSERT_NE(byPath, nullptr);
    // Getting this name also shows that no type examined earlier claims the plain file.
    EXPECT_STREQ(byPath->GetName(), kBuiltinTest);
    byPath->Release();
    // The extension is one the type lists, but with no file to examine there is no object.
    EXPECT_EQ(CreateBuiltinAudioFile(SxTest::ScratchPath("nothing.rtt").c_str()), nullptr);
}

} // namespace
