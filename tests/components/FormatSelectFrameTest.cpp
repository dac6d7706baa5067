// The save-type chooser on real widgets (offscreen) over the built-in types' Save As list: it lists the list's
// types, chooses a type's stereo or mono default, links its label exactly for types with settings, selects a
// stored choice (falling back to the first type), keeps its choice in a real registry key, hands out the chosen
// format and extension; and the attribute editor it shares with the custom save dialog refills the box when the
// settings dialog is confirmed and restores the shown attribute when it is not.
#include "components/Bitton.h"
#include "components/FrameFormatSelect.h"
#include "engine/SXRegistry.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "formats/SaveFormatList.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A settings window that answers as the test says.
class AnsweringEditor : public AudioSettingsEditor {
public:
    // Answers with a null pointer when confirm is true and with the text "cancelled" when it is
    // false. The tests below rely on the frame taking null as OK and a text as a dismissed dialog.
    // The calls counter is never reset, so expected values add up over a test: 1 after the first
    // dialog, 2 after the second.
    const char* EditAudioFileSettings(Sap::AudioFile*, QWidget*, bool) override
    {
        ++calls;
        return confirm ? nullptr : "cancelled";
    }
    int calls = 0;
    bool confirm = true;
};

// Gives each test a fresh frame over the built-in types' list, with the answering editor installed
// in place of a real settings window and a counter fed by OnChange.
class FormatSelect : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The editor is registered before the frame exists, so a settings request from the frame
        // reaches the counter.
        SetAudioSettingsEditor(&editor);
        list = GetSaveFormatList();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->Count(), 1);
        frame = std::make_unique<TFormatSelectFrame>();
        frame->OnChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        // The frame goes first, while the list it was built over is still in place. The editor is
        // unregistered before the fixture's members are destroyed, so no pointer to it is left
        // behind.
        frame.reset();
        GetSaveFormatList(true);
        SetAudioSettingsEditor(nullptr);
    }
    // The first type with (or without) settings.
    int TypeWithPresets(bool presets) const
    {
        for (int i = 0; i < list->Count(); ++i)
            if (list->HasPresets(i) == presets)
                return i;
        // No such type. Callers must check for this before using the result as an index.
        return -1;
    }
    std::string Type() const { return frame->SaveType->currentText().toStdString(); }
    std::string Attribute() const { return frame->Attributes->currentText().toStdString(); }
    // Goes through the box's own signal, as a user's choice would. QComboBox emits no change when
    // the index is already the current one, so picking the shown type again triggers nothing.
    void Pick(int type) { frame->SaveType->setCurrentIndex(type); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    AudioManager manager{false};
    AnsweringEditor editor;
    SaveFormatList* list = nullptr;
    std::unique_ptr<TFormatSelectFrame> frame;
    int changes = 0;
};

TEST_F(FormatSelect, ListsTheTypesAndChoosesEachTypesDefault)
{
    ASSERT_EQ(frame->SaveType->count(), list->Count());
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_EQ(frame->SaveType->itemText(i).toStdString(), list->GetTypeNames()[i]);
    EXPECT_EQ(frame->SaveType->currentIndex(), 0);
    EXPECT_EQ(frame->SaveTypeLabel->text().toStdString(), "另存类型：");
    EXPECT_EQ(frame->AttributesLabel->Text().toStdString(), "音质：");

    for (const bool stereo : {true, false}) {
        frame->Stereo = stereo;
        for (int type = 0; type < list->Count(); ++type) {
            SCOPED_TRACE(list->GetTypeNames()[type] + (stereo ? " stereo" : " mono"));
            {
                // With the box's signal blocked, the direct call to SaveTypeChange below is what
                // refills the attributes. That call is needed anyway in the first round, where
                // index 0 is already current and no signal would come.
                const QSignalBlocker quiet(frame->SaveType);
                frame->SaveType->setCurrentIndex(type);
            }
            changes = 0;
            frame->SaveTypeChange();
            EXPECT_EQ(changes, 1);
            const std::vector<std::string>& attributes = list->GetAttributes(type);
            ASSERT_EQ(frame->Attributes->count(), static_cast<int>(attributes.size()));
            const int fallback = stereo ? list->GetStereoDefault(type) : list->GetMonoDefault(type);
            // A negative default means the type names none, and the first attribute is expected:
            // -1 gives 0, while 2 stays 2.
            const int chosen = fallback >= 0 ? fallback : 0;
            EXPECT_EQ(Attribute(), attributes[chosen]);
            EXPECT_EQ(frame->AttributesLabel->Linked(), list->HasPresets(type));
            EXPECT_EQ(frame->GetTypeText(), list->GetExtension(type));
            Sap::Format* format = frame->GetFormat();
            ASSERT_NE(format, nullptr);
            // Compared by address: the frame must hand out the same object that the list returns
            // for this type and attribute.
            EXPECT_EQ(format, list->GetFormat(type, chosen));
        }
    }
}

TEST_F(FormatSelect, SelectingAStoredChoice)
{
    // SetUp has asserted more than one type, so index 1 is valid.
    const int second = 1;
    const std::string secondType = list->GetTypeNames()[second];
    const std::vector<std::string>& attributes = list->GetAttributes(second);
    ASSERT_GT(attributes.size(), 1u);
    const std::string last = attributes.back();
    // The stereo default is expected throughout this test, which leaves the frame's Stereo as
    // constructed. A negative default is raised to 0 before it is used as an index.
    const std::string firstDefault = list->GetAttributes(0)[std::max(0, list->GetStereoDefault(0))];
    struct Case {
        const char* what;
        std::string type, attribute;
        std::string shownType, shownAttribute;
    } cases[] = {
        {"a listed type and attribute", secondType, last, secondType, last},
        {"a type that no longer exists: the first type with its default", "Gone (*.gone)", last,
         list->GetTypeNames()[0], firstDefault},
        {"an attribute that no longer exists: the type's default", secondType, "Gone", secondType,
         list->GetAttributes(second)[std::max(0, list->GetStereoDefault(second))]},
    };
    // The cases share one frame and run in order. The second leaves it on the first type, so the
    // third has to change the type as well as fall back to that type's default attribute.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->SelectFormat(QString::fromStdString(c.type), QString::fromStdString(c.attribute));
        EXPECT_EQ(Type(), c.shownType);
        EXPECT_EQ(Attribute(), c.shownAttribute);
    }
    // An empty type text changes nothing.
    frame->SelectFormat(QString::fromStdString(secondType), QString::fromStdString(last));
    frame->SelectFormat(QString(), QString::fromStdString(firstDefault));
    EXPECT_EQ(Type(), secondType);
    EXPECT_EQ(Attribute(), last);

    // The choice goes into the key as two texts and comes back from it.
    SXRegistry key("Test\\FormatSelect");
    // Values left in the key by an earlier run could otherwise satisfy the reads below.
    key.ClearKey();
    frame->SaveSettings(key);
    EXPECT_EQ(key.ReadString("SaveType", ""), secondType);
    EXPECT_EQ(key.ReadString("Attributes", ""), last);
    // A new frame starts on the first type, so showing the second one proves that the choice came
    // from the key.
    TFormatSelectFrame again;
    again.LoadSettings(key);
    EXPECT_EQ(again.SaveType->currentText().toStdString(), secondType);
    EXPECT_EQ(again.Attributes->currentText().toStdString(), last);

    frame->SetAllEnabled(false);
    EXPECT_FALSE(frame->isEnabled());
    EXPECT_FALSE(frame->SaveType->isEnabled());
    EXPECT_FALSE(frame->Attributes->isEnabled());
    frame->SetAllEnabled(true);
    EXPECT_TRUE(frame->Attributes->isEnabled());
}

TEST_F(FormatSelect, TheAttributeEditorRefillsOnOkAndRestoresOnCancel)
{
    const int plain = TypeWithPresets(false);
    const int withPresets = TypeWithPresets(true);
    ASSERT_GE(plain, 0);
    ASSERT_GE(withPresets, 0);

    // A type without settings has no dialog.
    Pick(plain);
    frame->AttributesLabelClick();
    EXPECT_EQ(editor.calls, 0);

    Pick(withPresets);
    // Takes the second attribute where there is one, so that restoring the choice can be told
    // apart from falling back to the first entry. With four attributes this is 1, with a single
    // one it is 0.
    const int shown = frame->Attributes->count() > 1 ? 1 : 0;
    frame->Attributes->setCurrentIndex(shown);
    const std::string before = Attribute();
    editor.confirm = false;
    frame->AttributesLabelClick();
    EXPECT_EQ(editor.calls, 1);
    EXPECT_EQ(Attribute(), before);

    editor.confirm = true;
    frame->AttributesLabelClick();
    EXPECT_EQ(editor.calls, 2);
    // After OK the choice moves to the type's custom entry, whichever attribute was shown before.
    EXPECT_EQ(frame->Attributes->currentIndex(), list->GetCustomIndex(withPresets));
    EXPECT_EQ(Attribute(), "自定义");
}

// A stored choice taken unlisted reads, and once shown lists, exactly as one taken by LoadSettings: for every type,
// with its default's, its last attribute's, an unknown attribute's and no type text at all, in stereo and mono.
TEST_F(FormatSelect, AChoiceTakenUnlistedReadsAndListsAsALoadedOne)
{
    SXRegistry key("Test\\FormatSelectUnlisted");
    for (const bool stereo : {true, false}) {
        for (int type = 0; type < list->Count(); ++type) {
            // A copy, not a reference, so the expected texts do not depend on what the frames
            // below do to the list.
            const std::vector<std::string> attributes = list->GetAttributes(type);
            const int fallback = stereo ? list->GetStereoDefault(type) : list->GetMonoDefault(type);
            const std::string typeText = list->GetTypeNames()[static_cast<size_t>(type)];
            // A type without attributes yields empty texts instead of an index out of range. With
            // one attribute the first two choices are equal and the case simply runs twice. Each
            // type gets 3 choices, stored or not, in stereo and mono: 12 passes.
            const std::string choices[] = {attributes.empty() ? "" : attributes[std::max(0, fallback)],
                                           attributes.empty() ? "" : attributes.back(), "Gone"};
            for (const std::string& attribute : choices) {
                for (const bool typeStored : {true, false}) {
                    SCOPED_TRACE(typeText + " / " + attribute + (typeStored ? "" : " (no type stored)") +
                                 (stereo ? " stereo" : " mono"));
                    // The pass without a stored type follows one that wrote both values, and would
                    // read those if they were not cleared.
                    key.ClearKey();
                    if (typeStored) {
                        key.WriteString("SaveType", typeText);
                        key.WriteString("Attributes", attribute);
                    }
                    TFormatSelectFrame loaded;
                    // Set before loading, because falling back to a default depends on it.
                    loaded.Stereo = stereo;
                    loaded.LoadSettings(key);
                    TFormatSelectFrame unlisted;
                    unlisted.Stereo = stereo;
                    int changed = 0;
                    // Attached before loading, so a notification sent during the load would be
                    // counted.
                    unlisted.OnChange = [&changed] { ++changed; };
                    unlisted.LoadSettingsUnlisted(key);
                    EXPECT_EQ(changed, 0);
                    EXPECT_EQ(unlisted.SaveType->currentIndex(), loaded.SaveType->currentIndex());
                    EXPECT_EQ(unlisted.GetTypeText(), loaded.GetTypeText());
                    EXPECT_EQ(unlisted.GetAttributeText(), loaded.GetAttributeText());
                    // A "自定义" or preset format lives until the next such request: each is read at once.
                    const auto facts = [](Sap::Format* format) {
                        // Flattens the format into text that outlives it. A null format becomes
                        // "none", so two missing formats match and a single missing one fails the
                        // comparison.
                        return format
                                   ? std::string(format->GetDescription()) + "|" + std::to_string(format->GetFlags()) +
                                         "|" + std::to_string(format->GetRate()) + "|" +
                                         std::to_string(format->GetChannels()) + "|" + format->moduleName
                                   : std::string("none");
                    };
                    const std::string mine = facts(unlisted.GetFormat());
                    EXPECT_EQ(mine, facts(loaded.GetFormat()));
                    SXRegistry saved("Test\\FormatSelectUnlisted\\Saved");
                    unlisted.SaveSettings(saved);
                    // The expected type is the one the loaded frame settled on, which also covers
                    // the passes where no type was stored.
                    EXPECT_EQ(saved.ReadString("SaveType", ""), loaded.SaveType->currentText().toStdString());
                    EXPECT_EQ(saved.ReadString("Attributes", ""), loaded.GetAttributeText());
                    saved.DeleteKey();

                    // Shown last, so that everything above was read from a frame not yet on
                    // screen. Listing the attributes now must neither report a change nor move the
                    // choice.
                    unlisted.show();
                    EXPECT_EQ(changed, 0);
                    // Stops here if the counts differ, so the loop compares entries that exist in
                    // both boxes.
                    ASSERT_EQ(unlisted.Attributes->count(), loaded.Attributes->count());
                    for (int i = 0; i < loaded.Attributes->count(); ++i)
                        EXPECT_EQ(unlisted.Attributes->itemText(i), loaded.Attributes->itemText(i));
                    EXPECT_EQ(unlisted.Attributes->currentIndex(), loaded.Attributes->currentIndex());
                    EXPECT_EQ(unlisted.AttributesLabel->Linked(), loaded.AttributesLabel->Linked());
                }
            }
        }
    }
    key.DeleteKey();
}

} // namespace
