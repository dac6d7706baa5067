/*
 * Checks that the settings tree survives a trip through a backup file, and that a file the reader
 * refuses leaves the registry as it was. Val, Key and Cat build files byte by byte without the
 * writer's help, so reader and writer are each held to the same written-out layout. Hive turns the
 * registry into comparable lines, and tests compare such snapshots taken before and after a
 * restore. The registry is shared state that outlives a single test, so SetUp clears and reseeds
 * it before each one.
 */
#include "engine/SettingsBackup.h"
#include "engine/File.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "platform/registry/Registry.h"
#include "platform/system/ByteOrder.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

const std::string kRoot = SXRegistry::RootKey;

// Grows the buffer first and then writes into its last four bytes, low byte first, so fields are
// appended in file order.
void Put32(Bytes& b, uint32_t v)
{
    b.resize(b.size() + 4);
    SxSys::PutLe32(b.data() + b.size() - 4, v);
}

uint32_t Get32(const Bytes& b, size_t at)
{
    return SxSys::GetLe32(b.data() + at);
}

// The closing NUL is part of the stored data and counts in its length; the damaged-file cases show
// that text without it is refused.
Bytes TextBytes(const std::string& s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Hand-made records, as an outside program (or a damaged disk) could leave them.
Bytes Val(const std::string& name, uint32_t type, const Bytes& data, const char* tag = "val ")
{
    // A value record is tag, total length, name length, name with NUL, type, data length, data.
    // The five 4-byte fields make the fixed 20 bytes, and the total counts the whole record, tag
    // included. A dword named "a" takes 20 + 2 + 4 = 26 bytes.
    Bytes b(tag, tag + 4);
    Put32(b, static_cast<uint32_t>(20 + name.size() + 1 + data.size()));
    Put32(b, static_cast<uint32_t>(name.size() + 1));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    Put32(b, type);
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Builds a key record from finished value and subkey records, so a tree is assembled from the
// innermost key outwards. The tag can be replaced to try the reader on other tags.
Bytes Key(const std::string& name, const std::vector<Bytes>& values, const std::vector<Bytes>& subkeys,
          const char* tag = "key ")
{
    Bytes b(tag, tag + 4);
    // Holds the place of the total length, which is known only once all children have been
    // appended.
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(name.size() + 1));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    // The subkey count comes before the value count, although the value records themselves come
    // before the subkey records.
    Put32(b, static_cast<uint32_t>(subkeys.size()));
    Put32(b, static_cast<uint32_t>(values.size()));
    for (const Bytes& v : values)
        b.insert(b.end(), v.begin(), v.end());
    for (const Bytes& k : subkeys)
        b.insert(b.end(), k.begin(), k.end());
    // The length goes over the placeholder at offset 4 and covers the tag, the header and
    // everything nested inside.
    Bytes len;
    Put32(len, static_cast<uint32_t>(b.size()));
    std::copy(len.begin(), len.end(), b.begin() + 4);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before its path is returned. Calls that keep the default name overwrite the same file.
std::string WriteFile(const Bytes& b, const std::string& name = "file.sxs")
{
    std::string path = SxTest::ScratchPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return path;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every key and value of the whole hive, in order, as comparable lines.
void Dump(Registry::Key key, const std::string& path, std::vector<std::string>& out)
{
    out.push_back("[" + path + "]");
    for (const auto& v : Registry::Values(key)) {
        // The type number is part of the line, so equal bytes restored under another type still
        // count as a difference.
        std::string line = v.name + "=" + std::to_string(v.type) + ":";
        for (uint8_t c : v.data)
            line += std::to_string(c) + ",";
        out.push_back(line);
    }
    for (const auto& sub : Registry::SubkeyNames(key))
        Dump(Registry::OpenSubkey(key, sub, false), path + "\\" + sub, out);
}

// Starts at the top of the registry and not at the settings root, so a write that lands outside
// the settings shows up too.
std::vector<std::string> Hive()
{
    std::vector<std::string> out;
    Dump(Registry::OpenKey("", false), "", out);
    return out;
}

class SettingsBackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Drops whatever an earlier test left, then writes two values directly on the root. Those
        // two belong to the installation and must stay out of backups.
        Registry::DeleteKey(Registry::OpenKey("Software", false));
        SXRegistry root;
        root.WriteString("InstallFolder", "/opt/sonatrix");
        root.WriteString("Version", "1.0");
    }

    // Fills the settings with one of everything a backup has to carry.
    static void FillSettings()
    {
        SXRegistry options("Options");
        options.WriteString("SoundFolder", "/home/用户/音乐");
        options.WriteInteger("UndoLevels", 15);
        options.WriteFloat("PresetZoom", 2.5);
        options.WriteBool("UseRam", true);
        options.WriteRect("MainWindowLocation", SXRect{1, 2, 3, 4});
        options.WriteBinary("Empty", nullptr, 0); // nothing to carry: left out
        // Holds a zero, bytes above 127 and the text of a key tag, so the data survives only if it
        // is handled by its length and not searched for terminators or tags.
        const uint8_t blob[] = {0, 0xFF, 0x80, 'k', 'e', 'y', ' '};
        SXRegistry preset("Presets", "Effect\\Sonatrix\\回声");
        preset.WriteBinary("默认", blob, sizeof blob);
        preset.WriteBinary("Hall", blob, 3);
        SXRegistry empty("Empty Key");
        SXRegistry colours("Colour");
        for (int i = 0; i < 13; ++i)
            colours.WriteHex(std::to_string(i), 0x00102030 * i);
    }

    // Restores the file and expects failure, the given status and an unchanged registry. The
    // status starts at -1, so a restore that forgets to set it fails the comparison.
    void ExpectRejected(const Bytes& file, int expectedStatus, bool belowRoot = false)
    {
        auto before = Hive();
        int status = -1;
        EXPECT_FALSE(RestoreSettings(WriteFile(file).c_str(), belowRoot, nullptr, &status));
        EXPECT_EQ(status, expectedStatus);
        EXPECT_EQ(Hive(), before) << "a rejected file must change nothing";
    }
};

} // namespace

TEST_F(SettingsBackupTest, BackupAndRestoreReproduceEverySubkeyButNotTheRootValues)
{
    FillSettings();
    std::string path = SxTest::ScratchPath("settings.sxs");
    {
        // An existing file has to be replaced completely; leftover text would make the size differ
        // from the returned length.
        std::ofstream(path) << "an older backup";
    }
    int length = BackupSettings(path.c_str());
    Bytes file = ReadFile(path);
    ASSERT_GT(length, 0);
    EXPECT_EQ(static_cast<size_t>(length), file.size());

    // One record: the root, named without its backslash, carrying no values of its own.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "key ");
    EXPECT_EQ(Get32(file, 4), file.size());
    // Eight letters and the NUL; the subkey count therefore sits at 12 + 9 = 21 and the value
    // count at 25.
    ASSERT_EQ(Get32(file, 8), 9u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 21), std::string("Sonatrix", 9));
    EXPECT_EQ(Get32(file, 21), 4u); // Options, Presets, Empty Key, Colour
    EXPECT_EQ(Get32(file, 25), 0u);

    std::vector<std::string> expected = Hive();
    // Takes out what a backup leaves behind: the two root values and the zero-length one. The line
    // for the key "Empty Key" stays, so a key without values must come back as well.
    std::erase_if(expected, [](const std::string& l) {
        return l.starts_with("InstallFolder=") || l.starts_with("Version=") || l.starts_with("Empty=");
    });

    // Plays the part of another installation: the settings are gone and the root has its own
    // version, which the restore must not touch.
    Registry::DeleteKey(Registry::OpenKey("Software", false));
    SXRegistry().WriteString("Version", "2.0"); // this installation's own
    int status = -1;
    ASSERT_TRUE(RestoreSettings(path.c_str(), false, nullptr, &status));
    EXPECT_EQ(status, Serr::StatusOk);
    std::vector<std::string> restored = Hive();
    // Only Version is filtered here. An InstallFolder brought back by the file would remain in the
    // list and break the comparison.
    std::erase_if(restored, [](const std::string& l) { return l.starts_with("Version="); });
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(SXRegistry().ReadString("Version", ""), "2.0");
    EXPECT_FALSE(SXRegistry().ValueExists("InstallFolder"));
    EXPECT_EQ(SXRegistry("Options").ReadFloat("PresetZoom", 0), 2.5);

    // Restoring over existing settings overwrites values and deletes nothing.
    SXRegistry("Options").WriteInteger("UndoLevels", 99);
    SXRegistry("Options").WriteString("Extra", "kept");
    ASSERT_TRUE(RestoreSettings(path.c_str(), false, nullptr));
    EXPECT_EQ(SXRegistry("Options").ReadInteger("UndoLevels", 0), 15);
    EXPECT_EQ(SXRegistry("Options").ReadString("Extra", ""), "kept");

    // A file that does carry root values gives its subkeys but not those values.
    Bytes crafted = Key("Sonatrix", {Val("InstallFolder", Registry::TypeString, TextBytes("/tmp/evil"))},
                        {Key("Options", {Val("Visible", Registry::TypeString, TextBytes("0"))}, {})});
    ASSERT_TRUE(RestoreSettings(WriteFile(crafted).c_str(), false, nullptr));
    EXPECT_FALSE(SXRegistry().ValueExists("InstallFolder"));
    EXPECT_EQ(SXRegistry("Options").ReadString("Visible", ""), "0");
}

TEST_F(SettingsBackupTest, KeyRecordLayout)
{
    SXRegistry("Bare");
    SXRegistry values("WithValues");
    values.WriteInteger("a", 1);
    File file;
    std::string path = SxTest::ScratchPath("records.sxs");
    ASSERT_TRUE(file.Create(path.c_str()));
    // A key with nothing in it is 20 + n bytes; a missing key writes nothing.
    EXPECT_EQ(WriteKeyRecord(file, kRoot, "Bare"), 20 + 5);
    EXPECT_EQ(WriteKeyRecord(file, kRoot, "Missing"), 0);
    EXPECT_EQ(WriteKeyRecord(file, kRoot, ""), 0);
    // A leading backslash leaves the values out.
    EXPECT_EQ(WriteKeyRecord(file, kRoot, "\\WithValues"), 20 + 11);
    int full = WriteKeyRecord(file, kRoot, "WithValues");
    // The key's 31 bytes plus one value record of 20 + 2 + 4 = 26 give 57.
    EXPECT_EQ(full, 20 + 11 + 20 + 2 + 4);
    file.Close();
    Bytes b = ReadFile(path);
    ASSERT_EQ(b.size(), 25u + 31u + static_cast<size_t>(full));
    EXPECT_EQ(b, Cat({Key("Bare", {}, {}), Key("WithValues", {}, {}),
                      Key("WithValues", {Val("a", Registry::TypeDword, {1, 0, 0, 0})}, {})}));

    // Records read back one at a time from the file's position.
    Registry::DeleteKey(Registry::OpenKey(kRoot + "\\WithValues", false));
    File in;
    ASSERT_TRUE(in.Open(path.c_str(), File::OpenRead | File::ShareDenyWrite));
    // Each call consumes one record and creates it below Copy under its own name: Bare, then
    // WithValues empty, then WithValues again with its value.
    EXPECT_TRUE(ReadKeyRecord(in, kRoot + "\\Copy"));
    EXPECT_TRUE(ReadKeyRecord(in, kRoot + "\\Copy"));
    EXPECT_TRUE(ReadKeyRecord(in, kRoot + "\\Copy"));
    EXPECT_FALSE(ReadKeyRecord(in, kRoot + "\\Copy")); // the end of the file
    EXPECT_EQ(SXRegistry("Copy\\WithValues").ReadInteger("a", 0), 1);
    EXPECT_TRUE(Registry::KeyExists(kRoot + "\\Copy\\Bare"));
    File outside;
    ASSERT_TRUE(outside.Open(path.c_str(), File::OpenRead | File::ShareDenyWrite));
    // The records are good ones; the destination outside the settings root is what gets refused,
    // before any key is created there.
    EXPECT_FALSE(ReadKeyRecord(outside, "Software\\Elsewhere"));
    EXPECT_FALSE(Registry::KeyExists("Software\\Elsewhere"));
}

TEST_F(SettingsBackupTest, DefaultPresetFilesRestoreBelowTheRoot)
{
    // Two top-level records side by side, neither named after the root; with the second argument
    // true each one is placed below the root. The tag "kxyz" must still pass as a key, whereas the
    // damaged-file cases refuse "Key ".
    Bytes file = Cat({Key("Presets", {}, {Key("Effect", {Val("x", Registry::TypeString, TextBytes("1"))}, {})}),
                      Key("Options", {Val("UndoLevels", Registry::TypeDword, {20, 0, 0, 0})}, {}, "kxyz")});
    std::string path = WriteFile(file);
    ASSERT_TRUE(RestoreSettings(path.c_str(), true, nullptr));
    EXPECT_EQ(SXRegistry("Presets\\Effect").ReadString("x", ""), "1");
    EXPECT_EQ(SXRegistry("Options").ReadInteger("UndoLevels", 0), 20);

    ASSERT_TRUE(RestoreSettings(path.c_str(), true, "Presets\\Imported"));
    // The record's own name is added to the given destination, hence Presets twice in the path.
    EXPECT_EQ(SXRegistry("Presets\\Imported\\Presets\\Effect").ReadString("x", ""), "1");
}

TEST_F(SettingsBackupTest, OldFilesInTheChineseCodePageAreConverted)
{
    // Neither byte sequence is valid UTF-8, as 0xC9 and 0xD2 each need a continuation byte after
    // them. The same conversion has to reach key names, value names and text data.
    const Bytes gbkName = {0xC9, 0xE8, 0xD6, 0xC3}; // 设置 in GBK
    const Bytes gbkText = {0xD2, 0xF4, 0xC0, 0xD6}; // 音乐 in GBK
    std::string name(gbkName.begin(), gbkName.end());
    std::string text(gbkText.begin(), gbkText.end());
    Bytes file = Key("Sonatrix", {}, {Key(name, {Val(name, Registry::TypeString, TextBytes(text))}, {})});
    ASSERT_TRUE(RestoreSettings(WriteFile(file).c_str(), false, nullptr));
    EXPECT_EQ(SXRegistry("设置").ReadString("设置", ""), "音乐");

    // Bytes that are neither UTF-8 nor GBK make the file unreadable.
    ExpectRejected(Key("Sonatrix", {}, {Key("\xFF\xFF", {}, {})}), Serr::StatusCorrupt);
}

TEST_F(SettingsBackupTest, DamagedFilesChangeNothing)
{
    // The stored 7 differs from the 3 in the good file, so even a partly applied file would show
    // in the snapshots.
    SXRegistry("Options").WriteInteger("UndoLevels", 7);
    const Bytes good =
        Key("Sonatrix", {}, {Key("Options", {Val("UndoLevels", Registry::TypeDword, {3, 0, 0, 0})}, {})});
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = good;
        // Using at() on the field's last byte makes an offset beyond the record throw instead of
        // writing past the buffer.
        SxSys::PutLe32(&b.at(at + 3) - 3, v);
        return b;
    };
    // Offsets in `good`: root header 0..25, Options record at 29, its value at 29 + 28 = 57.
    ASSERT_EQ(Get32(good, 29 + 4), good.size() - 29);
    // Wraps a key a hundred times, giving 101 nested levels, each correctly formed, so depth alone
    // is the reason for refusal.
    Bytes deep = Key("Level", {}, {});
    for (int i = 0; i < 100; ++i)
        deep = Key("Level", {}, {deep});

    struct Case {
        const char* what;
        Bytes file;
    };
    // Most entries break a single rule in otherwise sound bytes. The huge data length also tests
    // the arithmetic: 0xFFFFFFF0 plus the 31 other bytes of that record wraps to 15 in 32 bits and
    // would look small enough. In the slack case the enlarged length does match the file, but four
    // bytes belong to no child. The good record followed by a bad one requires the whole file to
    // be checked before anything is written.
    const Case cases[] = {
        {"huge top-level length", patched(4, 0xFFFFFFFF)},
        {"top-level length one short", patched(4, static_cast<uint32_t>(good.size() - 1))},
        {"top-level length too small for its name", patched(4, 21)},
        {"nested length past its parent", patched(29 + 4, static_cast<uint32_t>(good.size() - 29 + 4))},
        {"name length 10001", patched(8, 10001)},
        {"name length 0", patched(8, 0)},
        {"unterminated name", patched(8, 8)},
        {"huge value count", patched(29 + 24, 0xFFFFFFFF)},
        {"huge subkey count", patched(21, 0x7FFFFFFF)},
        {"huge data length", patched(57 + 27, 0xFFFFFFF0)},
        {"value tag vxyz", Key("Sonatrix", {}, {Key("Options", {Val("a", 4, {1, 0, 0, 0}, "vxyz")}, {})})},
        {"key tag that is not k", Key("Sonatrix", {}, {}, "Key ")},
        {"dword of 2 bytes", Key("Sonatrix", {}, {Key("Options", {Val("a", 4, {1, 0})}, {})})},
        {"text without its NUL", Key("Sonatrix", {}, {Key("Options", {Val("a", 1, {'x', 'y'})}, {})})},
        {"zero-length data", Key("Sonatrix", {}, {Key("Options", {Val("a", 3, {})}, {})})},
        {"key name with a separator", Key("Sonatrix", {}, {Key("..\\..\\Other", {}, {})})},
        {"empty key name", Key("Sonatrix", {}, {Key("", {}, {})})},
        {"nesting beyond the bound", Key("Sonatrix", {}, {deep})},
        {"record outside the root", Key("Other", {Val("a", 4, {1, 0, 0, 0})}, {})},
        {"trailing bytes", Cat({good, {'k', 'e', 'y'}})},
        {"slack inside a record", Cat({patched(4, static_cast<uint32_t>(good.size() + 4)), {0, 0, 0, 0}})},
        {"good record then a bad one", Cat({good, patched(8, 10001)})},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRejected(c.file, Serr::StatusCorrupt);
    }

    // Every truncation of a good file is refused as a whole.
    const Bytes two = Cat({good, good});
    for (size_t cut = 1; cut < two.size(); ++cut) {
        if (cut == good.size())
            continue; // one complete record is a valid file
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ExpectRejected(Bytes(two.begin(), two.begin() + cut), Serr::StatusCorrupt);
    }

    int status = -1;
    EXPECT_FALSE(RestoreSettings(SxTest::ScratchPath("missing.sxs").c_str(), false, nullptr, &status));
    EXPECT_EQ(status, Serr::StatusCannotOpen);
    EXPECT_EQ(SXRegistry("Options").ReadInteger("UndoLevels", 0), 7);
    // The unpatched file is accepted, so the refusals above come from the changes made to it.
    ASSERT_TRUE(RestoreSettings(WriteFile(good).c_str(), false, nullptr));
    EXPECT_EQ(SXRegistry("Options").ReadInteger("UndoLevels", 0), 3);
}

// One bad value makes the reader refuse a whole file, so the writer has to skip such values for
// its own backups to stay restorable.
TEST_F(SettingsBackupTest, ValuesTheReaderWouldRefuseAreLeftOut)
{
    Registry::Key key = Registry::OpenKey(kRoot + "\\Odd", true);
    // Written through Registry directly with explicit sizes: two bytes for a dword, and "ab"
    // counted without its NUL. The last text, "ok" with size 3, includes the NUL and is the one
    // value that should survive.
    Registry::SetValue(key, "short dword", Registry::TypeDword, "\1\0", 2);
    Registry::SetValue(key, "unterminated", Registry::TypeString, "ab", 2);
    Registry::SetValue(key, "not utf-8 \xFF", Registry::TypeBinary, "x", 1);
    Registry::SetValue(key, "latin \xE9t\xE9", Registry::TypeString, "\xE9t\xE9", 4);
    Registry::SetValue(key, "good", Registry::TypeString, "ok", 3);
    // A subkey whose name is not UTF-8 is left out too, while its parent and the good sibling
    // value are kept.
    Registry::OpenKey(kRoot + "\\Odd\\Bad \xFF", true);
    std::string path = SxTest::ScratchPath("odd.sxs");
    ASSERT_GT(BackupSettings(path.c_str()), 0);

    // Clears the live settings, so the names checked below come from the file alone.
    Registry::DeleteKey(Registry::OpenKey(kRoot, false));
    int status = -1;
    ASSERT_TRUE(RestoreSettings(path.c_str(), false, nullptr, &status)) << status;
    key = Registry::OpenKey(kRoot + "\\Odd", false);
    EXPECT_EQ(Registry::ValueNames(key), std::vector<std::string>{"good"});
    EXPECT_TRUE(Registry::SubkeyNames(key).empty());
}

TEST_F(SettingsBackupTest, AFailedBackupKeepsThePreviousFile)
{
    // The target's folder does not exist; failure is reported as length 0.
    EXPECT_EQ(BackupSettings(SxTest::ScratchPath("no-folder/x.sxs").c_str()), 0);
    std::string path = SxTest::ScratchPath("keep.sxs");
    {
        std::ofstream(path) << "previous";
    }
    // Nothing to back up: the root has no subtree record to write without its key.
    Registry::DeleteKey(Registry::OpenKey(kRoot, false));
    // The target must be left untouched when there is nothing to write, so the old contents are
    // compared byte for byte.
    EXPECT_EQ(BackupSettings(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
}
