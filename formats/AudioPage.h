// The options page of a built-in file type with settings, as the type sees it, and the maker of those pages. The
// pages are forms of the GUI, which stands above this folder and reaches a type through its public settings; the
// type reaches its page only through AudioPageLink. Main thread only.
#pragma once

#include "sdk/Sap.h"
#include "sdk/Sbase.h"

class SXAudio;

class AudioPageLink : public Sbase::Page {
public:
    // Shows the type's current settings in the page's controls (after settings were read from a preset).
    virtual void Fill() = 0;
};

// Makes the options pages of the built-in types. The GUI installs its maker at start-up; without one (tests of the
// types, batch runs) no built-in type has a page and CreatePage answers null.
class AudioPageMaker {
public:
    virtual ~AudioPageMaker() = default;
    // A new page over the type's settings, showing them; null when this maker has no page for the type.
    virtual AudioPageLink* MakePage(SXAudio& file) = 0;
};

// Installs a maker; null restores the default that makes none. The caller keeps ownership and uninstalls before
// destroying it.
void SetAudioPageMaker(AudioPageMaker* maker);
AudioPageMaker& CurrentAudioPageMaker();

// Shows a file object's settings page in a modal settings window. The GUI installs its editor at start-up; without
// one nothing is shown and every request answers as cancelled.
class AudioSettingsEditor {
public:
    virtual ~AudioSettingsEditor() = default;
    // Null when the user confirmed (with `saveDefault`, the settings were stored as the default preset); otherwise
    // the text saying why not: the settings were cancelled, or the object has no settings or no page.
    virtual const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget* owner, bool saveDefault) = 0;
};

// Installs an editor; null restores the default. The caller keeps ownership and uninstalls before destroying it.
void SetAudioSettingsEditor(AudioSettingsEditor* editor);
AudioSettingsEditor& CurrentAudioSettingsEditor();
