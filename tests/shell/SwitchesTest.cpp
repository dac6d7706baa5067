// The switch finder every reader of switches uses, the values switches carry, the region's numbers in any
// locale, and the version text.
#include "engine/Switches.h"
#include "engine/Version.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Sets the C library's locale for the scope of a test, as Qt does from the user's environment.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr))
    {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

TEST(Switches, TheFinderTakesSwitchesByNameOrPrefix)
{
    SetCommandLine(
        {"/music/song.wav", "-SAMEx", "-Play", "/play", "-region:1.5,2", "-processMyPreset", "--", "-same", "-new"});
    struct Case {
        const char* name;
        bool exact;
        int index;
    } cases[] = {
        {"same", true, 0},                             // "-samex" is a longer switch, and "-same" after "--" is a file
        {"samex", true, 2},                            // switches compare without case
        {"same", false, 2},                            // by prefix it is found
        {"play", true, 3},                             // "/play" is a path, never a switch
        {"region:", false, 5},                         // a switch with a value
        {"region", true, 0},    {"process", false, 6}, // any switch that begins with "process"
        {"process:", false, 0},                        // but not one that does not
        {"new", true, 0},                              // after "--"
        {"close", true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindSwitch(c.name, c.exact), c.index) << c.name << (c.exact ? " exact" : " prefix");
    // Finding a switch does not use it up.
    EXPECT_EQ(FindSwitch("play", true), 3);

    const bool files[] = {true, false, false, true, false, false, false, true, true};
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(IsFileParameter(i), files[i - 1]) << i;
        EXPECT_EQ(IsSwitch(i), !files[i - 1] && i != 7) << i;
    }
    EXPECT_FALSE(IsFileParameter(0));
    EXPECT_FALSE(IsFileParameter(10));
}

TEST(Switches, AValueIsTheWholeRestOfTheSwitch)
{
    // A long log path keeps every character and the case it was typed in.
    std::string path = "/var/tmp/";
    while (path.size() < 5000)
        path += "Sub Folder/";
    path += "Batch.LOG";
    SetCommandLine({"-PROCLOG:" + path, "-clipboard:", "-process:Loud and Clear"});
    ASSERT_TRUE(SwitchValue("proclog:"));
    EXPECT_EQ(*SwitchValue("proclog:"), path);
    EXPECT_EQ(SwitchValue("clipboard:").value_or("none"), "");
    EXPECT_EQ(SwitchValue("process:").value_or(""), "Loud and Clear");
    EXPECT_FALSE(SwitchValue("region:"));
    SetCommandLine({});
    EXPECT_EQ(FindSwitch("process", false), 0);
}

TEST(Switches, RegionNumbersReadTheSameInEveryLocale)
{
    ScopedLocale german("de_DE.UTF-8");
    if (!german.Active())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    struct Case {
        const char* text;
        bool ok;
        double start, length;
    } cases[] = {
        {"1.5,2", true, 1.5, 2}, {"100,50", true, 100, 50}, {" 0.25, 1e1 ", true, 0.25, 10},
        {"+3,-1", true, 3, -1},  {"1,5,2", false, 0, 0}, // a decimal comma is no number here
        {"1.5;2", false, 0, 0},  {"1.5,", false, 0, 0},     {",2", false, 0, 0},
        {"1.5,2s", false, 0, 0}, {"abc,1", false, 0, 0},    {"inf,1", false, 0, 0},
        {"1,nan", false, 0, 0},  {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        double start = -7, length = -7;
        EXPECT_EQ(ParseRegionText(c.text, start, length), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(start, c.start) << c.text;
            EXPECT_EQ(length, c.length) << c.text;
        } else {
            EXPECT_EQ(start, -7) << "untouched: " << c.text;
        }
    }
}

TEST(Version, TheMinorNumberHasTwoDigits)
{
    EXPECT_EQ(VersionText(2, 17), "2.17");
    EXPECT_EQ(VersionText(2, 7), "2.07");
    EXPECT_EQ(VersionText(10, 0), "10.00");
    const std::string program = ProgramVersionText();
    const size_t dot = program.find('.');
    ASSERT_NE(dot, std::string::npos) << program;
    EXPECT_GT(dot, 0u);
    EXPECT_EQ(program.size() - dot, 3u) << program;
}

} // namespace
