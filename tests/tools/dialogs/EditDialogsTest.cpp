// The editing dialogs on their own: the crossfade drawing's geometry and name, the set-markers alignment and its
// refusal, the mix preview following the volume while it plays and handing its chain over when the dialog goes, the
// new-sound presets as they land in the settings file (read back with SQLite itself), and numbers typed the German
// way refused with the field's message.
#include "tools/dialogs/FormCrossfade.h"
#include "tools/dialogs/FormMix.h"
#include "tools/dialogs/FormNewSound.h"
#include "tools/dialogs/FormSetMarker.h"

#include "components/Bitton.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/RadioGroup.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/MemoryStorage.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/Transform.h"
#include "engine/TransportServices.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/SettingsFile.h"

#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<AudioEditor> Sound(int64_t frames, float value, int rate = 8000)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(1);
    sound->SetRate(rate);
    auto storage = MakeRegion<MemoryStorage>(frames, 1, false);
    const std::vector<float> data(static_cast<size_t>(frames), value);
    storage->Write(data.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    sound->SetFinish(frames);
    return sound;
}

// Puts `frames` frames of the value on the clipboard.
void Clipboard(int64_t frames, float value)
{
    auto source = Sound(frames, value);
    source->Copy();
}

// Like the control window, it hands a stopped chain back (its Release) only later: here when it goes, after the
// dialog.
struct Player : TransportServices {
    Player() { SetTransportServices(this); }
    ~Player() override
    {
        SetTransportServices(nullptr);
        for (Train* train : stopped)
            train->Release();
    }
    void ControlStopPlay() override
    {
        stopped.insert(stopped.end(), playing.begin(), playing.end());
        playing.clear();
    }
    void ControlPlayTrain(Train* train) override
    {
        train->MarkInUse();
        playing.push_back(train);
    }
    std::vector<Train*> playing;
    std::vector<Train*> stopped;
};

const std::vector<std::string> kNewSoundKey = {"New Sound"};

int32_t AsInteger(const std::string& bytes)
{
    int32_t v = 0;
    if (bytes.size() == sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

double AsDouble(const std::string& bytes)
{
    double v = 0;
    if (bytes.size() == sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

} // namespace

TEST(CrossfadeForm, DrawingSpanAndNameFollowTheLengthAndTheFileName)
{
    struct Case {
        int width;
        double seconds;
        int x1, x2;
    };
    for (const Case& c : {Case{400, 20, 75, 325}, Case{400, 1, 170, 230}, Case{400, 0.01, 174, 225},
                          Case{401, 20, 75, 325}, Case{100, 10, 12, 87}}) {
        const CrossfadeSpan span = CrossfadeDrawingSpan(c.width, c.seconds);
        EXPECT_EQ(span.x1, c.x1) << c.width << " " << c.seconds;
        EXPECT_EQ(span.x2, c.x2) << c.width << " " << c.seconds;
    }
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz.wav";
    ASSERT_EQ(thirty.size(), 30u);
    EXPECT_EQ(CrossfadeDisplayName("/music/" + thirty).toStdString(), "abcdefghijklmnopqrstuv...");
    EXPECT_EQ(CrossfadeDisplayName("/music/短名字.wav").toStdString(), "短名字.wav");
    EXPECT_EQ(CrossfadeDisplayName("/x/1234567890123456789012345").toStdString(), "1234567890123456789012345");
    EXPECT_EQ(CrossfadeDisplayName("").toStdString(), InterfaceText(Text::Untitled));
}

TEST(CrossfadeForm, TheDrawingPutsTheSoundAndTheClipboardOnTheChosenSides)
{
    Clipboard(80000, 0.5f);
    auto sound = Sound(80000, 0.25f);
    sound->SetFileName("/music/song.wav");
    TCrossfadeForm form(nullptr, *sound);
    form.Length->SetValue(20);
    form.OutCurve->SetItemIndex(1);
    form.InCurve->SetItemIndex(0);
    for (int position : {0, 1}) {
        form.Position->SetItemIndex(position);
        QImage image(400, 120, QImage::Format_RGB32);
        {
            TCanvas canvas(&image);
            form.PreviewPaint(&canvas, TRect{0, 0, 400, 120});
        }
        const QRgb navy = qRgb(0, 0, 128), maroon = qRgb(128, 0, 0);
        // Below the labels, left of x1 and right of x2.
        EXPECT_EQ(image.pixel(40, 60), position == 0 ? navy : maroon) << position;
        EXPECT_EQ(image.pixel(360, 60), position == 0 ? maroon : navy) << position;
        // Inside the fade: the fade-in without a curve colours its whole column; the linear fade-out is half
        // gone half-way.
        EXPECT_EQ(image.pixel(200, 10), position == 0 ? maroon : navy) << position;
        EXPECT_EQ(image.pixel(201, 100), position == 0 ? navy : maroon) << position;
        EXPECT_NE(image.pixel(201, 20), position == 0 ? navy : maroon) << position;
    }
}

TEST(CrossfadeForm, ASixSecondFadeWithAFiveSecondClipboardIsRefusedBeforeAnythingPlays)
{
    Clipboard(5 * 8000, 0.5f);
    auto sound = Sound(20 * 8000, 0.25f);
    ScriptedMessageSink boxes;
    Player player;
    TCrossfadeForm form(nullptr, *sound);
    form.Length->setEditText(QStringLiteral("6"));
    form.PreviewPlayClick();
    EXPECT_TRUE(player.playing.empty());
    form.SetModalResult(mrOk);
    EXPECT_FALSE(form.CloseQuery());
    ASSERT_EQ(boxes.Shown.size(), 2u);
    for (const MessageRequest& box : boxes.Shown) {
        EXPECT_EQ(box.Text, InterfaceText(Text::ClipboardTooShortForCrossfade));
        EXPECT_EQ(box.Type, mtError);
    }
    // Five seconds fit: the preview plays the overlap only.
    form.Length->setEditText(QStringLiteral("5"));
    form.PreviewPlayClick();
    ASSERT_EQ(player.playing.size(), 1u);
    std::vector<float> block(8192);
    int64_t frames = 0;
    for (int n; (n = player.playing[0]->Read(block.data(), 4096)) > 0;)
        frames += n;
    EXPECT_EQ(frames, 5 * 8000);
    form.SetModalResult(mrOk);
    EXPECT_TRUE(form.CloseQuery());
}

TEST(SetMarkerForm, AlignmentMakesTheNearestWholeNumberOfBlocksThatFits)
{
    struct Case {
        int64_t start, finish, length, block, aligned;
    };
    const Case cases[] = {
        {0, 1000, 2000, 588, 1176},             // 412 left over, more than half: one block more
        {0, 1000, 1175, 588, 588},              // no room for the block more
        {0, 1000, 2000, 1024, 1024},            //
        {0, 1000, 1000, 1024, 0},               //
        {100, 100 + 588 + 294, 5000, 588, 688}, // exactly half: down
        {100, 100 + 588 + 295, 5000, 588, 100 + 2 * 588},
        {500, 400, 5000, 588, 400}, // a finish before the start is left for the dialog to refuse
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignSelectionFinish(c.start, c.finish, c.length, c.block), c.aligned)
            << c.start << ".." << c.finish << " in " << c.length << " by " << c.block;
}

TEST(SetMarkerForm, RefusesAFinishBeforeTheStartAndWritesTheMarkersOnlyOnOk)
{
    ScriptedMessageSink boxes;
    int64_t start = 800, finish = 1600;
    {
        TSetMarkerForm form(nullptr, 8000, 8000, &finish, &start);
        EXPECT_TRUE(form.ByTime->isChecked()) << "by time at first";
        EXPECT_FALSE(form.SampleStart->isEnabled());
        EXPECT_EQ(form.TimeStart->Text(), TimeFieldText(0.1, -5, tttFull));
        form.TimeStart->setText(QStringLiteral("0.5"));
        form.TimeFinish->setText(QStringLiteral("0.25"));
        form.SetModalResult(mrOk);
        EXPECT_FALSE(form.CloseQuery());
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::FinishBeforeStart));
        EXPECT_EQ(start, 800);
        EXPECT_EQ(finish, 1600);
        // By frames, aligned to 1024: 100..1700 is 1600 frames, 576 over a block, so two blocks.
        form.BySample->click();
        EXPECT_TRUE(form.SampleStart->isEnabled());
        EXPECT_FALSE(form.TimeStart->isEnabled());
        form.SampleStart->setText(QStringLiteral("100"));
        form.SampleFinish->setText(QStringLiteral("1700"));
        form.Alignment->SetItemIndex(2);
        form.SetModalResult(mrOk);
        EXPECT_TRUE(form.CloseQuery());
        EXPECT_EQ(start, 100);
        EXPECT_EQ(finish, 100 + 2048);
    }
    // The choices come back next time.
    TSetMarkerForm again(nullptr, 8000, 8000, &finish, &start);
    EXPECT_TRUE(again.BySample->isChecked());
    EXPECT_EQ(again.Alignment->ItemIndex(), 2);
}

TEST(MixForm, APlayingPreviewFollowsTheVolumeAndOutlivesTheDialog)
{
    Clipboard(4000, 0.5f);
    auto sound = Sound(8000, 0.25f);
    sound->SetStart(2000);
    Player player;
    {
        TMixForm form(nullptr, *sound);
        EXPECT_EQ(form.StartFrame(), 2000) << "opens at the start marker";
        form.VolumeFrame->SetValue(-6.0206);
        form.PreviewPlayClick();
        ASSERT_EQ(player.playing.size(), 1u);
        TransformMix* mix = form.PreviewMix();
        ASSERT_NE(mix, nullptr);
        EXPECT_NEAR(mix->volume.load(), 0.5f, 1e-4);
        // The chain as the player pulls it: the sound from the start time with the clipboard added at the gain.
        std::vector<float> block(4096);
        ASSERT_EQ(player.playing[0]->Read(block.data(), 100), 100);
        EXPECT_NEAR(block[0], 0.25f + 0.5f * 0.5f, 1e-4);
        form.VolumeFrame->VolumeBox->BuddyChange(0); // as the fader moves it
        EXPECT_NEAR(mix->volume.load(), 1.0f, 1e-6);
        ASSERT_EQ(player.playing[0]->Read(block.data(), 100), 100);
        EXPECT_NEAR(block[0], 0.25f + 0.5f, 1e-6);
    }
    // The dialog is gone; the player, stopped by it, releases the chain only now, and the chain is still there.
    EXPECT_EQ(player.stopped.size(), 1u);
}

TEST(NewSoundForm, PresetsLandInTheSettingsFileAndComeBack)
{
    SXRegistry(kNewSoundKey.back()).ClearKey();
    ScriptedMessageSink boxes;
    {
        TNewSoundForm form;
        form.DoShow();
        EXPECT_EQ(form.Channel->currentIndex(), 1) << "stereo by default";
        EXPECT_EQ(form.Rate->GetLimitedValue(), 44100);
        EXPECT_EQ(form.Time->GetLimitedValue(), 60);
        form.Channel->setCurrentIndex(0);
        form.Rate->SetValue(22050);
        form.Time->SetValue(90);
        form.PresetBox->setEditText(QStringLiteral("语音"));
        form.AddPresetClick();
        form.PresetBox->setEditText(QStringLiteral("a\\b"));
        form.AddPresetClick(); // a name that would be a key path is refused
    }
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Type, mtError);
    const auto stored = SettingsFile::Values({"New Sound", "语音"});
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(AsInteger(stored.at("Channels").second), 1);
    EXPECT_EQ(AsInteger(stored.at("Rate").second), 22050);
    EXPECT_DOUBLE_EQ(AsDouble(stored.at("Length").second), 90);
    EXPECT_TRUE(SettingsFile::Values(kNewSoundKey).empty()) << "cancelled: the values themselves are not stored";

    // Picking the preset shows it; changing a value afterwards clears its name.
    TNewSoundForm form;
    form.DoShow();
    ASSERT_EQ(form.PresetBox->count(), 1);
    form.PresetBox->setCurrentIndex(0);
    form.PresetBoxChange();
    EXPECT_EQ(form.Channel->currentIndex(), 0);
    EXPECT_EQ(form.Rate->GetLimitedValue(), 22050);
    EXPECT_EQ(form.Time->GetLimitedValue(), 90);
    EXPECT_TRUE(form.RemovePreset->GetEnabled());
    form.Rate->BuddyChange(48000);
    EXPECT_TRUE(form.PresetBox->currentText().isEmpty());
    EXPECT_FALSE(form.RemovePreset->GetEnabled());
    EXPECT_FALSE(form.AddPreset->GetEnabled());
}

TEST(NewSoundForm, OkStoresTheValuesAndGermanNumbersAreRefused)
{
    SXRegistry(kNewSoundKey.back()).ClearKey();
    ScriptedMessageSink boxes;
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string restore = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    {
        TNewSoundForm form;
        form.DoShow();
        form.Time->setEditText(QStringLiteral("1,5"));
        form.SetModalResult(mrOk);
        EXPECT_FALSE(form.CloseQuery()) << "1,5 is no number here";
        EXPECT_EQ(boxes.Shown.size(), 1u);
        form.Time->setEditText(QStringLiteral("1.5"));
        form.Rate->setEditText(QStringLiteral("8000"));
        form.SetModalResult(mrOk);
        EXPECT_TRUE(form.CloseQuery());
        form.KeepSettings(); // as the command does after OK
    }
    std::setlocale(LC_NUMERIC, restore.c_str());
    const auto stored = SettingsFile::Values(kNewSoundKey);
    EXPECT_EQ(AsInteger(stored.at("Channels").second), 2);
    EXPECT_EQ(AsInteger(stored.at("Rate").second), 8000);
    EXPECT_DOUBLE_EQ(AsDouble(stored.at("Length").second), 1.5);
    const NewSoundSettings settings = LoadNewSoundSettings();
    EXPECT_EQ(settings.Rate, 8000);
    EXPECT_DOUBLE_EQ(settings.Seconds, 1.5);
}

TEST(MixForm, ANumberTypedTheGermanWayIsRefusedAndChangesNothing)
{
    Clipboard(400, 0.5f);
    auto sound = Sound(8000, 0.25f);
    ScriptedMessageSink boxes;
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string restore = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    TMixForm form(nullptr, *sound);
    for (const char* bad : {"0,5", "-1", "nan", "1e300", "2"}) {
        form.Start->setText(QString::fromLatin1(bad));
        form.SetModalResult(mrOk);
        EXPECT_FALSE(form.CloseQuery()) << bad;
    }
    std::setlocale(LC_NUMERIC, restore.c_str());
    EXPECT_EQ(boxes.Shown.size(), 5u);
    EXPECT_EQ(sound->TotalLength(), 8000);
}
