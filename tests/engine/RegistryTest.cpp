/*
 * Tests the settings store at two levels: the Registry functions, which work on key handles and
 * raw typed bytes, and SXRegistry, which reads and writes typed values below a fixed root. The
 * store tests build their paths with TestKey, while the SXRegistry tests each open a section of
 * their own, since all of them share one store per process. Where a result must be seen from
 * outside, a second SQLite connection or the sqlite3 program looks at or changes the same file.
 * StoredText joins the two levels by reading back the raw text a typed write left, and FakeForm
 * stands in for a window.
 */
#include "platform/registry/Registry.h"
#include "engine/SXRegistry.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {

// Each test works below its own key, so tests of one program never see each other's values.
std::string TestKey()
{
    // Set only while a test runs, so TestKey can't be used in a static initialiser. For the
    // transaction test the path ends in "RegistryStore_TransactionsCommitOrRollBackAsAWhole".
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string("Software\\SxTest\\") + info->test_suite_name() + "_" + info->name();
}

// Reads a value past the typed class, by opening the object's current path without creating it, so
// that a test can check the exact text stored and not just that a read undoes a write. A missing
// value is recorded as a failure and gives an empty string, so the test goes on.
std::string StoredText(const SXRegistry& reg, const char* name)
{
    auto v = Registry::QueryValue(Registry::OpenKey(reg.CurrentPath(), false), name);
    EXPECT_TRUE(v.has_value()) << name;
    if (!v)
        return {};
    EXPECT_EQ(v->type, Registry::TypeString);
    EXPECT_FALSE(v->data.empty());
    EXPECT_EQ(v->data.back(), 0) << "strings keep their terminating NUL";
    return std::string(reinterpret_cast<const char*>(v->data.data()));
}

// A window made of plain fields, which a test sets before handing it to ReadFormBounds or
// WriteFormBounds. Its default bounds, 400 by 300, lie within the desktop and above the minimum
// size.
class FakeForm : public SXRegistryForm {
public:
    State state = State::Normal;
    SXRect bounds{100, 100, 500, 400};
    SXRect desktop{0, 0, 1920, 1080};
    int minWidth = 200, minHeight = 150;
    // Counts the calls of SetDesignedBounds, which tells a form that was left alone from one that
    // was given the bounds it already had.
    int placed = 0;
    State WindowState() const override { return state; }
    SXRect BoundsRect() const override { return bounds; }
    int MinWidth() const override { return minWidth; }
    int MinHeight() const override { return minHeight; }
    SXRect DesktopRect() const override { return desktop; }
    void SetDesignedBounds(const SXRect& r) override
    {
        bounds = r;
        ++placed;
    }
};

} // namespace

// Checks the file itself, past the registry layer: its path, its journal mode and the columns of a
// written value.
TEST(RegistryStore, LivesInTheConfiguredFileInWalMode)
{
    // The variable has to be set before the program starts using the store, as the store is opened
    // once per process.
    ASSERT_NE(std::getenv("SONATRIX_REGISTRY"), nullptr);
    EXPECT_EQ(Registry::DatabasePath(), std::getenv("SONATRIX_REGISTRY"));
    Registry::Key key = Registry::OpenKey(TestKey(), true);
    ASSERT_NE(key, 0);
    const uint32_t v = 0x12345678;
    Registry::SetValue(key, "Seen", Registry::TypeDword, &v, 4);

    // A second, independent connection sees the committed value and the journal mode.
    sqlite3* db = nullptr;
    // Another connection sees committed data only, so finding the value here shows that a SetValue
    // outside a transaction commits by itself.
    ASSERT_EQ(sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The text belongs to the statement and goes with it, so it is compared before
    // sqlite3_finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    // The query names no key, so it relies on "Seen" being used by this test alone.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT type, length(data) FROM vals WHERE name = 'Seen'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The two fours differ in meaning: the first is the number of the DWORD type as stored, the
    // second the length of the data in bytes.
    EXPECT_EQ(sqlite3_column_int(st, 0), 4);
    EXPECT_EQ(sqlite3_column_int(st, 1), 4);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Covers names of keys and of values: a different case finds the existing entry, and the spelling
// given first is the one listed.
TEST(RegistryStore, NamesIgnoreAsciiCaseAndKeepFirstSpelling)
{
    std::string base = TestKey();
    Registry::Key key = Registry::OpenKey(base + "\\Mixed\\Case", true);
    ASSERT_NE(key, 0);
    // Opened without the create flag, so an equal handle means the existing key was found under
    // the other spelling.
    EXPECT_EQ(Registry::OpenKey(base + "\\MIXED\\case", false), key);
    EXPECT_TRUE(Registry::KeyExists(base + "\\mixed"));
    // Lists direct children only: "Case" lies one level deeper and does not appear.
    EXPECT_EQ(Registry::SubkeyNames(Registry::OpenKey(base, false)), Names{"Mixed"});

    Registry::SetValue(key, "Width", Registry::TypeString, "a", 2);
    // Replaces both type and data of the existing value; the name stays "Width".
    Registry::SetValue(key, "WIDTH", Registry::TypeBinary, "xyz", 3);
    EXPECT_EQ(Registry::ValueNames(key), Names{"Width"});
    auto v = Registry::QueryValue(key, "width");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, Registry::TypeBinary);
    EXPECT_EQ(v->data, (std::vector<uint8_t>{'x', 'y', 'z'}));

    // Only ASCII letters fold: these are two different names.
    Registry::SetValue(key, "Ä", Registry::TypeString, "1", 2);
    Registry::SetValue(key, "ä", Registry::TypeString, "2", 2);
    // Three names: "Width" and the two umlauts, which a Unicode-aware comparison would have merged
    // into one.
    EXPECT_EQ(Registry::ValueNames(key).size(), 3u);

    // SameName answers as the store compares.
    EXPECT_TRUE(Registry::SameName("Width", "wIDTH"));
    EXPECT_TRUE(Registry::SameName("", ""));
    EXPECT_FALSE(Registry::SameName("Ä", "ä"));
    EXPECT_FALSE(Registry::SameName("Width", "Widths"));
    EXPECT_FALSE(Registry::SameName("[", "{")); // 0x5B and 0x7B are 32 apart but no letters
}

// The order is that of creation, not of the alphabet. Callers may depend on it, so replacing a
// value must not move it.
TEST(RegistryStore, EnumeratesInCreationOrderAndReplacingKeepsThePlace)
{
    Registry::Key key = Registry::OpenKey(TestKey(), true);
    for (const char* name : {"zeta", "alpha", "Mid", "beta"})
        Registry::SetValue(key, name, Registry::TypeString, "", 1);
    // Replaced under another spelling and with another type, "alpha" keeps second place and its
    // old spelling.
    Registry::SetValue(key, "ALPHA", Registry::TypeDword, "\1\0\0\0", 4);
    // Deleting forgets both place and spelling: written again, the value comes last and is now
    // called "mid".
    Registry::DeleteValue(key, "mid");
    Registry::SetValue(key, "mid", Registry::TypeString, "", 1);
    EXPECT_EQ(Registry::ValueNames(key), (Names{"zeta", "alpha", "beta", "mid"}));

    for (const char* name : {"Ka", "Ab", "Zc"})
        ASSERT_NE(Registry::OpenSubkey(key, name, true), 0);
    EXPECT_EQ(Registry::SubkeyNames(key), (Names{"Ka", "Ab", "Zc"}));

    auto values = Registry::Values(key);
    ASSERT_EQ(values.size(), 4u);
    // Index 1 is "alpha", with the type and the four bytes of its replacement, so Values follows
    // the same order as ValueNames.
    EXPECT_EQ(values[1].type, Registry::TypeDword);
    EXPECT_EQ(values[1].data, (std::vector<uint8_t>{1, 0, 0, 0}));
}

// Handles outlive the keys they name, so this checks both that the whole tree goes and what an old
// handle does afterwards.
TEST(RegistryStore, DeletingAKeyTakesItsTreeAndLeavesSiblings)
{
    std::string base = TestKey();
    Registry::Key doomed = Registry::OpenKey(base + "\\Doomed", true);
    // Creates the levels A and B on the way to C, so the deletion has several generations to
    // remove.
    Registry::Key deep = Registry::OpenKey(base + "\\Doomed\\A\\B\\C", true);
    Registry::Key sibling = Registry::OpenKey(base + "\\Sibling", true);
    Registry::SetValue(deep, "v", Registry::TypeString, "x", 2);
    Registry::SetValue(sibling, "v", Registry::TypeString, "y", 2);

    EXPECT_TRUE(Registry::DeleteKey(doomed));
    EXPECT_FALSE(Registry::KeyExists(base + "\\Doomed"));
    EXPECT_FALSE(Registry::KeyAlive(deep));
    // The letter and its terminating NUL: the sibling's value is whole.
    EXPECT_EQ(Registry::ValueSize(sibling, "v"), 2);
    EXPECT_EQ(Registry::SubkeyNames(Registry::OpenKey(base, false)), Names{"Sibling"});

    // A stale handle finds nothing and cannot write, even after a key of the same path returns.
    Registry::Key again = Registry::OpenKey(base + "\\Doomed\\A\\B\\C", true);
    // A new key must get a new handle. Were the old one used again, code still holding it would
    // read and write the new key's values.
    EXPECT_NE(again, deep);
    EXPECT_FALSE(Registry::QueryValue(deep, "v"));
    EXPECT_THROW(Registry::SetValue(deep, "v", Registry::TypeString, "z", 2), Registry::Error);
    // Opening below a dead key reports failure with the handle 0, whereas SetValue on one throws.
    EXPECT_EQ(Registry::OpenSubkey(doomed, "New", true), 0);
    EXPECT_TRUE(Registry::ValueNames(again).empty());
    // False tells that there was nothing left to delete.
    EXPECT_FALSE(Registry::DeleteKey(deep));
}

// Data is counted bytes, so it may be empty or hold NULs in its middle.
TEST(RegistryStore, EmptyDataAndHighTypeNumbersSurvive)
{
    Registry::Key key = Registry::OpenKey(TestKey(), true);
    Registry::SetValue(key, std::string_view(), Registry::TypeBinary, nullptr, 0); // the key's default value
    // The length is passed as 5, leaving out the NUL the compiler adds to the literal. The NUL
    // after "a" must not end the data.
    Registry::SetValue(key, "multi", Registry::TypeMultiString, "a\0b\0\0", 5);
    auto empty = Registry::QueryValue(key, "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->data.empty());
    // An empty value has size 0 and an absent one -1, so a caller can tell them apart by size
    // alone.
    EXPECT_EQ(Registry::ValueSize(key, ""), 0);
    EXPECT_EQ(Registry::QueryValue(key, "multi")->type, Registry::TypeMultiString);
    EXPECT_EQ(Registry::ValueSize(key, "multi"), 5);
    EXPECT_EQ(Registry::ValueSize(key, "absent"), -1);
}

// A Transaction that leaves its scope without Commit is rolled back, and a nested one can be
// rolled back without taking the outer one with it.
TEST(RegistryStore, TransactionsCommitOrRollBackAsAWhole)
{
    Registry::Key key = Registry::OpenKey(TestKey(), true);
    {
        Registry::Transaction tx;
        Registry::SetValue(key, "kept", Registry::TypeString, "1", 2);
        {
            Registry::Transaction inner;
            Registry::SetValue(key, "inner", Registry::TypeString, "1", 2);
        } // rolled back alone
        // Done after the inner rollback and still kept, which shows that the outer transaction
        // goes on.
        Registry::OpenKey(TestKey() + "\\Sub", true);
        tx.Commit();
    }
    {
        // Never committed, so both the value and the new key vanish at the end of this block.
        Registry::Transaction tx;
        Registry::SetValue(key, "dropped", Registry::TypeString, "1", 2);
        Registry::OpenKey(TestKey() + "\\Gone", true);
    }
    EXPECT_EQ(Registry::ValueNames(key), Names{"kept"});
    EXPECT_EQ(Registry::SubkeyNames(key), Names{"Sub"});
    // A key opened inside the rolled-back transaction is not handed out again.
    EXPECT_FALSE(Registry::KeyExists(TestKey() + "\\Gone"));
    // The handle made before the rollback no longer names a key. Opening the path again has to
    // create the key anew, or the write below would throw, as it does on any dead handle.
    Registry::Key gone = Registry::OpenKey(TestKey() + "\\Gone", true);
    ASSERT_NE(gone, 0);
    EXPECT_NO_THROW(Registry::SetValue(gone, "v", Registry::TypeString, "1", 2));
}

// A snapshot's reads are one read transaction: a write another process makes meanwhile is not seen by them, but by
// the first read after a write of this process (which ends the read transaction first) or after the snapshot.
TEST(RegistryStore, ASnapshotReadsOneStateUntilAWriteOrItsEnd)
{
    if (!SxTest::HaveTool("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    const Registry::Key key = Registry::OpenKey(TestKey(), true);
    ASSERT_NE(key, 0);
    // The size includes the NUL, which read() needs to build its string from the bare pointer.
    const auto set = [key](const char* text) {
        Registry::SetValue(key, "A", Registry::TypeString, text, std::strlen(text) + 1);
    };
    const auto read = [key]() -> std::string {
        const auto value = Registry::QueryValue(key, "A");
        return value ? std::string(reinterpret_cast<const char*>(value->data.data())) : std::string();
    };
    // The same value changed by the sqlite3 program, a process of its own.
    const auto elsewhere = [key](const char* text) {
        // Appending char(0) and casting to a blob stores the same bytes set() would, so read()
        // can't tell the two writers apart.
        const std::string sql = "UPDATE vals SET data = CAST('" + std::string(text) +
                                "' || char(0) AS BLOB) WHERE key = " + std::to_string(key) + " AND name = 'A'";
        // ASSERT_TRUE returns from the lambda only; the test itself carries on after a failure.
        ASSERT_TRUE(SxTest::Shell("sqlite3 " + SxTest::Quote(Registry::DatabasePath()) + " \"" + sql + "\""));
    };
    set("1");
    {
        const Registry::Snapshot together;
        // This first read fixes the state the snapshot shows, so the change to "2" that follows
        // stays hidden.
        EXPECT_EQ(read(), "1");
        elsewhere("2");
        EXPECT_EQ(read(), "1") << "the snapshot's reads see one state";
        // Writes another value on purpose: that "A" then reads "2" comes from the ended read
        // transaction, not from a write to "A".
        Registry::SetValue(key, "B", Registry::TypeString, "b", 2);
        EXPECT_EQ(read(), "2") << "a write ends the snapshot's read transaction";
        elsewhere("3");
        // The read before the change to "3" began a new read transaction, which again holds its
        // state.
        EXPECT_EQ(read(), "2");
        {
            Registry::Transaction inside;
            EXPECT_EQ(read(), "3") << "a transaction begun inside sees the latest";
            inside.Commit();
        }
        // Not read until the snapshot has ended, so the check below sees the end of the snapshot
        // at work.
        elsewhere("4");
    }
    EXPECT_EQ(read(), "4") << "after the snapshot every read sees the latest";
    // Without a snapshot each read sees the latest, as before.
    elsewhere("5");
    EXPECT_EQ(read(), "5");
}

// A value written in a snapshot as the snapshot reads it, while another process has changed it since, is written:
// the write compares with the latest state, and what this process wrote is what the store keeps.
TEST(RegistryStore, AWriteInASnapshotOfAValueChangedElsewhereSinceIsMade)
{
    if (!SxTest::HaveTool("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    const Registry::Key key = Registry::OpenKey(TestKey(), true);
    ASSERT_NE(key, 0);
    Registry::SetValue(key, "A", Registry::TypeString, "1", 2);
    {
        const Registry::Snapshot together;
        // Needed to start the read transaction: from here on the snapshot shows "1", whatever
        // another process writes.
        ASSERT_TRUE(Registry::QueryValue(key, "A"));
        const std::string sql = "UPDATE vals SET data = CAST('2' || char(0) AS BLOB) WHERE key = " +
                                std::to_string(key) + " AND name = 'A'";
        ASSERT_TRUE(SxTest::Shell("sqlite3 " + SxTest::Quote(Registry::DatabasePath()) + " \"" + sql + "\""));
        // Equal to what the snapshot shows but not to the "2" now in the file. Compared with the
        // snapshot it would pass for unchanged and be skipped, and "2" would remain.
        Registry::SetValue(key, "A", Registry::TypeString, "1", 2);
    }
    const auto value = Registry::QueryValue(key, "A");
    ASSERT_TRUE(value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->data.data())), "1");
}

// --- The typed access class ---

TEST(SXRegistryTest, ConstructorsOpenBelowTheRoot)
{
    // No name and an empty name both mean the root itself, with no trailing backslash.
    EXPECT_EQ(SXRegistry().CurrentPath(), "Software\\Sonatrix\\Sonatrix");
    EXPECT_EQ(SXRegistry("").CurrentPath(), "Software\\Sonatrix\\Sonatrix");
    EXPECT_EQ(SXRegistry("Options").CurrentPath(), "Software\\Sonatrix\\Sonatrix\\Options");
    // With two names the first is the section and the second a key within it.
    SXRegistry preset("Presets", "Effect");
    EXPECT_EQ(preset.CurrentPath(), "Software\\Sonatrix\\Sonatrix\\Presets\\Effect");
    EXPECT_TRUE(Registry::KeyExists("Software\\Sonatrix\\Sonatrix\\Presets\\Effect"));

    // OpenKey moves within the section, never out of it.
    ASSERT_TRUE(preset.OpenKey("Other\\Deeper"));
    EXPECT_EQ(preset.CurrentPath(), "Software\\Sonatrix\\Sonatrix\\Presets\\Other\\Deeper");
    // An empty path leads back to the section, not to the root.
    ASSERT_TRUE(preset.OpenKey(""));
    EXPECT_EQ(preset.CurrentPath(), "Software\\Sonatrix\\Sonatrix\\Presets");
}

// Each read returns the default it was given, and afterwards the key still holds no value.
TEST(SXRegistryTest, MissingValuesGiveDefaultsAndCreateNothing)
{
    SXRegistry reg("ReadDefaults");
    EXPECT_EQ(reg.ReadInteger("Width", 300), 300);
    EXPECT_EQ(reg.ReadString("Name", "abc"), "abc");
    EXPECT_EQ(reg.ReadFloat("Zoom", 1.5), 1.5);
    EXPECT_TRUE(reg.ReadBool("Flag", true));
    EXPECT_EQ(reg.ReadHex("Colour", 7), 7);
    EXPECT_EQ(reg.ReadRect("Box", SXRect{1, 2, 3, 4}), (SXRect{1, 2, 3, 4}));
    EXPECT_EQ(reg.ReadPoint("At", SXPoint{5, 6}), (SXPoint{5, 6}));
    char buf[4];
    // No bytes copied is the answer for a missing value, as a binary read takes no default.
    EXPECT_EQ(reg.ReadBinary("Data", buf, sizeof buf), 0);
    EXPECT_EQ(reg.GetDataSize("Width"), -1);
    EXPECT_FALSE(reg.ValueExists("Width"));
    // Filled beforehand to show that the list is replaced and not added to.
    Names names{"stale"};
    reg.GetValueNames(names);
    EXPECT_TRUE(names.empty());
}

// Writes one value of each kind, reads them through a second object, then checks the sizes and
// texts as stored.
TEST(SXRegistryTest, TypedValuesRoundTripWithTheirRegistryTypes)
{
    SXRegistry reg("RoundTrip");
    reg.WriteString("Text", "文本 text");
    reg.WriteInteger("Int", -123456);
    reg.WriteFloat("Float", 0.1);
    // Holds a zero and the highest byte value, which handling as text would cut short or change.
    const uint8_t bytes[] = {0, 1, 2, 255};
    reg.WriteBinary("Bin", bytes, sizeof bytes);
    reg.WriteBool("Yes", true);
    reg.WriteBool("No", false);
    reg.WriteHex("Colour", 255);
    reg.WriteHex("Negative", -1);
    reg.WriteRect("Box", SXRect{10, 20, 300, 400});
    reg.WritePoint("At", SXPoint{-3, 7});

    // Opened in lower case, it must reach the same key as "RoundTrip".
    SXRegistry again("roundtrip");
    EXPECT_EQ(again.ReadString("text", ""), "文本 text");
    // The size is in bytes, not characters: the Chinese letters take several bytes each, and one
    // more is for the NUL.
    EXPECT_EQ(again.GetDataSize("Text"), static_cast<int>(std::strlen("文本 text") + 1));
    EXPECT_EQ(again.ReadInteger("Int", 0), -123456);
    EXPECT_EQ(again.GetDataSize("Int"), 4);
    // Compared exactly, which works because the eight bytes of the double are stored and not a
    // decimal text.
    EXPECT_EQ(again.ReadFloat("Float", 0), 0.1);
    EXPECT_EQ(again.GetDataSize("Float"), 8);
    uint8_t out[8] = {};
    ASSERT_EQ(again.ReadBinary("Bin", out, sizeof out), 4);
    EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
    EXPECT_TRUE(again.ReadBool("Yes", false));
    EXPECT_FALSE(again.ReadBool("No", true));
    EXPECT_EQ(again.ReadHex("Colour", 0), 255);
    EXPECT_EQ(again.ReadHex("Negative", 0), -1);
    EXPECT_EQ(again.ReadRect("Box", {}), (SXRect{10, 20, 300, 400}));
    EXPECT_EQ(again.ReadPoint("At", {}), (SXPoint{-3, 7}));

    EXPECT_EQ(StoredText(again, "Yes"), "1");
    EXPECT_EQ(StoredText(again, "No"), "0");
    // Hex is stored as eight upper-case digits, padded with zeros; a negative number appears in
    // two's complement, so -1 becomes FFFFFFFF.
    EXPECT_EQ(StoredText(again, "Colour"), "000000FF");
    EXPECT_EQ(StoredText(again, "Negative"), "FFFFFFFF");
    EXPECT_EQ(StoredText(again, "Box"), "(10, 20)-(300, 400)");
    EXPECT_EQ(StoredText(again, "At"), "(-3, 7)");
    Names names;
    again.GetValueNames(names);
    EXPECT_EQ(names, (Names{"Text", "Int", "Float", "Bin", "Yes", "No", "Colour", "Negative", "Box", "At"}));
}

// Feeds hand-written texts to the readers of text-encoded values. Bool, hex and geometry each
// treat a text they can't parse in their own way, which the cases set down.
TEST(SXRegistryTest, TextEncodingsParseOrFallBack)
{
    SXRegistry reg("Texts");
    struct BoolCase {
        const char* text;
        bool expected;
    };
    for (auto [text, expected] : {BoolCase{"YES", true},
                                  {"yes", true},
                                  {"1", true},
                                  {"-5", true},
                                  {" 7", true},
                                  {"0", false},
                                  {"no", false},
                                  {"", false},
                                  {"true", false},
                                  {"1x", false},
                                  {"99999999999", false},
                                  {"yes ", false}}) {
        reg.WriteString("b", text);
        // The default is the opposite of the expected result, so a case can't pass by falling
        // back. It also shows that a text that doesn't parse, such as "1x", counts as false and
        // not as the default.
        EXPECT_EQ(reg.ReadBool("b", !expected), expected) << '"' << text << '"';
    }

    struct HexCase {
        const char* text;
        int expected;
    };
    for (auto [text, expected] :
         {HexCase{"zz", -7}, {"", -7}, {"00ff00", 0xFF00}, {"00000000", 0}, {"1234567890", 0x12345678}, {"  A", 10}}) {
        reg.WriteString("h", text);
        // Here -7 marks the fallback. At most eight characters are read, so "1234567890" gives
        // 0x12345678, and leading spaces are skipped.
        EXPECT_EQ(reg.ReadHex("h", -7), expected) << '"' << text << '"';
    }

    // Hand-edited hex words read as the C library's scanner reads "%08X": a sign and a 0x prefix are taken and
    // count toward the eight characters. The scanner itself is the oracle beside the expected values.
    for (auto [text, expected] : {HexCase{"0xFF0000", 0xFF0000},
                                  {"-1", -1},
                                  {"+ff", 0xFF},
                                  {"-0x10", -16},
                                  {" 0X1f", 0x1F},
                                  {"FFFFFFFF", -1},
                                  {"0x0000000F", 0},
                                  {"-FFFFFFFF", -0x0FFFFFFF},
                                  {"0x", 0},
                                  {"0xg", 0},
                                  {"x1", -7},
                                  {"-", -7},
                                  {"+ 1", -7}}) {
        reg.WriteString("h", text);
        // "0x0000000F" stops after "0x000000" and gives 0; "-FFFFFFFF" has room for the sign and
        // seven digits, hence -0x0FFFFFFF.
        EXPECT_EQ(reg.ReadHex("h", -7), expected) << '"' << text << '"';
        unsigned scanned = 0;
        // A scan that assigns nothing leaves the fallback, as ReadHex does.
        const int oracle = std::sscanf(text, "%08X", &scanned) == 1 ? static_cast<int>(scanned) : -7;
        EXPECT_EQ(expected, oracle) << '"' << text << '"';
    }

    // Four equal numbers that no parsed case contains, so a result mixed from parsed and default
    // parts would be noticed.
    const SXRect fallback{9, 9, 9, 9};
    struct RectCase {
        const char* text;
        SXRect expected;
    };
    for (auto [text, expected] : {RectCase{"(10, 20)-(300)", fallback},
                                  {"(10,20)-(30,40)", {10, 20, 30, 40}},
                                  {"( -1,-2)-( 3,\t4", {-1, -2, 3, 4}},
                                  {"(1 , 2)-(3, 4)", fallback},
                                  {"10, 20, 30, 40", fallback},
                                  {"(1, 2)-(3, x)", fallback},
                                  {"(1, 2)-(3, 99999999999)", fallback},
                                  {"", fallback}}) {
        reg.WriteString("r", text);
        // Blanks are taken before a number but not before a comma, and the last bracket may be
        // missing. If one number fails or is too large, the whole default is returned, never some
        // of the numbers read so far.
        EXPECT_EQ(reg.ReadRect("r", fallback), expected) << '"' << text << '"';
    }

    // A point with one coordinate is as good as none: the default comes back whole.
    reg.WriteString("p", "(4)");
    EXPECT_EQ(reg.ReadPoint("p", SXPoint{1, 1}), (SXPoint{1, 1}));
    reg.WriteString("p", "(4, -8)");
    EXPECT_EQ(reg.ReadPoint("p", SXPoint{1, 1}), (SXPoint{4, -8}));
}

// Only a missing value gives the default. One that exists with another type throws, so that a
// mix-up doesn't pass as an unset option.
TEST(SXRegistryTest, AValueOfAnotherTypeIsAnError)
{
    SXRegistry reg("WrongType");
    reg.WriteInteger("Int", 5);
    reg.WriteString("Text", "5");
    reg.WriteBinary("Short", "abc", 3);
    EXPECT_THROW(reg.ReadString("Int", ""), Registry::Error);
    EXPECT_THROW(reg.ReadBool("Int", false), Registry::Error);
    EXPECT_THROW(reg.ReadRect("Int", {}), Registry::Error);
    EXPECT_THROW(reg.ReadInteger("Text", 0), Registry::Error);
    EXPECT_THROW(reg.ReadFloat("Text", 0), Registry::Error);
    EXPECT_THROW(reg.ReadFloat("Short", 0), Registry::Error); // not the 8 bytes of a double
    char two[2];
    // Three bytes don't fit into two: the read throws and does not cut the data short.
    EXPECT_THROW(reg.ReadBinary("Short", two, sizeof two), Registry::Error);
    EXPECT_THROW(reg.ReadBinary("Text", two, sizeof two), Registry::Error);
    // Nothing was changed by the failed reads.
    EXPECT_EQ(reg.ReadInteger("Int", 0), 5);
}

TEST(SXRegistryTest, ClearDeleteAndKeyQueries)
{
    SXRegistry reg("Keys");
    reg.WriteInteger("v", 1);
    // An object made with one name has no section, so OpenKey counts from the root and the path
    // must begin with "Keys" again.
    ASSERT_TRUE(reg.OpenKey("Keys\\Child\\Grandchild"));
    reg.WriteInteger("w", 2);
    ASSERT_TRUE(reg.OpenKey("Keys"));
    // Looked up below the current key, unlike the paths given to OpenKey.
    EXPECT_TRUE(reg.KeyExists("child"));
    EXPECT_TRUE(reg.KeyExists("Child\\Grandchild"));
    EXPECT_FALSE(reg.KeyExists("Nothing"));
    Names names;
    reg.GetKeyNames(names);
    EXPECT_EQ(names, Names{"Child"});

    // Removes the values and the whole tree below, but keeps the key itself and the object's hold
    // on it.
    reg.ClearKey();
    EXPECT_TRUE(reg.IsOpen());
    EXPECT_TRUE(Registry::KeyExists(SXRegistry::RootKey + std::string("\\Keys")));
    reg.GetKeyNames(names);
    EXPECT_TRUE(names.empty());
    reg.GetValueNames(names);
    EXPECT_TRUE(names.empty());
    reg.WriteInteger("after", 3); // the object stays usable on the empty key
    EXPECT_EQ(reg.ReadInteger("after", 0), 3);

    EXPECT_TRUE(reg.DeleteValue("after"));
    // The second call finds nothing and says so by its result, without throwing.
    EXPECT_FALSE(reg.DeleteValue("after"));
    // Removes the key as well and leaves the object closed. From then on reads give their defaults
    // and writes throw, as the checks below show.
    reg.DeleteKey();
    EXPECT_FALSE(Registry::KeyExists(SXRegistry::RootKey + std::string("\\Keys")));
    EXPECT_FALSE(reg.IsOpen());
    EXPECT_EQ(reg.ReadInteger("after", 42), 42);
    EXPECT_THROW(reg.WriteInteger("after", 1), Registry::Error);
}

// Saved bounds are applied only if they lie wholly within the desktop and are no smaller than the
// form's minimum, so a window saved on a larger screen can't reopen out of reach.
TEST(SXRegistryTest, FormBoundsApplyOnlyWhenTheyFit)
{
    SXRegistry reg("FormBounds");
    FakeForm form;
    reg.WriteFormBounds("Position", form);
    EXPECT_EQ(StoredText(reg, "Position"), "(100, 100)-(500, 400)");

    // A maximised or minimised form writes nothing, so the stored text remains that of the last
    // normal state.
    for (auto state : {SXRegistryForm::State::Maximized, SXRegistryForm::State::Minimized}) {
        FakeForm big;
        big.state = state;
        big.bounds = {0, 0, 1920, 1080};
        reg.WriteFormBounds("Position", big);
        EXPECT_EQ(StoredText(reg, "Position"), "(100, 100)-(500, 400)");
    }

    // The rectangles hold left, top, right and bottom. With a minimum of 200 by 150, {10, 10, 209,
    // 300} is 199 wide and refused, while {10, 10, 210, 160} fits exactly.
    struct Case {
        SXRect stored;
        bool applied;
    };
    for (auto [stored, applied] : {Case{{0, 0, 1920, 1080}, true},   // exactly the desktop
                                   Case{{1, 1, 1921, 500}, false},   // one pixel past the right edge
                                   Case{{-1, 0, 300, 300}, false},   // left of the desktop
                                   Case{{0, 0, 300, 1081}, false},   // below it
                                   Case{{10, 10, 209, 300}, false},  // narrower than the minimum
                                   Case{{10, 10, 210, 160}, true},   // exactly the minimum size
                                   Case{{10, 10, 210, 159}, false}}) // lower than the minimum
    {
        // Written directly as a rectangle, since it is the reading side that is tested here.
        reg.WriteRect("Stored", stored);
        // A new form each time, so the count starts at 0 and the bounds at their defaults.
        FakeForm f;
        reg.ReadFormBounds("Stored", f);
        // One call or none: a refused rectangle must not reach the form even in an adjusted shape.
        EXPECT_EQ(f.placed, applied ? 1 : 0) << SXRegistry::RectText(stored);
        EXPECT_EQ(f.bounds, applied ? stored : (SXRect{100, 100, 500, 400}));
    }

    // Nothing stored: the empty rectangle meets no minimum size.
    FakeForm f;
    reg.ReadFormBounds("Absent", f);
    EXPECT_EQ(f.placed, 0);
}

// A store that cannot be opened (an unwritable configuration folder) leaves every object without a
// key: reads give their defaults and writes fail in the registry layer. Run in a fresh process, since
// the store is opened once per process.
TEST(SXRegistryDeathTest, AnUnusableStoreGivesDefaultsAndFailingWrites)
{
    // In this style the child process runs the test program afresh instead of going on from a
    // fork, so it has not opened the store yet and takes the path set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SONATRIX_REGISTRY", (SxTest::ScratchDir() + "/missing-folder/registry.db").c_str(), 1);
            SXRegistry reg("Options");
            bool ok = !reg.IsOpen() && !reg.OpenKey("Other") && reg.ReadInteger("UndoLevels", 15) == 15 &&
                      reg.GetDataSize("UndoLevels") == -1 && !reg.ValueExists("UndoLevels");
            try {
                // Reaching the next line means the write did not throw, which fails the test
                // through the exit code.
                reg.WriteInteger("UndoLevels", 1);
                ok = false;
            } catch (const Registry::Error&) {
            }
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
