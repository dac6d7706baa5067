// The option pages of the built-in file types: the base form every such page derives from, the page adapter that
// shows the form in a host window, and the page maker the program installs so that the types (which stand below the
// component kit and know their pages only through AudioPageLink) get their forms.
//
// Adding a type's page: its form unit here and one line of the maker's table in FormAudioPage.cpp. Main thread only.
#pragma once

#include "components/ValidForm.h"
#include "formats/AudioPage.h"

#include <QPointer>

class SXAudio;

// The base form of a type's page: borderless, placed at the top left of the host's page panel.
class TFormAudioPage : public TValidForm {
    Q_OBJECT
public:
    explicit TFormAudioPage(QWidget* owner = nullptr);

    // The form's own check across its fields, after each field validated itself; true takes the settings.
    virtual bool ValidateSettings() { return true; }
    // Shows the type's current settings in the controls (each form fills itself as it is made).
    virtual void Fill() {}
};

// Shows a type's form inside a host window; the page flags say the host re-parents the form itself.
class SXAudioPage : public AudioPageLink {
public:
    // Takes the form over. Flags: the given flags, with help when there is a help topic, and the form flag. A null
    // file object makes a page of a form that edits settings of its own (the raw format's).
    SXAudioPage(SXAudio* file, TFormAudioPage* form, const char* helpTopic, uint32_t flags);

    // Clears the file object's page, destroys the form, then the page.
    void Release() override;
    QWidget* CreateWindow(QWidget* parent) override;
    void Show() override;
    void Hide() override;
    const char* GetHelpTopic() override { return helpTopic; }
    // The form's fields validate (each reporting and taking the focus when it fails), then its own check.
    bool Apply() override;
    // A sizeable page takes the size; a narrower fixed one is centred across the width.
    void SetSize(int width, int height) override;
    int GetWidth() override;
    int GetHeight() override;
    uint32_t GetFlags() override { return flags; }
    void Fill() override;

    TFormAudioPage* Form() const { return form; }

protected:
    // Released through Release only.
    ~SXAudioPage() override;

private:
    SXAudio* file;
    QPointer<TFormAudioPage> form; // the host's panel may have destroyed it first
    uint32_t flags;
    const char* helpTopic;
};

// The maker of the built-in types' pages, by the file object's class; while it lives the built-in module record
// also offers the library settings dialog. The program installs one for its whole run; a test for its lifetime.
class AudioPages : public AudioPageMaker {
public:
    AudioPages();
    ~AudioPages() override;
    AudioPages(const AudioPages&) = delete;
    AudioPages& operator=(const AudioPages&) = delete;

    AudioPageLink* MakePage(SXAudio& file) override;
};
