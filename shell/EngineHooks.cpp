/*
 * Puts the program's boxes, windows and file types behind the hooks that the engine and the other
 * lower layers call. Creating a ShellHooks registers its members and the static cue objects, and
 * destroying it clears those registrations. The file opener is registered separately, because it
 * needs a format manager to work on. Engine questions arrive as answer bits, become box buttons
 * and go back as a single bit.
 */
#include "shell/EngineHooks.h"

#include "components/FormProgress.h"
#include "engine/CueSheet.h"
#include "engine/Holders.h"
#include "engine/ProgressFactory.h"
#include "engine/SaveSound.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "pages/effects/EffectPage.h"
#include "pages/formats/FormAudio.h"
#include "pages/formats/FormAudioPage.h"
#include "platform/ui/Dialogs.h"
#include "plugins/PluginManager.h"
#include "tools/cues/CueTools.h"

namespace {

// The answer bits of a question and the buttons that stand for them, in the order the box shows them.
struct AnswerButton {
    int bit;
    TMsgDlgButtons button;
    TModalResult result;
};
constexpr AnswerButton kAnswers[] = {
    {Sap::AskYes, mbYes, mrYes},          {Sap::AskNo, mbNo, mrNo},          {Sap::AskOk, mbOK, mrOk},
    {Sap::AskCancel, mbCancel, mrCancel}, {Sap::AskAbort, mbAbort, mrAbort},
};

// The cue tools' hooks: stateless, so one of each serves the program's life.
QuietCueSheetReader cueSheetReader;
SoundCueSheetWriter cueSheetWriter;
CueTools cueTools;

} // namespace

void BoxMessages::ShowError(const char* text, const char* helpTopic)
{
    MessageDlg(text ? text : "", mtError, mbOK, helpTopic ? helpTopic : "");
}

// With AskYes and AskNo asked for and AskNo as default, shown becomes mbYes | mbNo and preset
// mrNo; pressing Yes gives mrYes, which the table turns back into AskYes.
int BoxMessages::Confirm(const char* question, int buttons, int defaultAnswer)
{
    TMsgDlgButtons shown = 0;
    TModalResult preset = mrNone;
    for (const AnswerButton& a : kAnswers) {
        if (buttons & a.bit)
            shown |= a.button;
        // The default must be exactly one bit; a combination matches no row and leaves no button
        // preset.
        if (defaultAnswer == a.bit)
            preset = a.result;
    }
    // With no known bit the box still gets an OK button, but no row can then match and the caller
    // receives defaultAnswer.
    if (shown == 0)
        shown = mbOK;
    const TModalResult result = MessageDlg(question ? question : "", mtConfirmation, shown, {}, preset);
    // A box closed without one of the buttons asked for answers as the boxes do: the way that changes nothing.
    for (const TModalResult answer : {result, DismissedResult(shown)})
        for (const AnswerButton& a : kAnswers)
            if (answer == a.result && (buttons & a.bit))
                return a.bit;
    return defaultAnswer;
}

Sap::Format* WaveNewSoundFormat::NewSoundFormat()
{
    AudioManager* manager = CurrentAudioManager();
    if (!manager)
        return nullptr;
    PluginPtr<Sap::AudioFile> file(manager->CreateAudioFile(BuiltinModuleName, "Wave"));
    if (!file)
        return nullptr;
    Sap::Format* format = file->GetFormat();
    if (format)
        format->moduleName = BuiltinModuleName;
    return format;
}

ShellHooks::ShellHooks()
    : pages_(std::make_unique<EffectPages>()), filePages_(std::make_unique<AudioPages>()),
      fileSettings_(std::make_unique<AudioSettingsWindow>())
{
    SetCommandGuard(&guard_);
    AudioEditor::SetNewSoundFormatSource(&newSound_);
    SetSaveFileTypes(&saveTypes_);
    SetEngineMessages(&messages_);
    SetFileFormatAsker(&asker_);
    InstallProgressWindows();
    AudioEditor::SetCueSheetReader(&cueSheetReader);
    SetCueSheetWriter(&cueSheetWriter);
    SetCueWindowTools(&cueTools);
}

void ShellHooks::InstallFileOpener(AudioManager& manager)
{
    opener_ = std::make_unique<ManagerFileOpener>(manager);
    AudioEditor::SetFileOpener(opener_.get());
}

// The body runs before the members are destroyed, so no hook is left pointing at a dead member.
ShellHooks::~ShellHooks()
{
    SetCueWindowTools(nullptr);
    SetCueSheetWriter(nullptr);
    AudioEditor::SetCueSheetReader(nullptr);
    SetProgressFactory(nullptr);
    SetFileFormatAsker(nullptr);
    SetEngineMessages(nullptr);
    SetSaveFileTypes(nullptr);
    AudioEditor::SetNewSoundFormatSource(nullptr);
    AudioEditor::SetFileOpener(nullptr);
    SetCommandGuard(nullptr);
}
