// Effect chains in the settings store: what saving writes (read back with SQLite itself), what loading builds,
// the stored records it refuses, and a chain applied to a file against sox.
#include "tools/chains/ChainPreset.h"

#include "effects/BuiltinEffects.h"
#include "effects/EffectEcho.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/registry/Registry.h"
#include "plugins/ConfigStream.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/formats/WaveFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds effect chains, sends them through the settings store and checks both sides of the trip. A
// chain is a TrainEffect whose item 0 is the head reader, so counts are one above the number of
// effects and saving starts at item 1. ChainPreset ties such a chain to the effect manager; what
// it saved is read back through a separate SQLite connection, and records it would not write
// itself are put in place with the registry class. Effects are compared by the bytes they write as
// their configuration. Chain keys live in the shared store, so each test uses chain names of its
// own.
std::string Location(Text name)
{
    return MakePluginLocation(BuiltinModuleName, InterfaceText(name));
}

Bytes Written(Sfx::Effect& effect)
{
    // The stream is local, so its bytes are copied out before it goes away. The result is the
    // reference for what a chain must store for this effect.
    SXWriteConfig stream;
    EXPECT_TRUE(effect.WriteConfig(&stream));
    return Bytes(stream.Data(), stream.Data() + stream.Used());
}

struct StoredValue {
    std::string name;
    int type = 0;
    Bytes data;
};

// The values of a chain as the store's file holds them, through a connection of SQLite's own.
std::vector<StoredValue> StoredChain(const std::string& chain)
{
    std::vector<StoredValue> values;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The keys table is joined to itself, so a key of the same name elsewhere in the store does
    // not match: the parent must be named Chains. Ordering by row id gives the order in which the
    // values were written, and that is the chain order being checked.
    const char* query = "SELECT v.name, v.type, v.data FROM vals v JOIN keys k ON v.key = k.id "
                        "JOIN keys p ON k.parent = p.id WHERE k.name = ?1 AND p.name = 'Chains' ORDER BY v.id";
    EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, chain.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        StoredValue v;
        v.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        v.type = sqlite3_column_int(st, 1);
        // An empty blob comes back as a null pointer with a size of 0, which makes an empty range
        // for assign below.
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
        v.data.assign(data, data + sqlite3_column_bytes(st, 2));
        values.push_back(std::move(v));
    }
    // The statement has to go first: SQLite refuses to close a connection that still has one open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return values;
}

bool ChainKeyExists(const std::string& relative)
{
    // An empty name asks for the Chains key itself, which is why the separator is added only when
    // a name follows.
    return Registry::KeyExists(std::string(SXRegistry::RootKey) + "\\Chains" + (relative.empty() ? "" : "\\") +
                               relative);
}

// Writes a chain's values straight into the store, as another program version or a damaged file left them.
void StoreChain(const std::string& chain, const std::vector<std::pair<std::string, Bytes>>& values)
{
    SXRegistry key("Chains", chain);
    // Clears what an earlier case left under the same name. Without it old values would stay
    // beside the new ones and keep their earlier places in the order.
    key.ClearKey();
    for (const auto& [name, data] : values)
        key.WriteBinary(name, data.data(), data.size());
}

Bytes Doubles(std::initializer_list<double> values, int32_t version = -1)
{
    Bytes b;
    // Appends the n lowest bytes of a value, least significant first, whatever the byte order of
    // the machine. 1.0 becomes six zero bytes, then F0 and 3F.
    auto put = [&b](uint64_t bits, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    };
    // The default of -1 means that the record starts directly with its numbers; zero or more puts
    // a four-byte version word in front.
    if (version >= 0)
        put(static_cast<uint32_t>(version), 4);
    for (double v : values) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        put(bits, 8);
    }
    return b;
}

// Holds what the chains of a test share: the manager that creates the built-in effects and a short
// sound for the trains to refer to. Both are members, so they outlive the trains, which are locals
// of the test bodies and keep a pointer to the sound.
class Chains : public ::testing::Test {
protected:
    Chains() : manager(BuiltinModuleName, &BuiltinEffectRecord(), false)
    {
        SoundFixtures::MakeSound(sound, 2, 44100, {{1000, 0.0f}});
    }

    // Appends a built-in effect to the chain; null when the runner refused it.
    Sfx::Effect* Add(TrainEffect& train, Text name)
    {
        Sfx::Effect* effect = nullptr;
        // A null reason means success. The check is not fatal, so a refused effect comes back as
        // null and the caller has to look at the pointer before using it.
        const char* reason = AddEffectToTrain(manager, Location(name), train, effect, {}, nullptr);
        EXPECT_EQ(reason, nullptr) << (reason ? reason : "");
        return effect;
    }

    EffectManager manager;
    AudioEditor sound;
};

TEST_F(Chains, SavingWritesOneValuePerEffectInChainOrderAndLoadingRebuildsIt)
{
    TrainEffect train(&sound, nullptr);
    auto* first = dynamic_cast<EchoEffect*>(Add(train, Text::Echo));
    auto* second = dynamic_cast<EchoEffect*>(Add(train, Text::Echo));
    Sfx::Effect* reverb = Add(train, Text::Reverb);
    ASSERT_TRUE(first && second && reverb);
    // The two echoes get different settings, so a store that mixed up records of the same effect
    // type would be noticed. The second set starts from the first one's, so they differ in delay
    // and echoes.
    EchoEffect::Settings s = first->Current();
    s.delay = 0.125;
    ASSERT_TRUE(first->SetSettings(s));
    s.delay = 0.25;
    s.echoes = 3;
    ASSERT_TRUE(second->SetSettings(s));

    ChainPreset preset(train, manager);
    // Starts at item 1 to pass over the head reader.
    ASSERT_TRUE(preset.Save("Trio", 1));
    const std::vector<StoredValue> stored = StoredChain("Trio");
    ASSERT_EQ(stored.size(), 3u);
    // A value's name is the one-based position, a colon and the effect's location. The position
    // keeps the two echoes apart, which would otherwise share one name and overwrite each other.
    const std::string names[] = {"1:" + Location(Text::Echo), "2:" + Location(Text::Echo),
                                 "3:" + Location(Text::Reverb)};
    Sfx::Effect* effects[] = {first, second, reverb};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[i].name, names[i]);
        EXPECT_EQ(stored[i].type, Registry::TypeBinary);
        EXPECT_EQ(stored[i].data, Written(*effects[i])) << names[i];
    }
    EXPECT_NE(stored[0].data, stored[1].data) << "the two echoes keep their own settings";

    // Loaded after what a chain already holds, each effect with its own record.
    TrainEffect loaded(&sound, nullptr);
    ChainPreset loader(loaded, manager);
    ASSERT_TRUE(loader.Load("Trio")) << loader.ErrorText();
    EXPECT_TRUE(loader.ErrorText().empty());
    // The head reader and three effects. Item i therefore belongs to stored record i - 1.
    ASSERT_EQ(loaded.Count(), 4);
    for (int i = 1; i < 4; ++i) {
        auto* effect = dynamic_cast<Sfx::Effect*>(loaded.Item(i));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(Written(*effect), stored[static_cast<size_t>(i - 1)].data);
    }

    // Saving again rewrites the chain: nothing of the longer one stays.
    train.Remove(reverb, false);
    reverb->Release();
    ASSERT_TRUE(preset.Save("Trio", 1));
    EXPECT_EQ(StoredChain("Trio").size(), 2u);
}

TEST_F(Chains, TheStoreOrderIsTheChainOrderWhateverThePositionsSay)
{
    TrainEffect train(&sound, nullptr);
    Add(train, Text::Invert);
    // The positions 7 and 2 contradict the order of writing on purpose. Sorted by number, Invert
    // would come first; by storage order it is Reverse. Both take an empty record.
    StoreChain("Order", {{"7:" + Location(Text::Reverse), {}}, {"2:" + Location(Text::Invert), {}}});
    ChainPreset preset(train, manager);
    ASSERT_TRUE(preset.Load("Order")) << preset.ErrorText();
    // The head, the Invert that was there before, and the two loaded effects, which land at items
    // 2 and 3.
    ASSERT_EQ(train.Count(), 4);
    EXPECT_STREQ(dynamic_cast<Sfx::Effect*>(train.Item(2))->GetName(), InterfaceText(Text::Reverse));
    EXPECT_STREQ(dynamic_cast<Sfx::Effect*>(train.Item(3))->GetName(), InterfaceText(Text::Invert));
}

// Loading a chain that is not there used to make it, empty, and succeed: a batch over a deleted chain then
// reported every file processed while changing nothing.
TEST_F(Chains, AMissingChainIsAnErrorWithItsNameAndIsNotCreated)
{
    TrainEffect train(&sound, nullptr);
    ChainPreset preset(train, manager);
    EXPECT_FALSE(preset.Load("Nowhere"));
    EXPECT_EQ(preset.ErrorText(), std::string(InterfaceText(Text::CannotLoadPreset)) + "Nowhere");
    // Looks at the key and not just at the result: opening a missing chain for reading must leave
    // no empty key behind, or the next load would find one and succeed.
    EXPECT_FALSE(ChainKeyExists("Nowhere"));
    EXPECT_EQ(train.Count(), 1);

    Add(train, Text::Invert);
    ASSERT_TRUE(preset.Save("Gone soon", 1));
    DeleteChain("Gone soon");
    // The same preset has just saved this chain, so a name or state that it remembered from the
    // save must not let the load pass.
    EXPECT_FALSE(preset.Load("Gone soon"));
    EXPECT_EQ(preset.ErrorText(), std::string(InterfaceText(Text::CannotLoadPreset)) + "Gone soon");
    EXPECT_EQ(train.Count(), 2);
    std::vector<std::string> names;
    ListChains(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Gone soon"), 0);
}

TEST_F(Chains, NamesWithABackslashOrNoneAreNoChains)
{
    TrainEffect train(&sound, nullptr);
    Add(train, Text::Invert);
    ChainPreset preset(train, manager);
    ASSERT_TRUE(preset.Save("Kept", 1));
    // Written past the name check of ChainPreset, so a nested key really exists and the refusals
    // below can't be explained by its absence.
    StoreChain("Kept\\Inner", {{"1:" + Location(Text::Reverse), {}}});

    EXPECT_FALSE(IsKeyName("Kept\\Inner"));
    EXPECT_FALSE(IsKeyName(""));
    EXPECT_TRUE(IsKeyName("Kept"));
    EXPECT_FALSE(preset.Save("a\\b", 1));
    // The refusal must come before anything is written: a backslash separates keys, so a late
    // check would already have made the outer key a.
    EXPECT_FALSE(ChainKeyExists("a"));
    EXPECT_FALSE(preset.Load("Kept\\Inner"));
    EXPECT_EQ(train.Count(), 2);
    EXPECT_FALSE(preset.Save("", 1));
    // Joined to its parent, an empty name would address the Chains key and with it all chains, so
    // the call has to do nothing.
    DeleteChain("");
    DeleteChain("Kept\\Inner");
    EXPECT_TRUE(ChainKeyExists("Kept"));
    EXPECT_TRUE(ChainKeyExists("Kept\\Inner"));
    std::vector<std::string> names;
    ListChains(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Kept"), 1);
}

TEST_F(Chains, AChainWithoutEffectsIsStillAChain)
{
    TrainEffect train(&sound, nullptr);
    ChainPreset preset(train, manager);
    // The train holds just its head reader, so no values are written, but the key is made. That
    // key is what separates an empty chain, which loads, from a missing one, which is an error.
    ASSERT_TRUE(preset.Save("Empty", 1));
    std::vector<std::string> names;
    ListChains(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Empty"), 1);
    EXPECT_TRUE(preset.Load("Empty"));
    EXPECT_EQ(train.Count(), 1);
    // The head reader is no effect: a chain cannot hold it.
    EXPECT_FALSE(preset.Save("Head", 0));
}

// A record that cannot be used ends the load with the chain's and the effect's names, and the effects loaded
// before it leave the chain again.
TEST_F(Chains, EffectsThatCannotBeMadeOrRefuseTheirRecordEndTheLoad)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Bytes echo = [] {
        EchoEffect e;
        return Written(e);
    }();
    Bytes newer = echo;
    newer[0] = 2; // the version word, little-endian
    // Ten bytes keep the version word and cut the record off inside its settings.
    const Bytes shortEcho(echo.begin(), echo.begin() + 10);
    const std::string cannot = InterfaceText(Text::CannotLoadPreset);
    const std::string echoName = InterfaceText(Text::Echo);
    const std::string volumeName = InterfaceText(Text::ChangeVolume);
    const std::string reverbName = InterfaceText(Text::Reverb);
    struct Case {
        // The middle record of three. The expected suffix names the effect and adds a reason when
        // it could not be created at all. Without a module in angle brackets no name can be taken
        // from the value, so the text before the colon is empty.
        const char* what;
        std::pair<std::string, Bytes> second;
        std::string error; // after the chain's name
    } cases[] = {
        {"module missing",
         {"2:Gone <Missing>", {}},
         " (Gone: " + std::string(InterfaceText(Text::CannotCreateEffect)) + ")"},
        {"no identity", {"2:Gone", {}}, " (: " + std::string(InterfaceText(Text::CannotCreateEffect)) + ")"},
        {"short record", {"2:" + Location(Text::Echo), shortEcho}, " (" + echoName + ")"},
        {"newer record", {"2:" + Location(Text::Echo), newer}, " (" + echoName + ")"},
        {"empty record", {"2:" + Location(Text::Reverb), {}}, " (" + reverbName + ")"},
        {"NaN gain", {"2:" + Location(Text::ChangeVolume), Doubles({nan})}, " (" + volumeName + ")"},
        {"infinite gain", {"2:" + Location(Text::ChangeVolume), Doubles({HUGE_VAL})}, " (" + volumeName + ")"},
    };
    for (const Case& c : cases) {
        // A good echo stands before the bad record and a good invert after it. The load has
        // therefore already added an effect when it fails, and has to take it out again.
        StoreChain("Broken", {{"1:" + Location(Text::Echo), echo}, c.second, {"3:" + Location(Text::Invert), {}}});
        TrainEffect train(&sound, nullptr);
        Add(train, Text::Reverse);
        ChainPreset preset(train, manager);
        EXPECT_FALSE(preset.Load("Broken")) << c.what;
        EXPECT_EQ(preset.ErrorText(), cannot + "Broken" + c.error) << c.what;
        // The head and the Reverse added above; a count of 3 would mean that the first echo
        // stayed.
        EXPECT_EQ(train.Count(), 2) << c.what << ": the chain keeps only what it held";
    }

    // A value that is not binary is no settings record either.
    {
        // The name is that of a valid echo, so the type of the value is the only thing to refuse.
        // The block closes the key before the load opens it.
        SXRegistry key("Chains", "Broken");
        key.ClearKey();
        key.WriteString("1:" + Location(Text::Echo), "text");
    }
    TrainEffect train(&sound, nullptr);
    ChainPreset preset(train, manager);
    EXPECT_FALSE(preset.Load("Broken"));
    EXPECT_EQ(preset.ErrorText(), cannot + "Broken (" + echoName + ")");
    EXPECT_EQ(train.Count(), 1);
}

// The chain volume -6 dB, invert, reverse over a file is sox's "vol -6dB reverse" with the sign turned.
TEST_F(Chains, AChainAppliedToAFileMatchesSox)
{
    if (!SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    constexpr int kRate = 44100;
    constexpr int64_t kFrames = 20000;
    std::vector<float> in(static_cast<size_t>(kFrames * 2));
    // A fixed start value makes the noise the same in each run, so the accepted difference below
    // does not depend on chance.
    uint32_t noise = 77;
    for (int64_t i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // Channel 0 carries 220 Hz and channel 1 carries 550 Hz, so exchanged channels would
            // show. The peak is at most 0.7 + 0.05 = 0.75, which keeps the signal clear of
            // clipping.
            in[static_cast<size_t>(i * 2 + c)] = static_cast<float>(
                0.7 * std::sin(2 * M_PI * (220 + 330 * c) * i / kRate) + 0.1 * ((noise >> 8) / 16777216.0 - 0.5));
        }
    const std::string from = SxTest::ScratchPath("chain-in.wav");
    const std::string to = SxTest::ScratchPath("chain-out.wav");
    WaveFiles::Bytes data;
    for (float s : in) {
        uint32_t bits;
        // The float's bits are written unchanged, so the file holds exactly the samples in the
        // vector.
        std::memcpy(&bits, &s, 4);
        WaveFiles::Put32(data, bits);
    }
    WaveFiles::WriteFile(from, WaveFiles::Riff({WaveFiles::Chunk("fmt ", WaveFiles::Fmt(3, 2, kRate, 8, 32)),
                                                WaveFiles::Chunk("data", data)}));
    // The -D switch turns dither off, and the 32-bit float output avoids rounding to integers;
    // either would add differences that have nothing to do with the chain.
    ASSERT_TRUE(SxTest::Shell("sox -D " + SxTest::Quote(from) + " -e floating-point -b 32 " + SxTest::Quote(to) +
                              " vol -6dB reverse"));

    // The chain, saved from one chain and loaded into the chain that runs over the file's sound.
    {
        // The block destroys this train and its preset, so the chain that is applied later can get
        // its settings only from the store.
        TrainEffect train(&sound, nullptr);
        auto* volume = dynamic_cast<VolumeEffect*>(Add(train, Text::ChangeVolume));
        ASSERT_NE(volume, nullptr);
        // -6 dB is a factor of 10^(-6 / 20) = 0.5012.
        ASSERT_TRUE(volume->SetGain(std::pow(10.0, -6.0 / 20)));
        Add(train, Text::Invert);
        Add(train, Text::Reverse);
        ASSERT_TRUE(ChainPreset(train, manager).Save("Down, negated, backwards", 1));
    }
    Wave file;
    ASSERT_EQ(file.OpenRead(from.c_str(), nullptr), Serr::StatusOk);
    const std::vector<float> read = WaveFiles::ReadAll(file, 2);
    // Exact equality is right here because nothing is converted on the way. It also makes sure
    // that both programs start from the same samples.
    ASSERT_EQ(read, in);
    AudioEditor document;
    document.SetChannels(2);
    document.SetRate(kRate);
    RegionRef storage = MakeRegion<MemoryStorage>(kFrames, 2, false);
    storage->Write(read.data(), 0, static_cast<int>(kFrames));
    // The link takes over the storage, so the samples must be written before this line; the
    // reference is empty after the move.
    document.AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    document.SetStart(0);
    // Start and finish span all 20000 frames. The reverse runs over this range, so a shorter one
    // would put the samples in other places than sox does.
    document.SetFinish(kFrames);
    TrainEffect train(&document, nullptr);
    ChainPreset preset(train, manager);
    ASSERT_TRUE(preset.Load("Down, negated, backwards")) << preset.ErrorText();
    // The head and the three saved effects, checked before the chain is allowed to change the
    // document.
    ASSERT_EQ(train.Count(), 4);
    train.Rewind();
    ASSERT_TRUE(document.ApplyEffect(InterfaceText(Text::EffectChain), train, 0.0, 1.0, nullptr));
    const std::vector<float> ours = SoundFixtures::ReadAll(document);

    Wave soxFile;
    ASSERT_EQ(soxFile.OpenRead(to.c_str(), nullptr), Serr::StatusOk);
    const std::vector<float> theirs = WaveFiles::ReadAll(soxFile, 2);
    ASSERT_EQ(ours.size(), theirs.size());
    int differing = 0;
    double worst = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
        // Added and not subtracted, because our chain also inverts: where sox has 0.25 we should
        // have -0.25, and the sum is 0.
        const double d = std::fabs(double{ours[k]} + double{theirs[k]});
        worst = std::max(worst, d);
        // The comparison adds 1 for each sample that is too far off. After the gain the samples
        // stay below 0.38, where neighbouring floats lie about 3e-8 apart, so the limit allows a
        // few rounding steps and no more.
        differing += d > 2e-7;
    }
    EXPECT_EQ(differing, 0) << "worst difference " << worst;
}

} // namespace
