// The new-sound dialog: channels, rate and length of a new sound, with named presets of the three. The values live
// under "New Sound" ("Channels", "Rate", "Length", "PresetName") and each preset in a subkey of it named after the
// preset; the values are stored once the dialog has closed with OK (KeepSettings). The file commands read the values
// also without showing it (LoadNewSoundSettings).
//
// Main thread only.
#pragma once

#include "components/FormPreset.h"

class QComboBox;
class TNumBox;
class TTimeBox;

struct NewSoundSettings {
    int Channels = 2;
    int Rate = 44100;
    double Seconds = 60.0;
};

class TNewSoundForm : public TPresetForm {
    Q_OBJECT
public:
    explicit TNewSoundForm(QWidget* owner = nullptr);

    // Item 0 mono, item 1 stereo.
    QComboBox* Channel = nullptr;
    // 1000 to 192000 Hz.
    TNumBox* Rate = nullptr;
    // 0 to 1000000 s.
    TTimeBox* Time = nullptr;

    // The stored values into the fields and the preset box's text; a value out of range shows its default.
    void LoadSettings();
    // The values the fields hold now (the limited values).
    NewSoundSettings Settings();

    void ListPresets() override;
    bool LoadPreset(const std::string& name) override;
    bool SavePreset(const std::string& name) override;
    void DeletePreset(const std::string& name) override;
    void DoShow() override;
    // A change of a value while a preset is shown: it is that preset no longer.
    void Change();
    // Called after OK: the values shown and the preset name are stored (a store that refuses them is told).
    void KeepSettings();

private:
    void Show(const NewSoundSettings& settings);

    bool loading_ = false;
};

// The stored values, as LoadSettings shows them; and storing them (the preset name stays as it is).
NewSoundSettings LoadNewSoundSettings();
void SaveNewSoundSettings(const NewSoundSettings& settings);
