// The window that shows a file object's settings page: the page's form in a dialog with OK, Cancel and Help, the
// form's checks deciding whether OK may close it. EditAudioFileSettings runs it; AudioSettingsWindow installs it as
// the settings editor the format layer reaches (the Save As attributes' settings link). Main thread.
#pragma once

#include "components/HDog.h"
#include "formats/AudioPage.h"

#include <QPointer>

class TAudioForm : public THDog {
    Q_OBJECT
public:
    // Shows the page's window in the dialog, sized to it; the page stays the file object's.
    TAudioForm(QWidget* owner, Sbase::Page* page, Sap::AudioFile* file);
    ~TAudioForm() override;

    // OK closes only when the page accepts its settings.
    bool CloseQuery() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Sbase::Page* page;
    QPointer<QWidget> pageWindow;
    QWidget* panel;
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
