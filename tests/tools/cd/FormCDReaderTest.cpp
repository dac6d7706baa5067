// The CD reader window over the simulated drive: the rows, times and range entries of a generated disc, discs put in
// and taken out while the window is open (through the real drive watch), the reading options per drive as the
// settings file holds them, the speed a drive starts with, editing titles with and without the number prefix, the
// closing question and the title cache, a preview played on the clocked null device, and the window's picture.
#include "tools/cd/FormCDReader.h"
#include "engine/DocumentTrain.h"
#include "engine/SXRegistry.h"
#include "engine/TransportServices.h"
#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/scsi/SimulatedDrive.h"
#include "platform/ui/Dialogs.h"
#include "playback/DevicePlay.h"
#include "playback/DevicePlayTrain.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "tools/cd/CDDriveWatch.h"
#include "tools/net/DiscDatabase.h"
#include "tools/net/FormCDDB.h"
#include "tools/cd/ScsiFile.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/NumEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Scsi;
using Clock = std::chrono::steady_clock;

// Three audio tracks of 4 s, 6 s and 2.667 s, and a data track in a second session.
const std::vector<int> kTrackSectors = {300, 450, 200};

std::string Text(const QString& text)
{
    return text.toStdString();
}

// Runs the event loop until the condition holds, for at most 20 s (a loaded machine is slow, never wrong).
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QTest::qWait(10);
    }
    return true;
}

class CDReaderWindow : public ::testing::Test {
public:
    void Insert() { Drive().Insert(disc_); }

protected:
    void SetUp() override
    {
        // Each test starts without titles kept from another.
        DiscLookup lookup;
        SetTitleCacheFolders(lookup);
        std::filesystem::remove_all(lookup.UserFolder + "/" + kTitleCacheFolder);
        // ... and with the window's settings as a fresh installation has them (no database lookups).
        SXRegistry("CD Reader").DeleteKey();
        TCDReaderForm::watchMilliseconds = 40;
        disc_ = std::make_shared<SimulatedDisc>(MakeDisc(kTrackSectors, true));
    }
    void TearDown() override { form_.reset(); }

    SimulatedDriveState& Drive() { return *drives_.State; }
    TCDReaderForm& Open()
    {
        form_ = std::make_unique<TCDReaderForm>(nullptr);
        EXPECT_TRUE(form_->InitInterfaces());
        return *form_;
    }
    int Rows() const { return form_->TrackList->topLevelItemCount(); }
    QTreeWidgetItem* Row(int i) const { return form_->TrackList->topLevelItem(i); }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> texts;
        for (const MessageRequest& r : boxes_.Shown)
            texts.push_back(r.Text);
        return texts;
    }

    SimulatedDrives drives_;
    ScriptedMessageSink boxes_;
    std::shared_ptr<SimulatedDisc> disc_;
    std::unique_ptr<TCDReaderForm> form_;
};

// ---- the helpers' rules ----

TEST(CDReaderRules, DriveKeyNamesLengthTextsAndEditedTitles)
{
    const std::pair<std::string, std::string> keys[] = {
        {"PLEXTOR CD-R   PX-W4012A1.01", "PLEXTOR CD-R   PX-W4012A1.01"},
        {"A\\B/C", "A_B_C"},
        {std::string("X\tY\x01", 4), "X_Y_"},
        {"", ""},
    };
    for (const auto& [name, key] : keys)
        EXPECT_EQ(DriveKeyName(name), key) << name;

    // 44100 frames of 4 bytes a second: 60 s are 10.584 MB.
    EXPECT_EQ(RangeLengthText(0, 60), "1:00.000 (10.6MB)");
    EXPECT_EQ(RangeLengthText(2, 6.5), "0:04.500 (0.8MB)");
    EXPECT_EQ(RangeLengthText(10, 5), "0:00.000 (0.0MB)");

    const struct {
        const char* caption;
        bool prefixed;
        const char* title;
    } titles[] = {
        {"07 New title", true, "New title"}, {"07 New title", false, "07 New title"},
        {"07  Two", true, " Two"},           {"1999", true, ""},
        {"Song 2", true, "Song 2"},          {"07\tTab", true, "Tab"},
    };
    for (const auto& t : titles)
        EXPECT_EQ(TitleFromCaption(t.caption, t.prefixed), t.title) << t.caption;

    // Three quarters of a known maximum, else single speed.
    EXPECT_EQ(DefaultDriveSpeed(7056), 5292);
    EXPECT_EQ(DefaultDriveSpeed(177), 133); // (3 x 177 + 3) / 4
    EXPECT_EQ(DefaultDriveSpeed(175), 176);
}

// ---- the disc in the window ----

TEST_F(CDReaderWindow, ADiscShowsItsTracksTimesAndRangeEntries)
{
    Insert();
    TCDReaderForm& f = Open();
    EXPECT_TRUE(Shown().empty());
    ASSERT_TRUE(f.HasDisc());
    ASSERT_EQ(Rows(), 4);
    // Starts count the two-second lead-in; the last audio track ends at the first session's end, not at the data
    // track's table entry.
    const char* want[][3] = {{"曲目 01", "0:02.000", "0:04.000"},
                             {"曲目 02", "0:06.000", "0:06.000"},
                             {"曲目 03", "0:12.000", "0:02.667"},
                             {"数据轨 04", "0:14.667", nullptr}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(Row(i)->text(0)), want[i][0]);
        EXPECT_EQ(Text(Row(i)->text(1)), want[i][1]);
        if (want[i][2]) {
            EXPECT_EQ(Text(Row(i)->text(2)), want[i][2]);
        }
        EXPECT_EQ(Row(i)->checkState(0), i < 3 ? Qt::Checked : Qt::Unchecked) << "audio tracks only";
    }
    EXPECT_EQ(Text(f.SelectAll->text()), "取消选择全部");
    ASSERT_EQ(f.From->count(), 5);
    EXPECT_EQ(Text(f.From->itemText(0)), "0:02.000 (曲目 01)");
    EXPECT_EQ(Text(f.From->itemText(3)), "0:14.667 (数据轨 04)");
    EXPECT_EQ(Text(f.To->currentText()), Text(f.To->itemText(4)));
    EXPECT_EQ(Text(f.To->itemText(4)).find('('), std::string::npos) << "the lead-out has no title";
    EXPECT_EQ(Text(f.From->currentText()), "0:02.000 (曲目 01)");
    EXPECT_TRUE(f.GetTitles->isEnabled());
    EXPECT_TRUE(f.Speed->isEnabled());

    // Select all toggles: every audio row unchecked, the caption back, the save command off.
    f.SelectAllExecute();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Row(i)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Text(f.SelectAll->text()), "选择全部");
    EXPECT_FALSE(f.SaveTracksEnable());
    Row(1)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(f.SaveTracksEnable());

    // The title column takes what the window gains.
    f.show();
    QApplication::processEvents();
    const int width = f.width();
    const int listWidth = f.TrackList->width();
    f.resize(width + 100, f.height() + 50);
    EXPECT_EQ(f.TrackList->columnWidth(0), 242 + 100);
    EXPECT_EQ(f.TrackList->width(), listWidth + 100);
    f.hide();
}

TEST_F(CDReaderWindow, WithoutADiscTheWindowOpensQuietlyAndDisablesTheDiscControls)
{
    TCDReaderForm& f = Open();
    EXPECT_TRUE(Shown().empty()) << "the first look at the drive asks nothing";
    EXPECT_FALSE(f.HasDisc());
    EXPECT_EQ(Rows(), 0);
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.GetTitles, f.From, f.To, f.SectorsRead, f.SectorsOverlap, f.Speed, f.Swap})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(f.SaveTracksEnable());
}

// An inserted disc is read without a question through the drive watch; taking it out clears the list.
TEST_F(CDReaderWindow, DiscsPutInAndTakenOutAreFollowed)
{
    TCDReaderForm& f = Open();
    ASSERT_EQ(Rows(), 0);
    Insert();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 4; })) << "the inserted disc was not read";
    EXPECT_TRUE(Shown().empty()) << (Shown().empty() ? "" : Shown()[0]);
    EXPECT_EQ(Text(f.Device->currentText()), Drive().Name);

    Drive().Remove();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 0; })) << "the removed disc stayed listed";
    EXPECT_FALSE(f.HasDisc());
    EXPECT_EQ(f.From->count(), 0);

    // And again: the window follows every change, not only the first.
    Insert();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 4; }));
    EXPECT_TRUE(Shown().empty());
}

// The news of a removal clears nothing while the chosen drive still holds its disc (another drive's disc went).
TEST_F(CDReaderWindow, ARemovalElsewhereLeavesTheDisc)
{
    Insert();
    TCDReaderForm& f = Open();
    ASSERT_EQ(Rows(), 4);
    f.DiscRemoved();
    EXPECT_EQ(Rows(), 4);
    EXPECT_TRUE(f.HasDisc());
}

// Asking for a disc: OK asks again while there is none, Cancel gives up; a disc inserted meanwhile is read.
TEST_F(CDReaderWindow, ChoosingADriveWithoutADiscAsksForOne)
{
    TCDReaderForm& f = Open();
    boxes_.Answers = {mrOk, mrCancel};
    f.Device->setCurrentIndex(0);
    f.DeviceChange();
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_EQ(Shown()[0], "请在驱动器中插入一张音频 CD。");
    EXPECT_EQ(Rows(), 0);

    // The user puts the disc in while the question is up and answers OK: the drive is tested again and read.
    class Inserting : public MessageSink {
    public:
        explicit Inserting(CDReaderWindow& test) : test_(test), previous_(SetMessageSink(this)) {}
        ~Inserting() override { SetMessageSink(previous_); }
        TModalResult Show(const MessageRequest&) override
        {
            ++asked;
            test_.Insert();
            return mrOk;
        }
        int asked = 0;

    private:
        CDReaderWindow& test_;
        MessageSink* previous_;
    } inserting(*this);
    f.Device->setCurrentIndex(0);
    f.DeviceChange();
    EXPECT_EQ(inserting.asked, 1);
    EXPECT_EQ(Rows(), 4);
}

TEST_F(CDReaderWindow, DrivesAndTransportsThatFailAreReported)
{
    Drive().DriveCount = 0;
    TCDReaderForm& f = Open();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], Scsi::StatusText(StatusNoDrive));
    EXPECT_EQ(f.Device->count(), 0);
    // The first transport does not exist here: its button is off and the pass-through is chosen.
    EXPECT_FALSE(f.Aspi->isEnabled());
    EXPECT_TRUE(f.Spti->isEnabled());
    EXPECT_TRUE(f.Spti->isChecked());
}

// The watch alone: each change of the drive is told once, none while the owner holds it, and a state the owner
// states itself is the one later changes count from.
TEST_F(CDReaderWindow, TheDriveWatchTellsEachChangeOnce)
{
    std::mutex lock;
    std::vector<bool> told;
    auto count = [&] {
        std::lock_guard held(lock);
        return told.size();
    };
    auto waitFor = [&](size_t n) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (count() < n && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return count() == n;
    };
    CDDriveWatch watch(
        [&](bool ready) {
            std::lock_guard held(lock);
            told.push_back(ready);
        },
        std::chrono::milliseconds(10));
    watch.Watch(KindPassThrough, 0, false);
    Insert();
    ASSERT_TRUE(waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(count(), 1u) << "an unchanged drive was told again";
    {
        CDDriveWatch::Hold hold(&watch);
        Drive().Remove();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(count(), 1u) << "a held watch told a change";
    }
    ASSERT_TRUE(waitFor(2));
    // The owner says a disc is there (it read one): the empty drive is news again.
    watch.SetReady(true);
    ASSERT_TRUE(waitFor(3));
    std::lock_guard held(lock);
    EXPECT_EQ(told, (std::vector<bool>{true, false, false}));
}

// A tab is left only with valid numbers in it.
TEST_F(CDReaderWindow, ABadNumberKeepsItsTab)
{
    Insert();
    TCDReaderForm& f = Open();
    f.PageControl->setCurrentIndex(2);
    f.SectorsRead->setText("abc");
    f.PageControl->setCurrentIndex(0);
    EXPECT_EQ(f.PageControl->currentIndex(), 2);
    EXPECT_EQ(Shown().size(), 1u) << "the bad field is reported";
    f.SectorsRead->setText("20");
    f.PageControl->setCurrentIndex(0);
    EXPECT_EQ(f.PageControl->currentIndex(), 0);
    // And the overlap may reach one sector less than a read.
    EXPECT_EQ(f.SectorsOverlap->Max(), 19);
}

// ---- reading options per drive ----

TEST_F(CDReaderWindow, TheSpeedADriveStartsWith)
{
    Insert();
    const struct {
        uint16_t max;
        int stored; // -1: none stored
        double speed;
        double limit;
    } cases[] = {
        {7056, -1, 5292, 7056},                             // (3 x 7056 + 3) / 4
        {7056, 2000, 2000, 7056}, {7056, 9000, 7056, 7056}, // a stored value the drive cannot reach
        {100, -1, 176, 176},                                // a drive slower than audio
        {0, -1, 5632, 5632},                                // no maximum known
        {0, 1000, 5632, 5632},                              // ... whatever was stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max << " " << c.stored);
        Drive().MaxSpeed = c.max;
        const std::vector<std::string> key = {"CD Reader", "Drives", DriveKeyName(Drive().Name)};
        if (c.stored >= 0)
            SettingsFile::Plant(key, "Speed", Registry::TypeDword,
                                std::string(reinterpret_cast<const char*>(&c.stored), 4));
        TCDReaderForm& f = Open();
        EXPECT_EQ(f.Speed->Value(), c.speed);
        EXPECT_EQ(f.Speed->Max(), c.limit);
        form_.reset();
        SXRegistry(std::string("CD Reader\\Drives")).DeleteKey();
    }
}

// The options are kept under the drive's name, with a "\" in it replaced so it names one key, not two.
TEST_F(CDReaderWindow, OptionsAreKeptPerDrive)
{
    Drive().Name = "ODD\\VEND DVD/RW 1234567 9.99";
    Insert();
    {
        TCDReaderForm& f = Open();
        f.SectorsRead->SetValue(20);
        f.SectorsOverlap->SetMax(19);
        f.SectorsOverlap->SetValue(7);
        f.Speed->SetValue(1400);
        f.Swap->setChecked(true);
        f.SaveDriveSettings();
    }
    const std::vector<std::string> key = {"CD Reader", "Drives", "ODD_VEND DVD_RW 1234567 9.99"};
    const auto values = SettingsFile::Values(key);
    ASSERT_EQ(values.size(), 4u);
    auto dword = [&](const char* name) {
        const auto& [type, bytes] = values.at(name);
        EXPECT_EQ(type, Registry::TypeDword) << name;
        int32_t v = 0;
        std::memcpy(&v, bytes.data(), std::min<size_t>(bytes.size(), 4));
        return v;
    };
    EXPECT_EQ(dword("SectorsRead"), 20);
    EXPECT_EQ(dword("SectorsOverlap"), 7);
    EXPECT_EQ(dword("Speed"), 1400);
    EXPECT_EQ(SettingsFile::Values({"CD Reader", "Drives", "ODD"}).size(), 0u) << "the name made nested keys";
    EXPECT_EQ(SettingsFile::Text({"CD Reader"}, "Last Drive"), Drive().Name);

    // Read back by a new window.
    TCDReaderForm& f = Open();
    EXPECT_EQ(f.SectorsRead->Value(), 20);
    EXPECT_EQ(f.SectorsOverlap->Value(), 7);
    EXPECT_EQ(f.Speed->Value(), 1400);
    EXPECT_TRUE(f.Swap->isChecked());
    EXPECT_EQ(f.SectorsOverlap->Max(), 19);
}

// A store that refuses the drive's options or the window's own is told each time, and keeps nothing of them.
TEST_F(CDReaderWindow, OptionsTheStoreRefusesAreTold)
{
    Insert();
    ScriptedMessageSink boxes;
    {
        TCDReaderForm& f = Open();
        f.SectorsRead->SetValue(20);
        f.AutoTitle->setChecked(true);
        SettingsFile::RefusedWrites refused;
        f.SaveDriveSettings();
        f.KeepSettings();
    }
    ASSERT_EQ(boxes.Shown.size(), 2u);
    for (const MessageRequest& box : boxes.Shown) {
        EXPECT_EQ(box.Type, mtWarning);
        EXPECT_EQ(box.Text.rfind(kSettingsNotSavedText, 0), 0u) << box.Text;
    }
    EXPECT_EQ(SettingsFile::Text({"CD Reader"}, "Last Drive"), "(missing)");
    EXPECT_EQ(SettingsFile::Text({"CD Reader"}, "AutoTitle"), "(missing)");
}

// The window's own options are written when they changed; the database address also when it was never stored.
TEST_F(CDReaderWindow, TheWindowsOptionsAreWrittenWhenTheyDiffer)
{
    {
        TCDReaderForm& f = Open();
        f.AutoTitle->setChecked(true);
        f.Proxy->setText("proxy.example:3128");
        f.KeepSettings(); // as the command does once the window has closed
        form_.reset();
    }
    const auto values = SettingsFile::Values({"CD Reader"});
    EXPECT_EQ(SettingsFile::Text({"CD Reader"}, "AutoTitle"), "1");
    EXPECT_EQ(values.count("PrefixTrack"), 0u) << "an unchanged option is not written";
    EXPECT_EQ(SettingsFile::Text({"CD Reader"}, "Url"), kDefaultDatabaseUrl);
    EXPECT_EQ(SettingsFile::Text({"CD Reader"}, "Proxy"), "proxy.example:3128");

    TCDReaderForm& f = Open();
    EXPECT_TRUE(f.AutoTitle->isChecked());
    EXPECT_EQ(Text(f.Proxy->text()), "proxy.example:3128");
}

// ---- titles ----

TEST_F(CDReaderWindow, EditedCaptionsBecomeTitles)
{
    Insert();
    TCDReaderForm& f = Open();
    f.PrefixTrack->click();
    EXPECT_EQ(Text(Row(1)->text(0)), "02 曲目 02");
    EXPECT_EQ(Text(f.From->itemText(1)), "0:06.000 (02 曲目 02)");
    Row(1)->setText(0, "07 New title");
    EXPECT_EQ(f.TrackTitle(1), "New title");
    EXPECT_TRUE(f.TitlesChanged());
    EXPECT_EQ(Text(Row(1)->text(0)), "02 New title");

    // An empty caption changes nothing; without the prefix the whole text is the title.
    Row(0)->setText(0, "");
    EXPECT_EQ(Text(Row(0)->text(0)), "01 曲目 01");
    EXPECT_EQ(f.TrackTitle(0), "曲目 01");
    f.PrefixTrack->click();
    EXPECT_FALSE(f.TitlesChanged()) << "refreshed captions count as read";
    Row(2)->setText(0, "07 New title");
    EXPECT_EQ(f.TrackTitle(2), "07 New title");

    // Album, year and genre edits count as changes.
    f.SaveTitlesExecute();
    EXPECT_FALSE(f.TitlesChanged());
    QTest::keyClicks(f.Year, "1999");
    EXPECT_TRUE(f.TitlesChanged());
}

// Closing with edited titles asks; No writes no cache file, Yes writes it, Cancel keeps the window.
TEST_F(CDReaderWindow, ClosingWithEditedTitlesAsks)
{
    Insert();
    const struct {
        TModalResult answer;
        bool closes;
        bool written;
    } cases[] = {{mrNo, true, false}, {mrCancel, false, false}, {mrYes, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TCDReaderForm& f = Open();
        const std::string path = TitleCachePath(f.Lookup(), false);
        ASSERT_FALSE(path.empty());
        std::filesystem::remove(path);
        EXPECT_TRUE(f.CloseQuery()) << "unchanged titles close without a question";
        Row(0)->setText(0, "Overture");
        boxes_.Shown.clear();
        boxes_.Answers = {c.answer};
        EXPECT_EQ(f.CloseQuery(), c.closes);
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0], "保存更改时需要保留原有唱盘的信息和曲目标题吗？");
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        form_.reset();
    }
    // The cache now gives the title to the disc, so it is not looked up again.
    TCDReaderForm& f = Open();
    EXPECT_TRUE(f.TitlesLoaded());
    EXPECT_EQ(Text(Row(0)->text(0)), "Overture");
}

TEST_F(CDReaderWindow, ARangeHoldingTheDataTrackIsRefused)
{
    Insert();
    TCDReaderForm& f = Open();
    f.SaveRangeExecute();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "无法读取音频，在内部包含数据轨迹。");
    EXPECT_EQ(boxes_.Shown[0].Type, mtError);
}

TEST_F(CDReaderWindow, EjectClearsTheDisc)
{
    Insert();
    TCDReaderForm& f = Open();
    f.EjectExecute();
    EXPECT_TRUE(Drive().TrayOpen);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(f.HasDisc());
    EXPECT_TRUE(Shown().empty());
}

// ---- preview ----

// The control window's play and stop of a chain, over the clocked null device on the steady clock.
class NullDevicePlayer : public TransportServices {
public:
    NullDevicePlayer()
        : backend(SxAudio::SteadyClock(), SxAudio::ClockedOptions{}), device(backend, SxAudio::MakeTimerTicker())
    {
        SetTransportServices(this);
    }
    ~NullDevicePlayer() override
    {
        device.RequestStop();
        device.ReleaseFinishedChains();
        SetTransportServices(nullptr);
    }
    void ControlPlayTrain(Train* train) override
    {
        auto* chain = new DevicePlayTrain(new TrainToPlayTransform(train), &device);
        train->MarkInUse();
        started = device.StartTrain(chain);
    }
    void ControlStopPlay() override
    {
        device.RequestStop();
        device.ReleaseFinishedChains();
    }

    SxAudio::ClockedBackend backend;
    DevicePlay device;
    bool started = false;
};

TEST_F(CDReaderWindow, APreviewOfATrackPlaysOnTheNullDevice)
{
    Insert();
    NullDevicePlayer player;
    TCDReaderForm& f = Open();
    f.TrackList->setCurrentItem(Row(1));
    const int readsBefore = Drive().ReadCount();
    f.PreviewTrack();
    ASSERT_NE(f.Preview(), nullptr);
    EXPECT_TRUE(player.started);
    EXPECT_TRUE(f.Preview()->InUse());
    // A third of a second heard, read from the disc.
    ASSERT_TRUE(WaitFor([&] { return player.backend.FramesConsumed() > 44100 / 3; }));
    EXPECT_GT(Drive().ReadCount(), readsBefore);
    f.PreviewStopAction->Update();
    EXPECT_TRUE(f.PreviewStopAction->isEnabled());

    // Another row while previewing previews that one; stopping lets the chain go.
    f.TrackList->setCurrentItem(Row(0));
    EXPECT_NE(f.Preview(), nullptr);
    f.StopPreview();
    EXPECT_EQ(f.Preview(), nullptr);
    EXPECT_NE(player.device.State(), DevicePlay::StateRunning);

    // The window may go while its preview plays.
    f.PreviewTrack();
    ASSERT_NE(f.Preview(), nullptr);
    form_.reset();
    EXPECT_NE(player.device.State(), DevicePlay::StateRunning);
}

// ---- the window's picture ----

TEST_F(CDReaderWindow, PictureWithTracks)
{
    const char* folder = std::getenv("SX_SHOT_DIR");
    if (!folder)
        GTEST_SKIP() << "SX_SHOT_DIR names the folder for the pictures";
    Insert();
    TCDReaderForm& f = Open();
    f.Album->setText("Band / Album");
    f.Year->setText("1999");
    f.Genre->setText("Rock");
    f.show();
    QApplication::processEvents();
    const char* names[] = {"tracks", "range", "options"};
    for (int page = 0; page < 3; ++page) {
        f.PageControl->setCurrentIndex(page);
        QApplication::processEvents();
        f.grab().save(QString::fromLocal8Bit(folder) + "/cd-reader-" + names[page] + ".png");
    }
    f.resize(640, 520);
    f.PageControl->setCurrentIndex(0);
    QApplication::processEvents();
    f.grab().save(QString::fromLocal8Bit(folder) + "/cd-reader-wide.png");
    f.hide();
}

} // namespace
