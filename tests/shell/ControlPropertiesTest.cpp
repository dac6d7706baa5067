// The control properties dialog offscreen, over the clocked loopback device listed as two sound cards, a
// table-driven mixer and the built-in visuals with a visual module beside them: every field set and confirmed is
// read back from the settings file with SQLite itself; Cancel leaves the file as it was; the quick list; the
// latency rule; a mono-source change that ends a running recording; the choice of devices across restarts and
// unplugging; the diagnostics report on the clipboard; the control timer's error boxes; pictures of every page.
#include "ShellFixtures.h"
#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/NumEdit.h"
#include "engine/SXRegistry.h"
#include "engine/SaveSound.h"
#include "engine/Texts.h"
#include "formats/Wave.h"
#include "platform/audio/HostApis.h"
#include "platform/input/FakeJoystick.h"
#include "platform/mixer/FakeMixer.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "playback/DeviceList.h"
#include "playback/DevicePlay.h"
#include "playback/DeviceRecord.h"
#include "playback/DeviceReport.h"
#include "playback/VolumeMixer.h"
#include "sdk/Sap.h"
#include "shell/ShellTexts.h"
#include "shell/control/FormControlProperties.h"
#include "shell/control/FormRecordHint.h"
#include "shell/control/RecordCommands.h"
#include "shell/options/FormFootPedal.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/SettingsFile.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace SxMixer;

SxAudio::DeviceId Id(uint8_t n)
{
    SxAudio::DeviceId id;
    id.bytes[0] = n;
    return id;
}

// The loopback device listed as two playback cards, "Fake A" (the default) and "Fake B"; both open the same
// device, and the ids opened are kept. Unplugging B takes it off the list and makes it refuse to open.
class TwoCards : public SxAudio::AudioBackend {
public:
    explicit TwoCards(SxAudio::AudioBackend& inner) : inner_(inner) {}
    const char* Name() const override { return "fake"; }
    std::vector<SxAudio::DeviceEntry> Outputs() override
    {
        std::vector<SxAudio::DeviceEntry> list = {{SxAudio::DeviceId{}, "", "fake"}, {Id(1), "Fake A", "fake"}};
        if (pluggedB)
            list.push_back({Id(2), "Fake B", "fake"});
        return list;
    }
    std::vector<SxAudio::DeviceEntry> Inputs() override { return inner_.Inputs(); }
    std::unique_ptr<SxAudio::OutputDevice> OpenOutput(const SxAudio::DeviceId& id, std::string& error) override
    {
        opened.push_back(id == SxAudio::DeviceId{} ? 1 : id.bytes[0]);
        if (id == Id(2) && (!pluggedB || refuseB)) {
            error = "unplugged";
            return nullptr;
        }
        return inner_.OpenOutput(SxAudio::DeviceId{}, error);
    }
    std::unique_ptr<SxAudio::InputDevice> OpenInput(const SxAudio::DeviceId& id, std::string& error) override
    {
        return inner_.OpenInput(id, error);
    }
    bool DefaultDevice(bool output, SxAudio::DeviceId& id) override
    {
        if (!output)
            return inner_.DefaultDevice(false, id);
        id = Id(1);
        return true;
    }

    bool pluggedB = true;
    bool refuseB = false;    // listed, but it does not open (taken by another program)
    std::vector<int> opened; // 1 for A (or the default), 2 for B

private:
    SxAudio::AudioBackend& inner_;
};

// No host API: the report's host sections are the report builder's own test.
class NoHosts : public SxAudio::HostApiProbe {
public:
    std::vector<SxAudio::HostApi> Apis() override { return {}; }
    bool FormatSupported(const SxAudio::HostDevice&, bool, int, int) override { return false; }
};

FakeCard MixerCard()
{
    FakeCard card;
    card.name = "Test Card";
    card.elements.push_back(VolumeElement("Master", Side::Playback, 0, 100, 80, true));
    card.elements.push_back(VolumeElement("Capture", Side::Capture, 0, 100, 60, true));
    card.elements.push_back(VolumeElement("Mic", Side::Capture, 0, 100, 75, true));
    card.elements.push_back(VolumeElement("Line", Side::Capture, 0, 100, 40, false));
    return card;
}

// Every value of the settings file's key "Control", straight from the file: name -> (type, bytes).
using Stored = std::map<std::string, std::pair<int, std::string>>;

Stored StoredControl()
{
    Stored values;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const char* query = "SELECT v.name, v.type, v.data FROM vals v JOIN keys c ON v.key = c.id "
                        "JOIN keys p ON c.parent = p.id JOIN keys q ON p.parent = q.id JOIN keys r ON q.parent = r.id "
                        "WHERE c.name = 'Control' AND p.name = 'Sonatrix' AND q.name = 'Sonatrix' "
                        "AND r.name = 'Software'";
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(st, 2));
        values[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = {
            sqlite3_column_int(st, 1), std::string(data, data + sqlite3_column_bytes(st, 2))};
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return values;
}

// Every row of every value of the file, in order: the bytes Cancel must leave alone.
std::vector<std::tuple<int, std::string, int, std::string>> WholeStore()
{
    std::vector<std::tuple<int, std::string, int, std::string>> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key, name, type, data FROM vals ORDER BY id", -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(st, 3));
        rows.emplace_back(sqlite3_column_int(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                          sqlite3_column_int(st, 2), std::string(data, data + sqlite3_column_bytes(st, 3)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The stored forms, as the settings file keeps them (little-endian integers, texts with their NUL).
std::pair<int, std::string> Str(const std::string& text)
{
    return {Registry::TypeString, text + std::string(1, '\0')};
}
std::pair<int, std::string> Flag(bool on)
{
    return Str(on ? "1" : "0");
}
std::pair<int, std::string> Int(int value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    return {Registry::TypeDword, bytes};
}
std::pair<int, std::string> Real(double value)
{
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return {Registry::TypeBinary, bytes};
}

void SetText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
}

// Saves as Wave, the file library's own format.
class WaveTypes : public SaveFileTypes {
public:
    bool HasModule(const char*) override { return true; }
    Sap::AudioFile* CreateAudioFile(const char*, const char*) override { return new Wave(); }
};

// The control window with its recording, the dialog installed, on the two-card loopback, and a sound window.
struct PropertiesRig {
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend inner{clock, [] {
                                      SxAudio::ClockedOptions o;
                                      o.loopback = true;
                                      return o;
                                  }()};
    TwoCards backend{inner};
    FakeMixerSystem mixers;
    SxAudio::SteppedTicker* playTicker = nullptr;
    SxAudio::SteppedTicker* recordTicker = new SxAudio::SteppedTicker;
    std::unique_ptr<TControlView> control;
    std::unique_ptr<RecordCommands> commands;
    std::unique_ptr<ControlPropertiesDialog> dialog;
    std::unique_ptr<TWaveView> view;

    explicit PropertiesRig(bool fresh = true, bool pluggedB = true)
    {
        if (fresh)
            SXRegistry(kControlKey).ClearKey();
        backend.pluggedB = pluggedB;
        mixers.cards = {MixerCard()};
        SetMixerSystem(&mixers);
        control = std::make_unique<TControlView>(nullptr, ShellTest::SteppedEnvironment(backend, playTicker));
        commands =
            std::make_unique<RecordCommands>(*control, backend, std::unique_ptr<SxAudio::ServiceTicker>(recordTicker));
        commands->Now = [] { return std::time_t(1700000000); };
        SetRecordingControl(commands.get());
        ControlPropertiesSources sources;
        sources.backend = &backend;
        sources.hosts = [] { return std::unique_ptr<SxAudio::HostApiProbe>(std::make_unique<NoHosts>()); };
        dialog = std::make_unique<ControlPropertiesDialog>(commands.get(), sources);
        SetControlProperties(dialog.get());
        SetTransportServices(control.get());
    }
    ~PropertiesRig()
    {
        view.reset();
        SetTransportServices(nullptr);
        SetControlProperties(nullptr);
        SetRecordingControl(nullptr);
        commands.reset();
        control.reset();
        SetMixerSystem(nullptr);
    }
    void Show(int64_t frames, int rate = 8000)
    {
        view = std::make_unique<TWaveView>(nullptr, PlaybackTest::RampDocument(frames, 2, rate));
        view->resize(600, 300);
        control->ActiveView = [this] { return view.get(); };
    }
    void Step(int periods = 1)
    {
        for (int i = 0; i < periods; ++i) {
            clock.AdvanceMs(Device::kTimerPeriodMs);
            playTicker->Step();
            recordTicker->Step();
            control->Timer();
        }
    }
    // Opens the dialog on the page and runs `act` once it shows; `act` closes it.
    void Open(int page, std::function<void(TControlPropertiesForm&)> act)
    {
        bool ran = false;
        dialog->OnCreated = [&](TControlPropertiesForm& form) {
            QTimer::singleShot(0, &form, [&] {
                ran = true;
                act(form);
            });
        };
        control->ShowProperties(page);
        dialog->OnCreated = nullptr;
        EXPECT_TRUE(ran) << "the dialog did not show";
    }
};

void Ok(TControlPropertiesForm& form)
{
    form.ButtonOk->Click();
}

void Cancel(TControlPropertiesForm& form)
{
    form.ButtonCancel->Click();
}

// Checks exactly the first n entries of the quick list.
void CheckFirst(TControlPropertiesForm& form, int n)
{
    for (int i = 0; i < form.QuickSelectBox->count(); ++i)
        form.QuickSelectBox->item(i)->setCheckState(i < n ? Qt::Checked : Qt::Unchecked);
}

} // namespace

// Every field of every page set as a user would, OK: the settings file holds each value as typed, under its name.
TEST(ControlProperties, EveryFieldConfirmedIsStoredUnderItsName)
{
    PropertiesRig r;
    ScriptedMessageSink boxes;
    std::vector<std::string> quick;
    r.Open(-1, [&](TControlPropertiesForm& f) {
        f.PlayGreenMode->setCurrentIndex(5);
        f.PlayGreenLoop->setChecked(true);
        SetText(f.PlayGreenLoopCount, "7");
        f.PlayYellowMode->setCurrentIndex(2);
        f.PlayYellowLoop->setChecked(false);
        SetText(f.PlayYellowLoopCount, "3");
        SetText(f.FastEdit, "3.25");
        SetText(f.RewindEdit, "1.5");
        SetText(f.ScrubFrame, "0.25");
        for (TCheck* c : {f.RecordMonitor, f.RecordSafety, f.RecordSetFinish, f.RecordShowSettings, f.RecordAutoSave,
                          f.RecordFilterOffset})
            c->setChecked(!c->isChecked());
        f.RecordTimer->setChecked(true);
        f.RecordTimerClick();
        SetText(f.RecordTimeEdit, "13:30:15");
        f.RecordDayBox->setCurrentIndex(3);
        f.RecordLevel->setChecked(true);
        f.RecordTimeStamp->setChecked(true);
        f.RecordLevelClick();
        SetText(f.RecordThresholdEdit, "0.25");
        SetText(f.RecordDurationEdit, "2.5");
        SetText(f.RecordPrebufferEdit, "0.5");
        SetText(f.RecordTimeStampFormat, "%H:%M");
        f.RecordReplace->setChecked(true);
        f.PlaybackQuality->setCurrentIndex(1);
        SetText(f.DeviceLatency, "0.9");
        f.DeviceDelayStart->setChecked(true);
        f.RecordQuality->setCurrentIndex(2);
        f.RecordRightChannel->setChecked(true);
        SetText(f.VisualFrameRateEdit, "30");
        f.VisualFFTWindowBox->setCurrentIndex(1);
        f.VolumeDeviceBox->setCurrentIndex(0);
        CheckFirst(f, 3);
        for (int i = 0; i < 3; ++i)
            quick.push_back(f.Entries()[static_cast<size_t>(i)].identity);
        Ok(f);
    });
    for (const MessageRequest& m : boxes.Shown)
        ADD_FAILURE() << m.Text;
    Stored want = {
        {"Green Region", Int(5)},
        {"Green Loop", Flag(true)},
        {"Green Loop Count", Int(7)},
        {"Yellow Region", Int(2)},
        {"Yellow Loop", Flag(false)},
        {"Yellow Loop Count", Int(3)},
        {"Fast speed", Real(3.25)},
        {"Rewind speed", Real(1.5)},
        {"Scrub Time", Real(0.25)},
        {"Record Monitor", Flag(true)},
        {"Record Safety", Flag(true)},
        {"Record Set Finish", Flag(false)},
        {"Record Show Settings", Flag(false)},
        {"Record Auto Save", Flag(true)},
        {"Record Filter Offset", Flag(true)},
        {"Record Timer", Flag(true)},
        {"Record Time", Real(13 * 3600 + 30 * 60 + 15)},
        {"Record Day", Int(3)},
        {"Record Level", Flag(true)},
        {"Record Threshold", Real(0.25)},
        {"Record Duration", Real(2.5)},
        {"Record Prebuffer", Real(0.5)},
        {"Record Time Stamp", Flag(true)},
        {"Record Time Stamp Format", Str("%H:%M")},
        {"Record Mode", Int(2)},
        {"Record Mono Source", Int(1)},
        {"Play Resolution", Int(1)},
        {"Record Resolution", Int(2)},
        {"LatencyTime", Real(0.9)},
        {"DelayStart", Flag(true)},
        {"Visual Frame Rate", Int(30)},
        {"Visual FFT Window", Int(1)},
        {"Volume Device", Str("Test Card")},
        {"Visual Quick Count", Int(3)},
        {"Playback device", Str("")}, // the device in use chosen again: nothing to store
        {"Joystick Mode", Int(0)},
    };
    for (int slot = 0; slot < 16; ++slot)
        want["Visual Quick Name " + std::to_string(slot)] = Str(slot < 3 ? quick[static_cast<size_t>(slot)] : "");
    const Stored stored = StoredControl();
    for (const auto& [name, value] : want) {
        const auto found = stored.find(name);
        ASSERT_NE(found, stored.end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
    // The window and its devices took them as well.
    EXPECT_EQ(r.control->PlayDevice().SampleBits(), 24);
    EXPECT_EQ(r.commands->RecordDevice().SampleBits(), 32);
    EXPECT_TRUE(r.commands->RecordDevice().FilterOffset());
    EXPECT_EQ(r.control->PlayDevice().GetLatency(), 0.9);
    EXPECT_EQ(r.control->Settings().lastPage, TControlPropertiesForm::PagePlay);
    EXPECT_TRUE(r.control->VisualQuickItems[2]->isVisible());
    EXPECT_FALSE(r.control->VisualQuickItems[3]->isVisible());
    EXPECT_EQ(r.control->VisualQuickItems[1]->text().toStdString(), quick[1]);
}

namespace {

QToolButton* Arrow(TBuddyUpDown* updown, bool up)
{
    for (QToolButton* b : updown->findChildren<QToolButton*>())
        if (b->arrowType() == (up ? Qt::UpArrow : Qt::DownArrow))
            return b;
    return nullptr;
}

} // namespace

// Each number field with arrows beside it steps by its own amount, clicked on the arrows or with the arrow keys typed
// into the field, and OK stores what was stepped to. While the level trigger is off, the threshold, duration and
// prebuffer are dark with their labels and arrows; while the timer is off, the time with its label and arrows.
TEST(ControlProperties, TheUpDownsAndTheArrowKeysStepEachFieldByItsAmount)
{
    PropertiesRig r;
    ScriptedMessageSink boxes;
    r.Open(TControlPropertiesForm::PagePlay, [&](TControlPropertiesForm& f) {
        const struct {
            const char* name;
            int page;
            TNumEdit* field;
            TBuddyUpDown* updown;
            double from;
            double step;
        } cases[] = {
            {"green loops", TControlPropertiesForm::PagePlay, f.PlayGreenLoopCount, f.PlayGreenLoopUpDown, 3, 1},
            {"yellow loops", TControlPropertiesForm::PagePlay, f.PlayYellowLoopCount, f.PlayYellowLoopUpDown, 4, 1},
            {"fast", TControlPropertiesForm::PagePlay, f.FastEdit, f.FastUpDown, 2, 0.01},
            {"rewind", TControlPropertiesForm::PagePlay, f.RewindEdit, f.RewindUpDown, 1.5, 0.01},
            {"time", TControlPropertiesForm::PageRecord, f.RecordTimeEdit, f.RecordTimeUpDown, 3600, 1},
            {"threshold", TControlPropertiesForm::PageRecord, f.RecordThresholdEdit, f.RecordThresholdUpDown, 0.5,
             0.01},
            {"duration", TControlPropertiesForm::PageRecord, f.RecordDurationEdit, f.RecordDurationUpDown, 10, 1},
            {"prebuffer", TControlPropertiesForm::PageRecord, f.RecordPrebufferEdit, f.RecordPrebufferUpDown, 0.2, 0.1},
            {"frame rate", TControlPropertiesForm::PageVisual, f.VisualFrameRateEdit, f.VisualFrameRateUpDown, 60, 5},
        };
        f.ControlSheet->setCurrentIndex(TControlPropertiesForm::PageRecord);
        for (TCheck* check : {f.RecordTimer, f.RecordLevel}) {
            if (!check->isChecked())
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
            ASSERT_TRUE(check->isChecked());
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            f.ControlSheet->setCurrentIndex(c.page);
            ASSERT_NE(c.updown, nullptr);
            EXPECT_TRUE(c.updown->isVisible());
            EXPECT_TRUE(c.updown->isEnabled());
            EXPECT_EQ(c.updown->geometry().left(), c.field->geometry().right() + 1) << "beside its field";
            EXPECT_EQ(c.updown->geometry().top(), c.field->geometry().top());
            c.field->SetValue(c.from);
            const struct {
                bool arrow;
                bool up;
                double steps;
            } moves[] = {{true, true, 1}, {false, true, 2}, {false, false, 1}, {true, false, 0}, {true, true, 1}};
            for (const auto& m : moves) {
                if (m.arrow)
                    QTest::mouseClick(Arrow(c.updown, m.up), Qt::LeftButton);
                else
                    QTest::keyClick(c.field, m.up ? Qt::Key_Up : Qt::Key_Down);
                EXPECT_NEAR(c.field->Value(), c.from + m.steps * c.step, 1e-9)
                    << (m.arrow ? "arrow " : "key ") << (m.up ? "up" : "down");
            }
        }
        f.ControlSheet->setCurrentIndex(TControlPropertiesForm::PageRecord);
        QTest::mouseClick(f.RecordLevel, Qt::LeftButton, {}, QPoint(5, f.RecordLevel->height() / 2));
        QTest::mouseClick(f.RecordTimer, Qt::LeftButton, {}, QPoint(5, f.RecordTimer->height() / 2));
        for (QWidget* w : std::initializer_list<QWidget*>{
                 f.RecordThresholdLabel, f.RecordThresholdEdit, f.RecordThresholdUpDown, f.RecordDurationLabel,
                 f.RecordDurationEdit, f.RecordDurationUpDown, f.RecordPrebufferLabel, f.RecordPrebufferEdit,
                 f.RecordPrebufferUpDown, f.RecordTimeLabel, f.RecordTimeEdit, f.RecordTimeUpDown, f.RecordDayLabel})
            EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
        QTest::mouseClick(f.RecordLevel, Qt::LeftButton, {}, QPoint(5, f.RecordLevel->height() / 2));
        QTest::mouseClick(f.RecordTimer, Qt::LeftButton, {}, QPoint(5, f.RecordTimer->height() / 2));
        EXPECT_TRUE(f.RecordPrebufferLabel->isEnabled());
        EXPECT_TRUE(f.RecordTimeUpDown->isEnabled());
        Ok(f);
    });
    for (const MessageRequest& m : boxes.Shown)
        ADD_FAILURE() << m.Text;
    const ControlSet& s = r.control->Settings();
    EXPECT_EQ(s.greenLoopCount, 4);
    EXPECT_EQ(s.yellowLoopCount, 5);
    EXPECT_NEAR(s.fastSpeed, 2.01, 1e-9);
    EXPECT_NEAR(s.rewindSpeed, 1.51, 1e-9);
    EXPECT_EQ(s.recordTime, 3601);
    EXPECT_NEAR(s.recordThreshold, 0.51, 1e-9);
    EXPECT_EQ(s.recordDuration, 11);
    EXPECT_NEAR(s.recordPrebuffer, 0.3, 1e-9);
    EXPECT_EQ(r.control->WindowSettings().frameRate, 65);
}

// Cancel after every page was changed: the settings file is byte for byte what it was, and ControlSet too. The
// mixer moved on the Volume page stays where the user put it.
TEST(ControlProperties, CancelLeavesTheStoreAsItWasButNotTheMixer)
{
    PropertiesRig r;
    r.Open(-1, Ok); // a first confirmation fills the key
    const auto before = WholeStore();
    const ControlSet settings = r.control->Settings();
    r.Open(TControlPropertiesForm::PageVolume, [&](TControlPropertiesForm& f) {
        EXPECT_EQ(f.ControlSheet->currentIndex(), TControlPropertiesForm::PageVolume);
        f.PlayGreenMode->setCurrentIndex(7);
        SetText(f.FastEdit, "4");
        f.RecordAutoSave->setChecked(true);
        f.RecordAverage->setChecked(true);
        f.PlaybackQuality->setCurrentIndex(2);
        CheckFirst(f, 5);
        f.VolumeDeviceBox->setCurrentIndex(0);
        f.VolumeDeviceBoxChange(true);
        EXPECT_EQ(f.LineRows().size(), 2u); // Mic and Line
        if (f.LineRows().size() == 2) {
            SetText(f.LineRows()[0].number, "30");
            f.LineRows()[1].select->click(); // Line on
        }
        Cancel(f);
    });
    EXPECT_EQ(WholeStore(), before);
    EXPECT_EQ(r.control->Settings().greenRegion, settings.greenRegion);
    EXPECT_EQ(r.control->Settings().fastSpeed, settings.fastSpeed);
    EXPECT_EQ(r.control->Settings().recordMonoSource, settings.recordMonoSource);
    EXPECT_EQ(r.control->PlayDevice().SampleBits(), 16);
    const FakeCard& card = r.mixers.cards[0];
    EXPECT_EQ(card.elements[2].capture, (std::vector<long>{30, 30})) << "the Mic volume";
    EXPECT_EQ(card.elements[3].captureOn, (std::vector<bool>{true, true})) << "Line chosen";
}

// The Volume page never stands empty: without a mixer device, before one is chosen, and for a device without lines
// it says so where the rows would be; with lines it shows them and no note. The box of mixer devices is disabled
// while it lists none.
TEST(ControlProperties, TheVolumePageSaysWhyItShowsNoLines)
{
    FakeCard bare;
    bare.name = "Bare Card";
    struct Case {
        const char* what;
        bool bare, full; // the cards listed: one without elements first, then the test card
        int chosen;      // -1: none
        const char* note;
        size_t rows;
    } cases[] = {
        {"no mixer device", false, false, -1, "没有找到混音器设备。", 0},
        {"a device not chosen yet", false, true, -1, "请在上面选择一个混音器设备。", 0},
        {"a device without lines", true, true, 0, "没有找到这个混音器设备的线路。", 0},
        {"a device with lines", true, true, 1, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropertiesRig r;
        const FakeCard full = r.mixers.cards.front();
        r.mixers.cards.clear();
        if (c.bare)
            r.mixers.cards.push_back(bare);
        if (c.full)
            r.mixers.cards.push_back(full);
        std::vector<std::string> texts;
        bool boxShown = true;
        bool devicesEnabled = false;
        size_t rows = 0;
        r.Open(TControlPropertiesForm::PageVolume, [&](TControlPropertiesForm& f) {
            devicesEnabled = f.VolumeDeviceBox->isEnabled();
            if (c.chosen >= 0) {
                f.VolumeDeviceBox->setCurrentIndex(c.chosen);
                f.VolumeDeviceBoxChange(true);
            }
            for (QLabel* label : f.VolumeSheet->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    texts.push_back(label->text().toStdString());
            boxShown = f.VolumeScrollBox->isVisible();
            rows = f.LineRows().size();
            Cancel(f);
        });
        if (c.note) {
            EXPECT_THAT(texts, ::testing::Contains(std::string(c.note)));
            EXPECT_FALSE(boxShown) << "no empty box beside the note";
        } else {
            EXPECT_TRUE(boxShown);
            for (const std::string& text : texts)
                EXPECT_EQ(text.find("混音器设备"), std::string::npos) << text;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(devicesEnabled, c.bare || c.full) << "the box of mixer devices";
    }
}

// At most sixteen quick items: the seventeenth is refused with its message and stays unchecked.
TEST(ControlProperties, ASeventeenthQuickItemIsRefused)
{
    PropertiesRig r;
    ScriptedMessageSink boxes;
    r.Open(TControlPropertiesForm::PageVisual, [&](TControlPropertiesForm& f) {
        EXPECT_GE(f.QuickSelectBox->count(), 17) << "the built-in visuals and the test module";
        if (f.QuickSelectBox->count() >= 17) {
            CheckFirst(f, 16);
            EXPECT_TRUE(boxes.Shown.empty());
            f.QuickSelectBox->item(16)->setCheckState(Qt::Checked);
            EXPECT_EQ(boxes.Shown.size(), 1u);
            if (!boxes.Shown.empty()) {
                EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::AtMost16Items));
            }
            EXPECT_EQ(f.QuickSelectBox->item(16)->checkState(), Qt::Unchecked);
        }
        Ok(f);
    });
    SXRegistry reg(kControlKey);
    EXPECT_EQ(reg.ReadInteger(ControlValue::QuickCount, -1), 16);
}

// The latency is compared in whole milliseconds: the same value keeps a running playback, another one restarts
// the device and so stops it.
TEST(ControlProperties, OnlyAChangedLatencyStopsThePlayback)
{
    PropertiesRig r;
    r.Show(80000);
    r.control->Settings().greenRegion = 0;
    const struct {
        const char* latency;
        bool playing;
    } cases[] = {{"0.70", true}, {"0.75", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latency);
        r.control->PlayGreen();
        r.Step(4);
        ASSERT_TRUE(r.control->IsPlaying());
        r.Open(TControlPropertiesForm::PageDevice, [&](TControlPropertiesForm& f) {
            SetText(f.DeviceLatency, c.latency);
            Ok(f);
        });
        EXPECT_EQ(r.control->IsPlaying(), c.playing);
        r.control->StopPlay();
    }
    EXPECT_EQ(SXRegistry(kControlKey).ReadFloat(ControlValue::LatencyTime, 0), 0.75);
}

// A recording cannot change its channel while it runs: confirming another mono source ends it, and what was
// recorded so far is in the sound (counted by sox in the saved file).
TEST(ControlProperties, AnotherMonoSourceEndsARunningRecordingAndKeepsIt)
{
    PropertiesRig r;
    ScriptedMessageSink boxes;
    constexpr int kRate = 8000;
    r.Show(8000, kRate);
    ControlSet& s = r.control->Settings();
    s.recordSafety = false;
    s.recordShowSettings = false;
    s.recordMode = ControlSet::RecordUnbounded;
    r.view->SetSelection(8000, 8000, false);
    r.commands->Start(r.view.get(), false);
    ASSERT_TRUE(r.commands->IsRecording());
    r.Step(40); // 600 ms
    r.Open(TControlPropertiesForm::PageDevice, [&](TControlPropertiesForm& f) {
        f.RecordAverage->setChecked(true);
        Ok(f);
    });
    EXPECT_FALSE(r.commands->IsRecording());
    EXPECT_EQ(s.recordMonoSource, ControlSet::MonoAverage);
    const int64_t frames = r.view->Sound().TotalLength();
    EXPECT_GT(frames, 8000 + 4000);
    const std::string path = testing::TempDir() + "control_properties_mono.wav";
    WaveTypes types;
    SetSaveFileTypes(&types);
    Wave wave;
    Sap::FormatList* list = wave.CreateFormatList();
    Sap::Format* format = list->Get(2)->Clone(); // stereo 16-bit
    list->Release();
    format->moduleName = "Sonatrix*";
    const int status = SaveSoundAs(r.view->Sound(), path.c_str(), format, false);
    format->Release();
    SetSaveFileTypes(nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ShellTest::SoxFrames(path), frames);
    EXPECT_TRUE(boxes.Shown.empty());
}

// Two cards listed: the second chosen plays and is stored; the next start takes it again; unplugged, the next start
// falls back to the default with one message; gone between choosing and OK, the device in use stays.
TEST(ControlProperties, TheChosenDeviceIsStoredRestoredAndFallsBackWhenUnplugged)
{
    {
        PropertiesRig r;
        r.Show(4000);
        r.Open(TControlPropertiesForm::PageDevice, [](TControlPropertiesForm& f) {
            // Each card once: the default entry stands for A.
            const QStringList cards = {f.PlaybackBox->itemText(0), f.PlaybackBox->itemText(1)};
            EXPECT_EQ(f.PlaybackBox->count(), 2);
            EXPECT_EQ(cards, QStringList({"1. Fake A", "2. Fake B"}));
            EXPECT_EQ(f.PlaybackBox->currentIndex(), 0);
            EXPECT_EQ(f.RecordBox->count(), 1);
            EXPECT_EQ(f.RecordBox->itemText(0).toStdString(), std::string("1. ") + SxAudio::kLoopbackInputName);
            f.PlaybackBox->setCurrentIndex(1);
            Ok(f);
        });
        EXPECT_EQ(r.control->PlayDevice().Current().description, "Fake B");
        EXPECT_EQ(SXRegistry(kControlKey).ReadString(ControlValue::PlaybackDevice, ""), "Fake B");
        r.backend.opened.clear();
        r.control->Settings().greenRegion = 0;
        r.control->PlayGreen();
        r.Step(2);
        EXPECT_TRUE(r.control->IsPlaying());
        EXPECT_EQ(r.backend.opened, std::vector<int>{2}) << "it plays on B";
    }
    {
        ScriptedMessageSink boxes;
        PropertiesRig again(false);
        again.Step();
        EXPECT_EQ(again.control->PlayDevice().Current().description, "Fake B");
        EXPECT_TRUE(boxes.Shown.empty());
    }
    {
        ScriptedMessageSink boxes;
        PropertiesRig unplugged(false, false);
        unplugged.Step(3);
        EXPECT_EQ(unplugged.control->PlayDevice().Current().description, "Fake A");
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, std::string(kDeviceMissingText) + "Fake B");
        // The choice is kept for when the card comes back.
        EXPECT_EQ(SXRegistry(kControlKey).ReadString(ControlValue::PlaybackDevice, ""), "Fake B");
    }
    {
        ScriptedMessageSink boxes;
        PropertiesRig r(true);
        r.Open(TControlPropertiesForm::PageDevice, [&](TControlPropertiesForm& f) {
            f.PlaybackBox->setCurrentIndex(1);
            r.backend.pluggedB = false; // pulled out while the dialog was open
            Ok(f);
        });
        EXPECT_EQ(r.control->PlayDevice().Current().description, "Fake A");
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, std::string(kDeviceGoneText) + "Fake B");
        EXPECT_EQ(SXRegistry(kControlKey).ReadString(ControlValue::PlaybackDevice, ""), "");
    }
}

// A card that is listed but does not open after OK: the old device plays on and text 87 says why.
TEST(ControlProperties, ACardThatDoesNotOpenKeepsTheOldOneWithItsMessage)
{
    PropertiesRig r;
    ScriptedMessageSink boxes;
    r.Open(TControlPropertiesForm::PageDevice, [&](TControlPropertiesForm& f) {
        f.PlaybackBox->setCurrentIndex(1);
        r.backend.refuseB = true;
        Ok(f);
    });
    ASSERT_EQ(boxes.Shown.size(), 1u);
    const std::string headline = InterfaceText(Text::CannotStartPlayback);
    EXPECT_EQ(boxes.Shown[0].Text.substr(0, headline.size()), headline);
    EXPECT_EQ(boxes.Shown[0].HelpTopic, "PlaybackError.html");
    EXPECT_EQ(r.control->PlayDevice().Current().description, "Fake A");
    EXPECT_EQ(SXRegistry(kControlKey).ReadString(ControlValue::PlaybackDevice, ""), "");
}

// The report: the text the builder makes of the same sources, the note that it was copied, the copy on the
// clipboard; pressed again, the same, not doubled. The devices play again afterwards.
TEST(ControlProperties, TheDiagnosticsReportIsShownCopiedAndTheSameTwice)
{
    PropertiesRig r;
    r.Show(4000);
    ReportSettings shown;
    ReportSources sources;
    NoHosts hosts;
    sources.backend = &r.backend;
    sources.hosts = &hosts;
    sources.mixers = &r.mixers;
    sources.playbackDevice = "Fake A";
    sources.recordDevice = SxAudio::kLoopbackInputName;
    std::string want;
    for (const ReportPiece& p : BuildDeviceReport(shown, sources))
        want += p.text;
    r.Open(TControlPropertiesForm::PageTest, [&](TControlPropertiesForm& f) {
        for (int press = 0; press < 2; ++press) {
            SCOPED_TRACE(press);
            f.TroubleShoot->click();
            EXPECT_TRUE(f.Details->isVisible());
            EXPECT_EQ(f.Details->toPlainText().toStdString(), want + "\n以上文本内容已复制到剪贴板。");
            EXPECT_EQ(QApplication::clipboard()->text().toStdString(), want);
        }
        if (const char* folder = std::getenv("SX_SHOT_DIR"))
            f.grab().save(QString::fromLocal8Bit(folder) + "/control-properties-report.png");
        Cancel(f);
    });
    r.control->Settings().greenRegion = 0;
    r.control->PlayGreen();
    EXPECT_TRUE(r.control->IsPlaying());
}

// The record status window's links open the dialog on their pages; 0 shows the page shown last.
TEST(ControlProperties, TheLinksOfTheRecordStatusWindowOpenTheirPages)
{
    PropertiesRig r;
    std::vector<int> pages;
    r.dialog->OnCreated = [&](TControlPropertiesForm& f) {
        pages.push_back(f.ControlSheet->currentIndex());
        QTimer::singleShot(0, &f, [&f] { Cancel(f); });
    };
    for (int page : {4, 2, 1, 0})
        ShowControlProperties(page);
    r.dialog->OnCreated = nullptr;
    EXPECT_EQ(pages, (std::vector<int>{4, 2, 1, 1}));
}

// The timer: a playback that ends by itself leaves the play line at the end and Stop and Pause disabled within two
// ticks; a device that does not open gives exactly one error box, with its help topic, however many ticks follow.
TEST(ControlProperties, TheTimerEndsAPlaybackAndReportsAFailedOpenOnce)
{
    {
        PropertiesRig r;
        r.Show(800); // a tenth of a second
        r.control->Settings().greenRegion = 0;
        r.control->PlayGreen();
        int ticks = 0;
        while (r.control->PlayDevice().State() == Device::StateRunning && ticks < 400) {
            r.clock.AdvanceMs(Device::kTimerPeriodMs);
            r.playTicker->Step();
            r.recordTicker->Step();
            ++ticks;
        }
        r.control->Timer();
        r.control->Timer();
        EXPECT_EQ(r.view->GetPlayPosition(), 800);
        EXPECT_FALSE(r.control->ControlStop->isEnabled());
        EXPECT_FALSE(r.control->ControlPause->isEnabled());
        EXPECT_TRUE(r.control->ControlPlayGreen->isEnabled());
    }
    {
        PropertiesRig r;
        ScriptedMessageSink boxes;
        r.Show(800);
        r.control->Settings().greenRegion = 0;
        r.inner.RefuseBits(16);
        r.control->PlayGreen();
        r.Step(5);
        EXPECT_FALSE(r.control->IsPlaying());
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].HelpTopic, "PlaybackError.html");
        EXPECT_EQ(boxes.Shown[0].Type, mtError);
    }
}

// A recording that a device failure cuts short while an auto-save waits: what was recorded is saved, the failure is
// reported once with its help topic, and the machine is not powered down.
TEST(ControlProperties, ARecordingCutShortByAFailureIsSavedAndReportedWithoutPowerDown)
{
    PropertiesRig r;
    ScriptedMessageSink boxes;
    WaveTypes types;
    SetSaveFileTypes(&types);
    r.Show(16000);
    const std::string path = testing::TempDir() + "control_properties_autosave.wav";
    // A sound saved once as Wave: the auto-save writes it again.
    Wave wave;
    Sap::FormatList* list = wave.CreateFormatList();
    Sap::Format* format = list->Get(2)->Clone();
    list->Release();
    format->moduleName = "Sonatrix*";
    r.view->Sound().SetFileName(path);
    r.view->Sound().SetFormat(format);
    ControlSet& s = r.control->Settings();
    s.recordSafety = false;
    s.recordShowSettings = false;
    s.recordMode = ControlSet::RecordBounded;
    s.recordAutoSave = true;
    s.recordPowerDown = true;
    r.view->SetSelection(2000, 14000, false);
    r.commands->Start(r.view.get(), false);
    ASSERT_TRUE(r.commands->IsRecording());
    EXPECT_TRUE(r.commands->PowerDownPending());
    r.Step(20);
    r.inner.Disconnect();
    r.Step(10);
    SetSaveFileTypes(nullptr);
    EXPECT_FALSE(r.commands->IsRecording());
    EXPECT_FALSE(r.commands->PowerDownPending());
    EXPECT_FALSE(r.commands->AutoSavePending());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].HelpTopic, "RecordError.html");
    EXPECT_FALSE(r.view->Sound().IsModified()) << "saved";
    EXPECT_EQ(ShellTest::SoxFrames(path), 16000);
}

// A pedal that stops answering is skipped for a moment; gone for a second, it is switched off with one message,
// and the stored mode stays for the next start.
TEST(ControlProperties, AJoystickThatGoesAwayWhilePolledIsSwitchedOffOnce)
{
    FakeJoysticks joysticks;
    auto pedal = joysticks.Attach();
    SXRegistry(kControlKey).ClearKey();
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 2);
    PropertiesRig r(false);
    ScriptedMessageSink boxes;
    r.Show(80000);
    ASSERT_TRUE(r.control->HasJoystick());
    pedal->Answering = false;
    r.Step(10); // half a second: only skipped
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(r.control->HasJoystick());
    r.Step(40);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::NoJoystick));
    EXPECT_FALSE(r.control->HasJoystick());
    EXPECT_EQ(r.control->JoystickMode(), 0);
    EXPECT_EQ(SXRegistry(kControlKey).ReadInteger(ControlValue::JoystickMode, -1), 2);
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 0);
}

// The pedal dialog reads the control window's own pedal. While it is open the window's timer leaves the device
// alone: the pedals pressed to assign them play nothing, and a pedal that stops answering for longer than the second
// after which the window gives a device up is still there, for the dialog and for the window afterwards.
TEST(ControlProperties, ThePedalDialogHasTheWindowsPedalToItselfWhileItIsOpen)
{
    FakeJoysticks joysticks;
    auto pedal = joysticks.Attach();
    SXRegistry(kControlKey).ClearKey();
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 2);
    PropertiesRig r(false);
    ScriptedMessageSink boxes;
    r.Show(80000);
    ASSERT_TRUE(r.control->HasJoystick());
    bool shown = false;
    r.Open(TControlPropertiesForm::PageDevice, [&](TControlPropertiesForm& f) {
        QTimer::singleShot(0, &f, [&] {
            auto* pedals = f.findChild<TFootPedalForm*>();
            ASSERT_NE(pedals, nullptr);
            shown = pedals->isVisible();
            pedal->Mask = 0x03; // the play combination, held to be assigned
            EXPECT_TRUE(QTest::qWaitFor([&] { return pedals->Assignment().Current() == 1; }, 30000))
                << "the dialog takes the held combination";
            EXPECT_FALSE(r.control->IsPlaying()) << "the pedals pressed in the dialog drive nothing";
            pedal->Mask = 0;
            pedal->Answering = false;
            r.Step(40); // two seconds of the window's polls
            EXPECT_TRUE(r.control->HasJoystick());
            EXPECT_TRUE(boxes.Shown.empty());
            pedal->Answering = true;
            pedals->ButtonCancel->Click();
        });
        QTest::mouseClick(f.DeviceJoystickConfigure, Qt::LeftButton);
        Cancel(f);
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(r.control->HasJoystick());
    EXPECT_EQ(r.control->JoystickMode(), 2);
    EXPECT_TRUE(boxes.Shown.empty());
    // Given back, the pedal drives the transport again.
    pedal->Mask = 0x03;
    r.Step(2);
    EXPECT_TRUE(r.control->IsPlaying());
    r.control->StopPlay();
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 0);
}

// 配置... on the Device page, in the dialog the main window's Options menu opens: the pedals held in the pedal dialog
// are stored at once. A store that refuses them is told in the guard's box, and the properties dialog stays open with
// what its other pages were given; its OK stores all of it, the pedals as well, once the store takes writes again.
TEST(ControlProperties, PedalsTheStoreRefusesLeaveTheDialogOpenWithItsOtherPages)
{
    FakeJoysticks joysticks;
    auto pedal = joysticks.Attach();
    SXRegistry(kControlKey).ClearKey();
    ShellTest::MainProgram program;
    ASSERT_NE(program.form->Control(), nullptr);
    ScriptedMessageSink boxes;
    bool stayedOpen = false;
    std::pair<int, std::string> refusedMask; // the stored pedals just after the refusal
    SxTest::AnswerModal<TControlPropertiesForm>([&](TControlPropertiesForm& f) {
        SetText(f.FastEdit, "3.25");
        f.ControlSheet->setCurrentIndex(TControlPropertiesForm::PageDevice);
        f.DeviceJoystick->setCurrentIndex(2);
        SxTest::AnswerModal<TFootPedalForm>([&](TFootPedalForm& pedals) {
            pedals.Timer->stop();
            // Each pedal held until the next lights up: buttons 3, 2, then 1 and 2 together.
            for (const uint8_t mask : {0x8, 0x4, 0x6}) {
                pedal->Mask = mask;
                for (int tick = 0; tick < 26; ++tick)
                    pedals.TimerEvent();
                pedal->Mask = 0;
                pedals.TimerEvent();
            }
            QTest::mouseClick(pedals.ButtonOk, Qt::LeftButton);
        });
        {
            SettingsFile::RefusedWrites refused;
            QTest::mouseClick(f.DeviceJoystickConfigure, Qt::LeftButton);
        }
        stayedOpen = f.isVisible() && f.ModalResult() == mrNone;
        refusedMask = StoredControl()[ControlValue::PedalMask];
        QTest::mouseClick(f.ButtonOk, Qt::LeftButton);
    });
    program.Action("OptionControlProperties")->trigger();
    EXPECT_TRUE(stayedOpen) << "the properties dialog stays open after the refusal";
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Type, mtError);
    EXPECT_EQ(boxes.Shown[0].Text.rfind(kSettingsStoreFailedText, 0), 0u) << boxes.Shown[0].Text;
    EXPECT_NE(boxes.Shown[0].Text.find("database or disk is full"), std::string::npos) << "the store's reason";
    EXPECT_NE(refusedMask, Int(0x060408)) << "the refusal stored nothing";
    EXPECT_EQ(program.form->Control()->PedalMask(), 0x060408u) << "the pedals hold for this run";
    const Stored stored = StoredControl();
    const std::pair<const char*, std::pair<int, std::string>> want[] = {
        {ControlValue::FastSpeed, Real(3.25)},
        {ControlValue::JoystickMode, Int(2)},
        {ControlValue::PedalMask, Int(0x060408)},
    };
    for (const auto& [name, value] : want) {
        const auto found = stored.find(name);
        ASSERT_NE(found, stored.end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
    SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, 0);
}

// Pictures of every page for a person to look at.
TEST(ControlProperties, PicturesOfEveryPage)
{
    const char* folder = std::getenv("SX_SHOT_DIR");
    if (!folder)
        GTEST_SKIP() << "SX_SHOT_DIR names the folder for the pictures";
    PropertiesRig r;
    r.Open(0, [&](TControlPropertiesForm& f) {
        const char* names[] = {"play", "record", "volume", "visual", "device", "test"};
        f.VolumeDeviceBox->setCurrentIndex(0);
        f.VolumeDeviceBoxChange(true);
        for (int page = 0; page < 6; ++page) {
            f.ControlSheet->setCurrentIndex(page);
            QApplication::processEvents();
            f.grab().save(QString::fromLocal8Bit(folder) + "/control-properties-" + names[page] + ".png");
        }
        Cancel(f);
    });
}

// Ctrl+Tab goes round the pages from whatever has the focus on each (the dialog active, the focus moves into each page
// as it turns, onto a drop-down list on some), and Ctrl+Shift+Tab goes back round.
TEST(ControlProperties, CtrlTabGoesRoundEveryPage)
{
    PropertiesRig r;
    r.Open(TControlPropertiesForm::PagePlay, [&](TControlPropertiesForm& f) {
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QWidget* focus = f.focusWidget();
            QTest::keyClick(focus ? focus : static_cast<QWidget*>(&f), key, modifiers);
        };
        const int pages = f.ControlSheet->count();
        for (int i = 1; i <= pages; ++i) {
            press(Qt::Key_Tab, Qt::ControlModifier);
            EXPECT_EQ(f.ControlSheet->currentIndex(), i % pages) << "forward, press " << i;
        }
        for (int i = 1; i <= pages; ++i) {
            press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(f.ControlSheet->currentIndex(), (pages - i) % pages) << "back, press " << i;
        }
        Cancel(f);
    });
}
