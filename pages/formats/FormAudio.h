// The window that shows a file object's settings page: the page's form in a page form with the type's presets, OK,
// Cancel, Apply and Help, the form's checks deciding whether OK may close it. EditAudioFileSettings runs it;
// AudioSettingsWindow installs it as the settings editor the format layer reaches (the Save As attributes' settings
// link). Main thread.
#pragma once

#include "components/FormPreset.h"
#include "formats/AudioPage.h"

class TAudioForm : public TPageForm {
    Q_OBJECT
public:
    // Hosts the file object's page (released with the window), titled with the object's name, with the presets of
    // the object's type (base "File\\") and Apply.
    TAudioForm(QWidget* owner, Sbase::Page* page, Sap::AudioFile* file);
};

// Shows the object's settings modally. Null when confirmed (with `saveDefault`, the settings are stored as the
// type's default preset "默认" too); "设置已被取消。" when cancelled; "效果没经过任何设置。" for an object without
// settings or page.
const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget* owner, bool saveDefault);

// Installs EditAudioFileSettings as the format layer's settings editor for its lifetime.
class AudioSettingsWindow : public AudioSettingsEditor {
public:
    AudioSettingsWindow() { SetAudioSettingsEditor(this); }
    ~AudioSettingsWindow() override { SetAudioSettingsEditor(nullptr); }
    AudioSettingsWindow(const AudioSettingsWindow&) = delete;
    AudioSettingsWindow& operator=(const AudioSettingsWindow&) = delete;

    const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget* owner, bool saveDefault) override
    {
        return ::EditAudioFileSettings(file, owner, saveDefault);
    }
};
