/*
 * Checks how the program's settings travel between the registry key and SXOptions, along with two
 * decisions made from plain values: where the main window goes and whether defaults are imported
 * at install. Tests on the fixture begin with an empty key, store values directly or through the
 * Write functions, then read them back with ReadOptionValues, LoadOptions or the single-value
 * readers. Reading has side effects, since an unusable temporary folder is replaced in the key as
 * well as in the result. Options is a global, so a test that depends on its starting values resets
 * it first.
 */
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The key is deleted before each test, so no stored value carries over; the globals are not reset
// here.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override { SXRegistry(kOptionsKey).DeleteKey(); }
};

} // namespace

TEST_F(OptionsTest, AnEmptyKeyGivesTheDefaults)
{
    SXOptions d;
    ReadOptionValues(d);
    EXPECT_EQ(d.UndoLevels, 15);
    EXPECT_EQ(d.ZoomDetail, 100);
    EXPECT_EQ(d.PresetZoom, 1.0);
    EXPECT_EQ(d.MainWindowMode, 2);
    EXPECT_EQ(d.SoundWindowMode, 2);
    EXPECT_EQ(d.XAxis, 1);
    EXPECT_EQ(d.YAxis, 1);
    EXPECT_TRUE(d.UseLastFolder);
    EXPECT_TRUE(d.DrawOverview);
    EXPECT_TRUE(d.CheckForUpdates);
    EXPECT_FALSE(d.UseRam);
    EXPECT_FALSE(d.UseCueFile);
    for (bool off : {d.UseDefaultSave, d.ForceDefaultSave, d.ZeroSnap, d.ConfirmSave, d.OldMouse, d.UpdateDefaultPreset,
                     d.HideCursor, d.CueLines, d.AutoScroll})
        EXPECT_FALSE(off);
    EXPECT_EQ(d.InitialZoom, 0);
    EXPECT_EQ(d.MouseWheel, 0);
    EXPECT_EQ(d.SoundFolder, "");
    EXPECT_EQ(d.DefaultSaveType, "");
    EXPECT_EQ(d.DefaultSaveAttributes, "");
    EXPECT_EQ(d.MainWindowLocation, (SXRect{0, 0, 0, 0}));
    EXPECT_EQ(d.TempoararyFolder, SystemTempFolder());
    // The startup value defaults to 8 rather than 0, and the same 8 comes back when the stored
    // value has the wrong type.
    EXPECT_EQ(ReadStartupOptions(), 8u);
    EXPECT_TRUE(ReadControlVisible());
    EXPECT_EQ(ReadCheckTime(), 0);

    // The temporary folder put in its place is written back.
    EXPECT_EQ(SXRegistry(kOptionsKey).ReadString("TempoararyFolder", ""), SystemTempFolder());
}

TEST_F(OptionsTest, StoredValuesAreRead)
{
    std::string folder = SxTest::ScratchPath("temp");
    // The folder has to exist, or the read would replace the stored path with the system folder.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    {
        SXRegistry reg(kOptionsKey);
        reg.WriteString("TempoararyFolder", folder);
        reg.WriteString("DefaultSaveType", "Windows PCM");
        reg.WriteBool("UseRam", true);
        reg.WriteBool("DrawOverview", false);
        reg.WriteString("UseCueFile", "yes");
        // Zero is a legal undo count and must not be taken for a missing value, which would give
        // 15.
        reg.WriteInteger("UndoLevels", 0);
        reg.WriteInteger("ZoomDetail", 40); // below the floor of 100
        reg.WriteFloat("PresetZoom", 2.5);
        reg.WriteRect("MainWindowLocation", SXRect{1, 2, 803, 604});
        reg.WriteInteger("StartupOptions", 0x41);
    }
    // Fills the globals Options and StartupOptions, where ReadOptionValues fills the object it is
    // given.
    LoadOptions();
    EXPECT_EQ(Options.TempoararyFolder, folder);
    EXPECT_EQ(Options.DefaultSaveType, "Windows PCM");
    EXPECT_TRUE(Options.UseRam);
    EXPECT_FALSE(Options.DrawOverview);
    EXPECT_TRUE(Options.UseCueFile);
    EXPECT_EQ(Options.UndoLevels, 0);
    EXPECT_EQ(Options.ZoomDetail, 100);
    EXPECT_EQ(Options.PresetZoom, 2.5);
    EXPECT_EQ(Options.MainWindowLocation, (SXRect{1, 2, 803, 604}));
    EXPECT_EQ(StartupOptions, 0x41u);
}

TEST_F(OptionsTest, BadValuesFallBackWithoutStoppingTheRead)
{
    {
        SXRegistry reg(kOptionsKey);
        reg.WriteString("TempoararyFolder", SxTest::ScratchPath("no-such-folder"));
        reg.WriteString("UndoLevels", "20"); // a text where a number belongs
        reg.WriteInteger("UseRam", 1);       // a number where a flag text belongs
        reg.WriteString("StartupOptions", "0");
        reg.WriteInteger("XAxis", 3); // read after the bad ones
    }
    SXOptions o;
    ReadOptionValues(o);
    EXPECT_EQ(o.TempoararyFolder, SystemTempFolder());
    EXPECT_EQ(o.UndoLevels, 15);
    EXPECT_FALSE(o.UseRam);
    EXPECT_EQ(o.XAxis, 3);
    EXPECT_EQ(ReadStartupOptions(), 8u);
}

TEST_F(OptionsTest, EveryWrittenValueReadsBack)
{
    // Every value set here differs from its default, so a field that was not written or not read
    // back shows up as a mismatch.
    SXOptions o;
    o.SoundFolder = SxTest::ScratchDir();
    // Must be a folder that files can be made in, or the read would put the system folder in its
    // place.
    o.TempoararyFolder = SxTest::ScratchDir();
    o.DefaultSaveType = "Wave";
    o.DefaultSaveAttributes = "16 位";
    o.UseRam = true;
    o.UseLastFolder = false;
    o.UseDefaultSave = true;
    o.ForceDefaultSave = true;
    o.ZeroSnap = true;
    o.ConfirmSave = true;
    o.DrawOverview = false;
    o.OldMouse = true;
    o.UpdateDefaultPreset = true;
    o.HideCursor = true;
    o.UseCueFile = true;
    o.CueLines = true;
    o.AutoScroll = true;
    o.UndoLevels = 1000;
    o.InitialZoom = 7;
    o.PresetZoom = 0.00125;
    o.MainWindowMode = 0;
    o.SoundWindowMode = 1;
    o.XAxis = 3;
    o.YAxis = 4;
    o.MouseWheel = 2;
    const SXRect bounds{10, 20, 650, 500};
    EXPECT_TRUE(WriteStorageOptions(o));
    EXPECT_TRUE(WriteWindowOptions(o));
    EXPECT_TRUE(WriteFileFormatOptions(o));
    EXPECT_TRUE(WriteZeroSnap(o));
    // With UseLastFolder off the exit does not touch the sound folder the storage options wrote.
    EXPECT_TRUE(WriteExitOptions(o, &bounds, false, 0x123));

    SXOptions r;
    ReadOptionValues(r);
    EXPECT_EQ(r.SoundFolder, o.SoundFolder);
    EXPECT_EQ(r.TempoararyFolder, o.TempoararyFolder);
    EXPECT_EQ(r.DefaultSaveType, o.DefaultSaveType);
    EXPECT_EQ(r.DefaultSaveAttributes, o.DefaultSaveAttributes);
    // Pointers to members let one loop compare all the listed flags; a new flag in SXOptions has
    // to be added here by hand. CheckForUpdates is checked in the exit test below.
    const bool SXOptions::*flags[] = {
        &SXOptions::UseRam,           &SXOptions::UseLastFolder, &SXOptions::UseDefaultSave,
        &SXOptions::ForceDefaultSave, &SXOptions::ZeroSnap,      &SXOptions::ConfirmSave,
        &SXOptions::DrawOverview,     &SXOptions::OldMouse,      &SXOptions::UpdateDefaultPreset,
        &SXOptions::HideCursor,       &SXOptions::UseCueFile,    &SXOptions::CueLines,
        &SXOptions::AutoScroll};
    for (auto flag : flags)
        EXPECT_EQ(r.*flag, o.*flag);
    const int SXOptions::*numbers[] = {&SXOptions::UndoLevels,      &SXOptions::InitialZoom, &SXOptions::MainWindowMode,
                                       &SXOptions::SoundWindowMode, &SXOptions::XAxis,       &SXOptions::YAxis,
                                       &SXOptions::MouseWheel};
    for (auto number : numbers)
        EXPECT_EQ(r.*number, o.*number);
    EXPECT_DOUBLE_EQ(r.PresetZoom, o.PresetZoom);
    EXPECT_EQ(r.MainWindowLocation, bounds);
    EXPECT_FALSE(ReadControlVisible());
    EXPECT_EQ(ReadStartupOptions(), 0x123u);

    // ZoomDetail is only ever read: nothing above wrote it.
    EXPECT_FALSE(SXRegistry(kOptionsKey).ValueExists("ZoomDetail"));
}

TEST_F(OptionsTest, ValuesKeptAtExitAreWrittenOnlyWhenTheyApply)
{
    SXOptions o;
    o.SoundFolder = "/kept/at/exit";
    // With this on, WriteExitOptions also stores the sound folder; the round-trip test above
    // covers it off.
    o.UseLastFolder = true;
    const SXRect before{1, 2, 300, 400};
    // Stored first so that the null rectangle below has something it could wrongly overwrite.
    SXRegistry(kOptionsKey).WriteRect("MainWindowLocation", before);
    // A maximised main window passes no rectangle: the one stored before stays.
    EXPECT_TRUE(WriteExitOptions(o, nullptr, true, kDefaultStartupOptions));
    SXRegistry reg(kOptionsKey);
    EXPECT_EQ(reg.ReadRect("MainWindowLocation", {}), before);
    EXPECT_EQ(reg.ReadString("SoundFolder", ""), "/kept/at/exit");
    EXPECT_TRUE(ReadControlVisible());

    // The update switch and the check time are written only when they change.
    Options = SXOptions{};
    // True is already the value in the freshly reset Options, so nothing is written. Without the
    // reset, a value left in the global by an earlier test could decide the outcome.
    SetCheckForUpdates(true);
    EXPECT_FALSE(reg.ValueExists("CheckForUpdates"));
    SetCheckForUpdates(false);
    EXPECT_FALSE(Options.CheckForUpdates);
    EXPECT_FALSE(reg.ReadBool("CheckForUpdates", true));
    // SetCheckTime compares the new time with this variable and updates it, so the caller's copy
    // and the key stay in step: 0 to 0 writes nothing, 0 to 1700000000 changes both.
    int checkTime = ReadCheckTime();
    EXPECT_EQ(checkTime, 0);
    SetCheckTime(checkTime, 0);
    EXPECT_FALSE(reg.ValueExists("CheckTime"));
    SetCheckTime(checkTime, 1700000000);
    EXPECT_EQ(checkTime, 1700000000);
    EXPECT_EQ(ReadCheckTime(), 1700000000);
    // Leaves the global at its defaults for the tests that follow, since the fixture clears only
    // the key.
    Options = SXOptions{};
}

TEST_F(OptionsTest, ValuesOfTheWrongTypeReadAsTheirDefaults)
{
    {
        SXRegistry reg(kOptionsKey);
        reg.WriteInteger("Visible", 0);     // a number where a flag text belongs
        reg.WriteString("CheckTime", "12"); // a text where a number belongs
        reg.WriteBinary("PresetZoom", "\x01\x02", 2);
        reg.WriteInteger("MainWindowLocation", 5);
        reg.WriteInteger("SoundFolder", 1);
    }
    SXOptions o;
    ReadOptionValues(o);
    EXPECT_TRUE(ReadControlVisible());
    EXPECT_EQ(ReadCheckTime(), 0);
    EXPECT_EQ(o.PresetZoom, 1.0);
    EXPECT_EQ(o.MainWindowLocation, SXRect{});
    EXPECT_EQ(o.SoundFolder, "");
}

TEST_F(OptionsTest, AnUnusableTemporaryFolderFallsBackToTheSystemOne)
{
    const std::string good = SxTest::ScratchPath("temp-ok");
    ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
    const std::string file = SxTest::ScratchPath("temp-file");
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const std::string readOnly = SxTest::ScratchPath("temp-read-only");
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(mkdir(readOnly.c_str(), 0500), 0);

    struct Case {
        std::string stored;
        bool kept;
    } cases[] = {
        {good, true},
        {"", false},
        {SxTest::ScratchPath("missing"), false},
        {file, false},
        // A folder no file can be made in, whatever its permission bits say (also for root).
        {"/proc/self", false},
        // Permission bits stop everyone but root.
        {readOnly, getuid() == 0},
    };
    for (const Case& c : cases) {
        SXRegistry(kOptionsKey).WriteString("TempoararyFolder", c.stored);
        SXOptions o;
        ReadOptionValues(o);
        // A rejected path must vanish from the key too: after one read the key holds the system
        // folder, so the next read starts from that.
        const std::string expected = c.kept ? c.stored : SystemTempFolder();
        EXPECT_EQ(o.TempoararyFolder, expected) << c.stored;
        EXPECT_EQ(SXRegistry(kOptionsKey).ReadString("TempoararyFolder", ""), expected) << "written back";
        EXPECT_EQ(IsUsableFolder(c.stored), c.kept) << c.stored;
    }
    // No probe file is left behind in the folder that was tried.
    EXPECT_EQ(rmdir(good.c_str()), 0);
}

TEST_F(OptionsTest, AMissingSoundFolderBecomesTheMusicFolder)
{
    const std::string music = SxTest::ScratchPath("Music");
    ASSERT_EQ(mkdir(music.c_str(), 0700), 0);
    SXOptions o;
    // The second argument is the fallback for the sound folder. Without it, the empty-key test
    // above leaves SoundFolder empty.
    ReadOptionValues(o, music);
    EXPECT_EQ(o.SoundFolder, music);
    EXPECT_EQ(SXRegistry(kOptionsKey).ReadString("SoundFolder", ""), music);

    const std::string mine = SxTest::ScratchDir();
    SXRegistry(kOptionsKey).WriteString("SoundFolder", mine);
    SXOptions kept;
    ReadOptionValues(kept, music);
    EXPECT_EQ(kept.SoundFolder, mine);

    // The parent exists but this child does not, so the stored path is given up for the music
    // folder.
    SXRegistry(kOptionsKey).WriteString("SoundFolder", mine + "/gone");
    SXOptions replaced;
    ReadOptionValues(replaced, music);
    EXPECT_EQ(replaced.SoundFolder, music);
}

TEST(OptionsPlacement, TheMainWindowTakesAStoredRectangleOnlyWhenItFits)
{
    // A rectangle off the screen keeps its size and moves to the origin: 3000,2000 to 3800,2600 is
    // 800 by 600 and becomes 0,0 to 800,600. One 1400 wide would not fit 1280 even there, so the
    // designed place is used. The one from -5 to 1285 is 1290 wide, yet fits because the margin
    // counts on both sides.
    const SXRect desktop{0, 0, 1280, 1024};
    struct Case {
        int mode;
        SXRect stored;
        MainPlacement placement;
        SXRect bounds;
    } cases[] = {
        {2, {100, 100, 900, 700}, MainPlacement::Stored, {100, 100, 900, 700}},
        {2, {-5, -5, 1285, 1029}, MainPlacement::Stored, {-5, -5, 1285, 1029}}, // within the 5-pixel margin
        {2, {100, 100, 140, 400}, MainPlacement::Designed, {}},                 // 40 wide
        {2, {100, 100, 400, 150}, MainPlacement::Designed, {}},                 // 50 high is not enough
        {2, {3000, 2000, 3800, 2600}, MainPlacement::Stored, {0, 0, 800, 600}}, // off the screen: to the origin
        {2, {-900, 10, -100, 610}, MainPlacement::Stored, {0, 0, 800, 600}},
        {2, {3000, 0, 4400, 600}, MainPlacement::Designed, {}}, // wider than the desktop even at the origin
        {1, {100, 100, 900, 700}, MainPlacement::Maximised, {}},
        {0, {100, 100, 900, 700}, MainPlacement::Designed, {}},
    };
    for (const Case& c : cases) {
        SXRect bounds;
        EXPECT_EQ(MainWindowPlacement(c.mode, c.stored, desktop, bounds), c.placement)
            << c.mode << " " << c.stored.Left << "," << c.stored.Top;
        if (c.placement == MainPlacement::Stored) {
            EXPECT_EQ(bounds, c.bounds);
        }
    }
}

TEST(OptionsInstall, TheVersionsDecideWhetherTheDefaultsAreImported)
{
    // An empty stored version compares below any other, so a first install imports. Equal versions
    // import only when asked, while a newer stored version leads to the question whether asked or
    // not. In the last case '1' sorts before '9', so 10.00 counts as older than 9.00 and the
    // defaults are imported.
    struct Case {
        const char* stored;
        const char* program;
        bool asked;
        InstallStep step;
    } cases[] = {
        {"", "5.00", false, InstallStep::Import},
        {"4.20", "5.00", false, InstallStep::Import},
        {"5.00", "5.00", false, InstallStep::Nothing},
        {"5.00", "5.00", true, InstallStep::Import},
        {"5.01", "5.00", false, InstallStep::AskOlderOverNewer},
        {"5.01", "5.00", true, InstallStep::AskOlderOverNewer},
        // Texts compare byte by byte, not as numbers.
        {"10.00", "9.00", false, InstallStep::Import},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultsInstallStep(c.stored, c.program, c.asked), c.step)
            << c.stored << " " << c.program << " " << c.asked;
}
