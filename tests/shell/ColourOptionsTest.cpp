// The display colours and the colour options dialog: colours and schemes planted in the settings file through
// SQLite load as their hexadecimal texts say (and text that is not hexadecimal keeps the built-in colour), OK writes
// the colours as upper-case "%08X" texts with the scheme's name, the preview's clicks pick what it paints where they
// land, names that would reach other keys are refused, and a sound window of the main window paints the background
// chosen in the dialog.
#include "tests/support/SettingsFile.h"
#include "ShellFixtures.h"
#include "components/Bitton.h"
#include "display/DisplayColours.h"
#include "display/OverviewBox.h"
#include "display/WaveBox.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "shell/options/ColourSchemes.h"
#include "shell/options/FormColour.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using SettingsFile::PlantText;

const std::vector<std::string> kColour = {"Colour"};

std::vector<std::string> SchemeKey(const std::string& name)
{
    return {"Colour", "Scheme", name};
}

ColourTable BuiltIn()
{
    ColourTable table;
    std::copy(std::begin(kBuiltInDisplayColours), std::end(kBuiltInDisplayColours), table.begin());
    return table;
}

std::string Hex8(TColor colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
}

// A colour per item that no other item has: the oracle of which item a pixel shows.
ColourTable Distinct()
{
    ColourTable table;
    for (int i = 0; i < kDisplayColourCount; ++i)
        table[i] = RGB(20 * i + 7, 255 - 15 * i, (97 * i) % 256);
    return table;
}

class ColourOptions : public testing::Test {
protected:
    void SetUp() override
    {
        Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
        SetDisplayColours(BuiltIn());
    }
    void TearDown() override { SetDisplayColours(BuiltIn()); }

    // Answers the colour dialog, once it shows, with a colour.
    static void AnswerColour(QColor colour)
    {
        SxTest::AnswerModal<QColorDialog>([colour](QColorDialog& dialog) {
            dialog.setCurrentColor(colour);
            dialog.accept();
        });
    }
    ScriptedMessageSink boxes;
};

} // namespace

TEST_F(ColourOptions, StoredTextsLoadAsTheirHexSaysAndTheRestKeepTheBuiltInColours)
{
    LoadDisplayColours();
    EXPECT_EQ(CurrentDisplayColours(), BuiltIn()) << "without the key the built-in table stands";
    EXPECT_FALSE(Registry::KeyExists(std::string(SXRegistry::RootKey) + "\\Colour")) << "reading made no key";
    EXPECT_EQ(LastColourScheme(), "");
    {
        TColourForm form(nullptr, CurrentDisplayColours(), LastColourScheme());
        form.DoShow();
        EXPECT_EQ(form.PresetBox->currentText(), QString()) << "no scheme name is shown";
    }

    struct Planted {
        std::string name;
        std::string text; // empty: stored as an integer instead of a text
        TColor expected;
    } planted[] = {
        {"0", "00123456", 0x123456},
        {"12", "00FFC0C0", 0xFFC0C0},
        {"7", " 1a2b3c", 0x1A2B3C}, // blanks first and lower case, as the C library's scanner reads them
        {"11", "0xFF00", 0xFF00},   // a hand edit with a prefix
        {"3", "zz", kBuiltInDisplayColours[3]},
        {"9", "", kBuiltInDisplayColours[9]},
        {"5", "-", kBuiltInDisplayColours[5]},
        {"4", "", kBuiltInDisplayColours[4]}, // see below: an integer, not a text
    };
    for (const Planted& p : planted)
        if (p.name == "4")
            SettingsFile::Plant(kColour, p.name, Registry::TypeDword, std::string("\x11\x22\x33\x00", 4));
        else
            PlantText(kColour, p.name, p.text);
    PlantText(kColour, "Last Scheme", "Dusk");

    LoadDisplayColours();
    ColourTable expected = BuiltIn();
    for (const Planted& p : planted)
        expected[std::stoi(p.name)] = p.expected;
    EXPECT_EQ(CurrentDisplayColours(), expected);
    EXPECT_EQ(LastColourScheme(), "Dusk");
}

TEST_F(ColourOptions, ASchemeLackingAValueKeepsTheWorkingColourOfThatItem)
{
    const ColourTable scheme = Distinct();
    for (int i = 0; i < kDisplayColourCount; ++i)
        if (i != dcSelectedRight)
            PlantText(SchemeKey("Dusk"), std::to_string(i), Hex8(scheme[i]));
    PlantText(SchemeKey("Dawn"), "0", "00FFFFFF");

    TColourForm form(nullptr, BuiltIn(), "");
    form.DoShow();
    ASSERT_EQ(form.PresetBox->count(), 2);
    form.PresetBox->setCurrentIndex(form.PresetBox->findText("Dusk"));
    form.PresetBoxChange();
    EXPECT_TRUE(boxes.Shown.empty());
    ColourTable expected = scheme;
    expected[dcSelectedRight] = kBuiltInDisplayColours[dcSelectedRight];
    EXPECT_EQ(form.Colours(), expected);
    EXPECT_EQ(form.SchemeName(), "Dusk");
    EXPECT_EQ(form.PresetBox->currentText(), "Dusk");

    // The other scheme holds one value: the rest stays as Dusk left it.
    form.PresetBox->setCurrentIndex(form.PresetBox->findText("Dawn"));
    form.PresetBoxChange();
    expected[dcBackground] = 0xFFFFFF;
    EXPECT_EQ(form.Colours(), expected);
    EXPECT_EQ(form.SchemeName(), "Dawn");
}

TEST_F(ColourOptions, OkStoresUpperCaseHexTextsAndAHandChosenColourClearsTheScheme)
{
    const ColourTable scheme = Distinct();
    for (int i = 0; i < kDisplayColourCount; ++i)
        PlantText(SchemeKey("Dusk"), std::to_string(i), Hex8(scheme[i]));
    PlantText(SchemeKey("Dusk"), "12", "00FFC0C0");

    std::vector<int> refreshed;
    // First: the scheme is loaded and OK pressed.
    SxTest::AnswerModal<TColourForm>([](TColourForm& form) {
        form.PresetBox->setCurrentIndex(form.PresetBox->findText("Dusk"));
        form.PresetBoxChange();
        form.ButtonOk->click();
    });
    OptionColourExecute(nullptr, [&](int kind) { refreshed.push_back(kind); });
    EXPECT_EQ(refreshed, std::vector<int>{0});
    ColourTable expected = scheme;
    expected[dcCueLines] = 0xFFC0C0;
    EXPECT_EQ(CurrentDisplayColours(), expected);
    EXPECT_EQ(SettingsFile::Text(kColour, "Last Scheme"), "Dusk");
    EXPECT_EQ(SettingsFile::Text(kColour, "12"), "00FFC0C0") << "two leading zeros";

    // Then: a colour chosen by hand for the background; the scheme's name goes.
    SxTest::AnswerModal<TColourForm>([](TColourForm& form) {
        EXPECT_EQ(form.PresetBox->currentText(), "Dusk") << "the stored scheme name is shown";
        form.Item->setCurrentIndex(dcBackground);
        AnswerColour(QColor(0x12, 0xAB, 0xCD));
        form.ColourClick();
        EXPECT_EQ(form.SchemeName(), "");
        EXPECT_EQ(form.PresetBox->currentText(), "");
        EXPECT_EQ(FromQRgb(form.Swatch().pixel(7, 7)), 0xCDAB12u) << "the swatch shows the new colour";
        QCoreApplication::processEvents();
        EXPECT_EQ(FromQRgb(form.Preview->Surface().pixel(3, 3)), 0xCDAB12u) << "so does the preview";
        form.ButtonOk->click();
    });
    OptionColourExecute(nullptr, [&](int kind) { refreshed.push_back(kind); });
    expected[dcBackground] = 0xCDAB12;
    EXPECT_EQ(CurrentDisplayColours(), expected);
    const auto stored = SettingsFile::Values(kColour);
    for (int i = 0; i < kDisplayColourCount; ++i) {
        char want[16];
        std::snprintf(want, sizeof want, "%08X", expected[i]); // the oracle: the C library's own formatting
        EXPECT_EQ(SettingsFile::Text(kColour, std::to_string(i)), want) << i;
        EXPECT_EQ(stored.at(std::to_string(i)).first, Registry::TypeString) << i;
    }
    EXPECT_EQ(SettingsFile::Text(kColour, "0"), "00CDAB12");
    EXPECT_EQ(SettingsFile::Text(kColour, "Last Scheme"), "");

    // Cancel changes nothing, neither the colours in use nor the store.
    SxTest::AnswerModal<TColourForm>([](TColourForm& form) {
        form.Item->setCurrentIndex(dcGrid);
        AnswerColour(QColor(1, 2, 3));
        form.ColourClick();
        form.ButtonCancel->click();
    });
    OptionColourExecute(nullptr, [&](int kind) { refreshed.push_back(kind); });
    EXPECT_EQ(refreshed.size(), 2u);
    EXPECT_EQ(CurrentDisplayColours(), expected);
    EXPECT_EQ(SettingsFile::Values(kColour), stored);
}

TEST_F(ColourOptions, ThreeClicksAtOnePointOfTheWaveformPickChannelBackgroundAndGrid)
{
    TColourForm form(nullptr, BuiltIn(), "");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TColourPreview* preview = form.Preview;
    // Inside the selection band, over the left channel, clear of every line.
    const QPoint point(preview->width() / 2 + 30, preview->height() / 6);
    std::vector<int> picked;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(preview, Qt::LeftButton, {}, point);
        picked.push_back(form.Item->currentIndex());
    }
    EXPECT_EQ(picked, (std::vector<int>{dcSelectedLeft, dcSelectedBackground, dcGrid}));
    QTest::mouseClick(preview, Qt::RightButton, {}, point);
    EXPECT_EQ(form.Clicks(), 3) << "only left clicks pick";
    // Outside the band, over the right channel, the cycle goes on where it stands.
    const QPoint outside(8, preview->height() - 4);
    QTest::mouseClick(preview, Qt::LeftButton, {}, outside);
    EXPECT_EQ(form.Item->currentIndex(), dcRight);
    QTest::mouseClick(preview, Qt::LeftButton, {}, outside);
    EXPECT_EQ(form.Item->currentIndex(), dcBackground);
    EXPECT_EQ(FromQRgb(form.Swatch().pixel(7, 7)), kBuiltInDisplayColours[dcBackground]);
}

TEST_F(ColourOptions, AClickOnAPaintedLinePicksTheColourItIsPaintedIn)
{
    TColourForm form(nullptr, Distinct(), "");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage& surface = form.Preview->Surface();
    const ColourTable colours = Distinct();
    // Lines cross the whole height: a row near the bottom, below the right channel's zigzag, finds them.
    const int row = surface.height() - 4;
    for (int item : {dcMarkers, dcPlayLine, dcRecordLine, dcCueLines}) {
        std::vector<int> columns;
        for (int x = 0; x < surface.width(); ++x)
            if ((FromQRgb(surface.pixel(x, row)) & 0xFFFFFF) == colours[item])
                columns.push_back(x);
        ASSERT_FALSE(columns.empty()) << item;
        for (int x : columns) {
            QTest::mouseClick(form.Preview, Qt::LeftButton, {}, QPoint(x, row));
            EXPECT_EQ(form.Item->currentIndex(), item) << "column " << x;
        }
    }
    // The grid numbers: pixels at the left edge that are neither background, grid nor the left channel.
    int found = 0;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 1; x < 11; ++x) {
            const TColor c = FromQRgb(surface.pixel(x, y)) & 0xFFFFFF;
            if (c != colours[dcBackground] && c != colours[dcGrid] && c != colours[dcLeft] && c != colours[dcRight] &&
                y > 2 && y < surface.height() / 2 - 3) {
                QTest::mouseClick(form.Preview, Qt::LeftButton, {}, QPoint(x, y));
                EXPECT_EQ(form.Item->currentIndex(), dcGridNumbers) << x << ", " << y;
                ++found;
            }
        }
    EXPECT_GT(found, 0) << "the upper grid number is painted";
}

TEST_F(ColourOptions, SchemeNamesThatWouldReachOtherKeysAreRefused)
{
    PlantText(SchemeKey("Dusk"), "0", "00000001");
    PlantText(SchemeKey("Dawn"), "0", "00000002");
    const auto both = std::vector<std::string>{"Dusk", "Dawn"};
    ColourTable colours = BuiltIn();
    for (const std::string& name : {std::string("\\"), std::string(""), std::string("Dusk\\"), std::string("x\\y")}) {
        EXPECT_FALSE(DeleteColourScheme(name)) << name;
        EXPECT_FALSE(SaveColourScheme(name, colours)) << name;
        EXPECT_FALSE(LoadColourScheme(name, colours)) << name;
        EXPECT_EQ(ColourSchemeNames(), both) << name;
    }
    EXPECT_EQ(colours, BuiltIn());
    EXPECT_FALSE(DeleteColourScheme("Noon")) << "a scheme that is not stored";

    // Typed into the dialog: the save is refused with the preset message, and nothing is stored.
    TColourForm form(nullptr, colours, "");
    form.DoShow();
    form.PresetBox->setEditText(QStringLiteral("\\"));
    form.AddPresetClick();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, std::string(InterfaceText(Text::CannotSavePreset)) + "\\\n" + kKeyNameRule);
    EXPECT_EQ(ColourSchemeNames(), both);
    EXPECT_EQ(SettingsFile::Values({"Colour", "Scheme"}).size(), 0u) << "no value went to the parent key";

    // A proper name is saved, becomes the scheme, and is deleted alone.
    boxes.Answers = {mrYes};
    form.PresetBox->setEditText(QStringLiteral("Noon"));
    form.AddPresetClick();
    EXPECT_EQ(form.SchemeName(), "Noon");
    EXPECT_EQ(SettingsFile::Text(SchemeKey("Noon"), "3"), "0000FF00");
    form.RemovePresetClick();
    EXPECT_EQ(ColourSchemeNames(), both);
    EXPECT_TRUE(DeleteColourScheme("Dusk"));
    EXPECT_EQ(ColourSchemeNames(), std::vector<std::string>{"Dawn"});
}

TEST(ColourMainWindow, ASoundWindowPaintsTheBackgroundChosenInTheDialog)
{
    Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
    const std::string path = SxTest::ScratchPath("colours.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.5 sine 300 vol 0.3"));
    ScriptedMessageSink boxes;
    ShellTest::MainProgram program(QSize(800, 500));
    TWaveView* view = program.form->OpenFileWindow(path);
    ASSERT_NE(view, nullptr);
    const auto settle = [view] {
        for (int round = 0; round < 3; ++round) {
            view->MainBox()->Boxer().IsIdle(true);
            view->Overview()->Boxer().IsIdle(true);
            QCoreApplication::processEvents();
        }
    };
    // A short selection at the start: the rest of the sound shows the plain background.
    view->SetSelection(0, 100, false);
    settle();
    TWaveBox* box = view->MainBox();
    const TRect area = box->LeftArea();
    // A pixel of the plain background before (away from the play cursor at the start): it must show the chosen
    // colour after.
    QPoint background(-1, -1);
    for (int y = area.Top; y < area.Bottom && background.x() < 0; ++y)
        for (int x = area.Right - 1; x >= area.Left; --x)
            if ((FromQRgb(box->Surface().pixel(x, y)) & 0xFFFFFF) == kBuiltInDisplayColours[dcBackground]) {
                background = QPoint(x, y);
                break;
            }
    ASSERT_GE(background.x(), 0);

    const QColor chosen(0x30, 0x60, 0x90);
    SxTest::AnswerModal<TColourForm>([chosen](TColourForm& form) {
        form.Item->setCurrentIndex(dcBackground);
        SxTest::AnswerModal<QColorDialog>([chosen](QColorDialog& dialog) {
            dialog.setCurrentColor(chosen);
            dialog.accept();
        });
        form.ColourClick();
        form.ButtonOk->click();
    });
    TAction* command = program.form->FindAction(QStringLiteral("OptionColour"));
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->Execute());
    settle();
    EXPECT_EQ(FromQRgb(box->Surface().pixel(background)) & 0xFFFFFF, FromQColor(chosen));
    EXPECT_EQ(SettingsFile::Text(kColour, "0"), "00906030");
    SetDisplayColours(BuiltIn());
}
