/*
 * Collects channels, rate and length for a new sound and keeps them in the registry, both as last
 * used values and as named presets. ReadValues and WriteValues serve both places, so a preset
 * subkey has the same value names as the main key. The form fills its controls through Show and
 * reads them through Settings. Whenever it sets controls itself it raises loading_, which keeps
 * Change from taking that for an edit by the user and dropping the preset name.
 */
#include "tools/dialogs/FormNewSound.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/NumEdit.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "platform/registry/Registry.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kNewSoundKey = "New Sound";
constexpr double kMinRate = 1000;
constexpr double kMaxRate = 192000;
constexpr double kMaxSeconds = 1000000;

// Values out of range read as their defaults.
NewSoundSettings ReadValues(const SXRegistry& key, double defaultSeconds)
{
    // Starts from the defaults, and each value is checked on its own. A stored rate of 500 gives
    // 44100 while valid channels and length are still used.
    NewSoundSettings s;
    const int channels = key.ReadInteger("Channels", 2);
    const int rate = key.ReadInteger("Rate", 44100);
    const double seconds = key.ReadFloat("Length", defaultSeconds);
    if (channels == 1 || channels == 2)
        s.Channels = channels;
    if (rate >= kMinRate && rate <= kMaxRate)
        s.Rate = rate;
    // The finite check turns away NaN and infinity. The fallback is the caller's: 60 seconds for
    // the last values, 0 for a preset.
    s.Seconds = std::isfinite(seconds) && seconds >= 0 && seconds <= kMaxSeconds ? seconds : defaultSeconds;
    return s;
}

// The names must match those in ReadValues, or stored values would read as defaults.
void WriteValues(SXRegistry& key, const NewSoundSettings& s)
{
    key.WriteInteger("Channels", s.Channels);
    key.WriteInteger("Rate", s.Rate);
    key.WriteFloat("Length", s.Seconds);
}

// What the dialog keeps: its values and the preset name shown with them.
struct NewSoundKept : DialogSettings {
    NewSoundKept() : DialogSettings(kNewSoundKey) {}
    NewSoundSettings Values;
    std::string PresetName;

protected:
    void Read(const KeptValues& values) override
    {
        // Goes through ReadValues, so the dialog shows only checked values.
        Values = ReadValues(values.Key(), 60.0);
        values.String("PresetName", PresetName);
    }
    void Write(SXRegistry& key) const override
    {
        WriteValues(key, Values);
        key.WriteString("PresetName", PresetName);
    }
};

} // namespace

NewSoundSettings LoadNewSoundSettings()
{
    try {
        return ReadValues(SXRegistry(kNewSoundKey), 60.0);
    } catch (const Registry::Error&) {
        // With an unreadable key the caller gets the struct's defaults: stereo, 44100 Hz, 60
        // seconds.
        return {};
    }
}

void SaveNewSoundSettings(const NewSoundSettings& settings)
{
    // A registry error ends here, so the caller goes on without the values being stored.
    try {
        SXRegistry key(kNewSoundKey);
        WriteValues(key, settings);
    } catch (const Registry::Error&) {
    }
}

TNewSoundForm::TNewSoundForm(QWidget* owner) : TPresetForm(owner)
{
    setObjectName(QStringLiteral("NewSoundForm"));
    setWindowTitle(QStringLiteral("新建声音"));
    ButtonHelp->SetHelpKey("FileNew.html");
    SetClientSize(326, 175);

    auto* values = new QGroupBox(this);
    values->setGeometry(5, 0, 315, 86);
    auto prompt = [values](const char* text, int y) {
        auto* label = new QLabel(QString::fromUtf8(text), values);
        label->setGeometry(10, y + 2, 90, 17);
        return label;
    };
    // The box is created inside the call and becomes the label's buddy, so the shortcut in the
    // caption leads to it.
    prompt("声道(&C)：", 10)->setBuddy(Channel = new QComboBox(values));
    Channel->setGeometry(110, 10, 120, 21);
    Channel->addItems({QStringLiteral("1 (单声道)"), QStringLiteral("2 (立体声)")});
    prompt("采样率(&R)：", 34)->setBuddy(Rate = new TNumBox(values));
    Rate->setGeometry(110, 34, 120, 21);
    Rate->setEditable(true);
    for (const char* rate : {"6000", "7333", "8000", "11025", "16000", "22050", "24000", "32000", "44100", "48000",
                             "64000", "88200", "96000", "192000"})
        Rate->addItem(QString::fromLatin1(rate));
    Rate->SetMin(kMinRate);
    Rate->SetMax(kMaxRate);
    Rate->SetDecimal(0);
    Rate->SetLabel("采样率");
    prompt("长度(&L)：", 58)->setBuddy(Time = new TTimeBox(values));
    Time->setGeometry(110, 58, 120, 21);
    Time->setEditable(true);
    for (const char* time : {"1.0", "5.0", "10.0", "30.0", "1:00.0", "5:00.0", "10:00.0", "30:00.0", "1:00:00.0",
                             "2:00:00.0", "6:00:00.0", "12:00:00.0", "24:00:00.0"})
        Time->addItem(QString::fromLatin1(time));
    Time->SetMin(0);
    Time->SetMax(kMaxSeconds);
    Time->SetDecimal(-3);
    Time->SetLabel("长度");

    PresetGroup->move(5, 92);
    ButtonOk->move(ButtonOk->x(), 145);
    ButtonCancel->move(ButtonCancel->x(), 145);
    ButtonHelp->move(ButtonHelp->x(), 145);

    // Picking, typing and stepping can arrive by different signals, so all of them lead to Change.
    // A second call for the same edit does no harm, because by then RemovePreset is disabled.
    Rate->OnChange = [this] { Change(); };
    Time->OnChange = [this] { Change(); };
    connect(Channel, &QComboBox::currentIndexChanged, this, [this] { Change(); });
    connect(Rate, &QComboBox::editTextChanged, this, [this] { Change(); });
    connect(Time, &QComboBox::editTextChanged, this, [this] { Change(); });
    LoadSettings();
}

void TNewSoundForm::KeepSettings()
{
    // No Load is needed first, as both kept members are overwritten before saving.
    NewSoundKept kept;
    kept.Values = Settings();
    kept.PresetName = PresetBox->currentText().toStdString();
    kept.Save();
}

void TNewSoundForm::Show(const NewSoundSettings& settings)
{
    loading_ = true;
    // Item index is channels minus one, so stereo, 2, selects item 1.
    Channel->setCurrentIndex(settings.Channels - 1);
    Rate->SetValue(settings.Rate);
    Time->SetValue(settings.Seconds);
    loading_ = false;
}

void TNewSoundForm::LoadSettings()
{
    NewSoundKept kept;
    kept.Load();
    Show(kept.Values);
    // Show has already lowered the flag, so it is raised again for the preset name.
    loading_ = true;
    PresetBox->setEditText(QString::fromStdString(kept.PresetName));
    loading_ = false;
}

NewSoundSettings TNewSoundForm::Settings()
{
    NewSoundSettings s;
    // Anything but the first item counts as stereo, also when no item is selected.
    s.Channels = Channel->currentIndex() == 0 ? 1 : 2;
    // The limited rate is cut to whole hertz: 44100.9 gives 44100.
    s.Rate = static_cast<int>(std::trunc(Rate->GetLimitedValue()));
    s.Seconds = Time->GetLimitedValue();
    return s;
}

void TNewSoundForm::DoShow()
{
    // The stored values are read again at each showing, before the base class does its part.
    LoadSettings();
    TPresetForm::DoShow();
}

void TNewSoundForm::ListPresets()
{
    // If the key cannot be read, the box simply gets no names from it.
    std::vector<std::string> names;
    try {
        SXRegistry(kNewSoundKey).GetKeyNames(names);
    } catch (const Registry::Error&) {
    }
    for (const std::string& name : names)
        PresetBox->addItem(QString::fromStdString(name));
}

bool TNewSoundForm::LoadPreset(const std::string& name)
{
    // The name is tested before it is used as a subkey. An invalid or unknown one returns false
    // and leaves the fields alone; a registry error is not caught here and reaches the caller.
    if (!IsKeyName(name) || !SXRegistry(kNewSoundKey).KeyExists(name))
        return false;
    // A preset stored without a length makes a sound of none.
    Show(ReadValues(SXRegistry(kNewSoundKey, name), 0.0));
    return true;
}

bool TNewSoundForm::SavePreset(const std::string& name)
{
    if (!IsKeyName(name))
        return false;
    // Stores the limited values from the fields, and saving under an existing name overwrites that
    // preset's values.
    SXRegistry key(kNewSoundKey, name);
    WriteValues(key, Settings());
    return true;
}

void TNewSoundForm::DeletePreset(const std::string& name)
{
    if (!IsKeyName(name))
        return;
    // A preset that does not exist is passed over silently.
    if (SXRegistry(kNewSoundKey).KeyExists(name))
        SXRegistry(kNewSoundKey, name).DeleteKey();
}

void TNewSoundForm::Change()
{
    // An enabled RemovePreset stands for a preset being shown. Without one there is no name to
    // drop, so a name being typed for a new preset survives changes of the values.
    if (loading_ || !RemovePreset->GetEnabled())
        return;
    // Keeps a nested call out while the preset box is being emptied.
    loading_ = true;
    PresetBox->setCurrentIndex(-1);
    PresetBox->setEditText(QString());
    loading_ = false;
    RemovePreset->SetEnabled(false);
    AddPreset->SetEnabled(false);
}
