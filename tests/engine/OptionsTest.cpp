#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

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
    EXPECT_EQ(d.TempoararyFolder, SystemTempFolder());
    EXPECT_EQ(ReadStartupOptions(), 8u);

    // The temporary folder put in its place is written back.
    EXPECT_EQ(SXRegistry(kOptionsKey).ReadString("TempoararyFolder", ""), SystemTempFolder());
}

TEST_F(OptionsTest, StoredValuesAreRead)
{
    std::string folder = SxTest::ScratchPath("temp");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    {
        SXRegistry reg(kOptionsKey);
        reg.WriteString("TempoararyFolder", folder);
        reg.WriteString("DefaultSaveType", "Windows PCM");
        reg.WriteBool("UseRam", true);
        reg.WriteBool("DrawOverview", false);
        reg.WriteString("UseCueFile", "yes");
        reg.WriteInteger("UndoLevels", 0);
        reg.WriteInteger("ZoomDetail", 40); // below the floor of 100
        reg.WriteFloat("PresetZoom", 2.5);
        reg.WriteRect("MainWindowLocation", SXRect{1, 2, 803, 604});
        reg.WriteInteger("StartupOptions", 0x41);
    }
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
