// ASCII case folding: the letters A-Z and a-z alone change, whatever locale the process runs in. The locales that
// would fold more are those of the single-byte character sets: in Latin-1 the C library lowers 0xC4 (Ä) to 0xE4,
// and in the Turkish Latin-5 locale it lowers 'I' to the dotless 0xFD. The machine seldom has these installed, so
// the test builds the Turkish one in its scratch folder when the system's locale sources allow.
#include "platform/system/AsciiCase.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Locale {
    std::string name;
    std::string folder; // where it was built; empty for the system's own
};

bool Use(const Locale& locale)
{
    if (locale.folder.empty())
        unsetenv("LOCPATH");
    else
        setenv("LOCPATH", locale.folder.c_str(), 1);
    return std::setlocale(LC_ALL, locale.name.c_str()) != nullptr;
}

// The locales to fold in: C, the system's German and Turkish ones where installed, and the built Latin-5 one.
const std::vector<Locale>& Locales()
{
    static const std::vector<Locale> found = [] {
        std::vector<Locale> list;
        for (const char* name : {"C", "de_DE.UTF-8", "tr_TR.UTF-8", "de_DE.ISO-8859-1", "tr_TR.ISO-8859-9"})
            if (Use({name, {}}))
                list.push_back({name, {}});
        const std::string folder = SxTest::ScratchPath("locales");
        const std::string command = "mkdir -p '" + folder + "' && localedef -i tr_TR -f ISO-8859-9 '" + folder +
                                    "/tr_TR.ISO-8859-9' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0 && Use({"tr_TR.ISO-8859-9", folder}))
            list.push_back({"tr_TR.ISO-8859-9", folder});
        Use({"C", {}});
        return list;
    }();
    return found;
}

class AsciiCase : public testing::Test {
protected:
    void TearDown() override { Use({"C", {}}); }
};

TEST_F(AsciiCase, OnlyAsciiLettersFoldInEveryLocale)
{
    const struct {
        const char* text;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"", "", ""},
        {"Width", "width", "WIDTH"},
        {"HTTP://X.Org/A_Z-09", "http://x.org/a_z-09", "HTTP://X.ORG/A_Z-09"},
        {"Ii", "ii", "II"},       // not the Turkish dotless and dotted i
        {"@[`{", "@[`{", "@[`{"}, // the neighbours of the letters
        {"\xC4\xD6\xDC\xE4\xF6\xFC", "\xC4\xD6\xDC\xE4\xF6\xFC", "\xC4\xD6\xDC\xE4\xF6\xFC"}, // Latin umlauts
        {"\xDD\xFD", "\xDD\xFD", "\xDD\xFD"}, // Latin-5 dotted I and dotless i
        {"İıÄä", "İıÄä", "İıÄä"},             // UTF-8 letters of two bytes
    };
    const std::vector<Locale>& locales = Locales();
    ASSERT_FALSE(locales.empty());
    for (const Locale& locale : locales) {
        ASSERT_TRUE(Use(locale)) << locale.name;
        for (const auto& c : cases) {
            EXPECT_EQ(SxSys::ToLowerAscii(std::string(c.text)), c.lower) << locale.name << " " << c.text;
            EXPECT_EQ(SxSys::ToUpperAscii(std::string(c.text)), c.upper) << locale.name << " " << c.text;
            EXPECT_TRUE(SxSys::EqualsNoCase(c.text, c.lower)) << locale.name << " " << c.text;
            EXPECT_TRUE(SxSys::EqualsNoCase(c.upper, c.text)) << locale.name << " " << c.text;
        }
    }
}

TEST_F(AsciiCase, ComparisonsAndPrefixes)
{
    const struct {
        const char* a;
        const char* b;
        bool equal;
        bool prefix; // a begins with b
    } cases[] = {
        {"Width", "wIDTH", true, true},
        {"", "", true, true},
        {"Width", "Widths", false, false},
        {"Widths", "width", false, true},
        {"[", "{", false, false}, // 32 apart, but no letters
        {"@", "`", false, false},
        {"I", "\xFD", false, false},    // the Latin-5 dotless i
        {"\xC4", "\xE4", false, false}, // Latin-1 Ä and ä
        {"Ä", "ä", false, false},       // and in UTF-8
        {"HTTPS://host", "https://", false, true},
        {"http:/", "http://", false, false},
    };
    for (const Locale& locale : Locales()) {
        ASSERT_TRUE(Use(locale)) << locale.name;
        for (const auto& c : cases) {
            EXPECT_EQ(SxSys::EqualsNoCase(c.a, c.b), c.equal) << locale.name << " " << c.a << " " << c.b;
            EXPECT_EQ(SxSys::EqualsNoCase(c.b, c.a), c.equal) << locale.name << " " << c.a << " " << c.b;
            EXPECT_EQ(SxSys::StartsWithNoCase(c.a, c.b), c.prefix) << locale.name << " " << c.a << " " << c.b;
        }
    }
}

} // namespace
