// The option pages of the built-in file types: the base form every such page derives from, the page adapter that
// shows the form in a host window (the kit's PageAdapter), and the page maker the program installs so that the types
// (which stand below the component kit and know their pages only through AudioPageLink) get their forms.
//
// Adding a type's page: its form unit here and one line of the maker's table in FormAudioPage.cpp. Main thread only.
#pragma once

#include "components/PageAdapter.h"
#include "components/ValidForm.h"
#include "formats/AudioBase.h"
#include "formats/AudioPage.h"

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

// Shows a type's form inside a host window. A null file object makes a page of a form that edits settings of its
// own (the raw format's record).
class SXAudioPage : public PageAdapter<AudioPageLink, SXAudio, TFormAudioPage, &SXAudio::optionsForm> {
public:
    using PageAdapter::PageAdapter;

protected:
    ~SXAudioPage() override = default;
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
