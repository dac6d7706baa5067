/*
 * Shows a file object's settings page in a modal window and turns the outcome into null or a
 * message text. Faults while the page is made or shown end as one of those texts, and faults while
 * the preset is saved end in a message box. The default preset is written only after OK.
 */
#include "pages/formats/FormAudio.h"

#include "components/Bitton.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "plugins/ConfigStream.h"
#include "plugins/Presets.h"

#include <stdexcept>
#include <string>

namespace {

// Stores the object's settings as its type's default preset; false (reported) when they cannot be written.
void SaveDefaultPreset(Sap::AudioFile* file)
{
    try {
        SXWriteConfig stream;
        // A refused write is raised as an exception with empty text, so the message shows just the
        // general sentence.
        if (!GuardedCall([file, &stream] { return file->WriteConfig(&stream); }))
            throw std::runtime_error("");
        stream.SaveToKey(MakeObjectPresetKey("File\\", file, true), InterfaceText(Text::DefaultPreset));
    } catch (const std::exception& e) {
        MessageDlg(std::string(InterfaceText(Text::CannotSavePreset)) + e.what(), mtError, mbOK);
    } catch (...) {
        MessageDlg(InterfaceText(Text::CannotSavePreset), mtError, mbOK);
    }
}

} // namespace

TAudioForm::TAudioForm(QWidget* owner, Sbase::Page* shown, Sap::AudioFile* file)
    : TPageForm(owner, shown, file, "File\\")
{
    // An object that returns no name gets an empty title.
    const char* name = GuardedCall([file] { return file->GetName(); });
    setWindowTitle(QString::fromUtf8(name ? name : ""));
}

const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget* owner, bool saveDefault)
{
    Sbase::Page* page = nullptr;
    try {
        GuardedCall([file, &page] {
            if (file && (file->GetAbilities() & Sbase::AbilityHasSettings))
                page = file->CreatePage();
        });
    } catch (...) {
        // A null file, an object without settings and a fault in CreatePage all end in the same
        // answer below.
        page = nullptr;
    }
    if (!page)
        return InterfaceText(Text::EffectHasNoSettings);
    try {
        // The form lives only inside this block, so the window is gone before the preset is
        // written from the file object.
        TAudioForm form(owner, page, file);
        if (form.ShowModal() != mrOk)
            return InterfaceText(Text::SettingsCancelled);
    } catch (...) {
        // A page that faults while it is shown or checked counts as cancelled.
        return InterfaceText(Text::SettingsCancelled);
    }
    // A failed save is reported to the user but does not change the result, which stays null for
    // confirmed.
    if (saveDefault)
        SaveDefaultPreset(file);
    return nullptr;
}
