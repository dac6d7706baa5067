// The Save As type list lists a type's formats only when asked for them, and the save-type chooser fills its
// attributes only when it is shown or read: the list's names, filter and extensions and a chooser set to AIFF never
// list the Wave type's formats, whose codec formats load the codec libraries; a chooser left on its first type
// (Wave) shows that type's attributes with its default chosen once it is read or shown. The codec libraries are
// loaded once per process, so this file holds one test.
#include "components/FrameFormatSelect.h"
#include "engine/SXRegistry.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/ffmpeg/FfmpegLibraries.h"
#include "plugins/PluginManager.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FormatSelectCodecs, OnlyTheChosenTypesFormatsAreListed)
{
    AudioManager manager(false);
    ASSERT_FALSE(SxFfmpeg::Loaded());
    SaveFormatList* list = GetSaveFormatList();
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->Count(), 1);
    EXPECT_EQ(list->GetTypeNames()[0], "Wave (*.wav)");
    EXPECT_FALSE(list->GetFilter().empty());
    int aiff = -1;
    for (int type = 0; type < list->Count(); ++type) {
        EXPECT_FALSE(list->GetExtension(type).empty());
        EXPECT_EQ(list->GetModuleName(type), BuiltinModuleName);
        if (list->GetExtension(type) == "aiff" && aiff < 0)
            aiff = type;
    }
    ASSERT_GE(aiff, 0);
    EXPECT_FALSE(SxFfmpeg::Loaded()) << "building the list and reading its names listed Wave's formats";

    const std::string aiffName = list->GetTypeNames()[aiff];
    SXRegistry key("Test\\FormatSelectCodecs");
    {
        TFormatSelectFrame frame;
        EXPECT_FALSE(SxFfmpeg::Loaded()) << "a new chooser listed its first type's attributes";
        frame.SelectFormat(QString::fromStdString(aiffName), QString());
        frame.show();
        ASSERT_NE(frame.GetFormat(), nullptr);
        EXPECT_EQ(frame.GetFormat(), list->GetFormat(aiff, list->GetStereoDefault(aiff)));
        EXPECT_EQ(frame.GetTypeText(), "aiff");
        frame.SaveSettings(key);
    }
    EXPECT_EQ(key.ReadString("SaveType", ""), aiffName);
    EXPECT_EQ(key.ReadString("Attributes", ""), list->GetAttributes(aiff)[list->GetStereoDefault(aiff)]);
    EXPECT_FALSE(SxFfmpeg::Loaded()) << "a chooser set to AIFF listed Wave's formats";

    // Left on the first type, a chooser reads as it always did, whether it is read first or shown first.
    const std::vector<std::string>& wave = list->GetAttributes(0);
    ASSERT_GT(wave.size(), 1u);
    const std::string waveDefault = wave[list->GetStereoDefault(0)];
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "read");
        TFormatSelectFrame frame;
        if (shown)
            frame.show();
        else
            EXPECT_EQ(frame.GetAttributeText(), waveDefault);
        ASSERT_EQ(frame.Attributes->count(), static_cast<int>(wave.size()));
        for (int i = 0; i < frame.Attributes->count(); ++i)
            EXPECT_EQ(frame.Attributes->itemText(i).toStdString(), wave[i]);
        EXPECT_EQ(frame.Attributes->currentText().toStdString(), waveDefault);
        EXPECT_EQ(frame.GetFormat(), list->GetFormat(0, list->GetStereoDefault(0)));
    }
    // The codec formats are what made the Wave type worth leaving unlisted.
    if (SxFfmpeg::Available()) {
        EXPECT_TRUE(SxFfmpeg::Loaded());
    }
    GetSaveFormatList(true);
}

} // namespace
