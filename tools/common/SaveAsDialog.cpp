/*
 * Puts the sound Save As dialog behind a replaceable interface and works out the format for a
 * given module and type. CurrentSaveAsDialog hands out the installed dialog, or the static program
 * one while none is installed. Both Run and FormatForType end in a separate format object that the
 * caller must release.
 */
#include "tools/common/SaveAsDialog.h"

#include "engine/Holders.h"
#include "formats/AudioManager.h"
#include "pages/formats/FormCustomSave.h"

#include <cstring>

namespace {

FileSaveAsDialog programDialog;
SaveAsDialog* installedDialog = nullptr;

} // namespace

Sap::Format* FormatForType(const char* moduleName, const char* typeName, Sap::Format* own, int rate, int channels)
{
    // Module and type name must both match exactly, case included. The sound's format then keeps
    // its own settings: rate and channels are not applied to the copy.
    if (own && own->moduleName && std::strcmp(own->moduleName, moduleName) == 0 && own->GetTypeName() &&
        std::strcmp(own->GetTypeName(), typeName) == 0) {
        Sap::Format* copy = own->Clone();
        if (copy)
            copy->moduleName = own->moduleName;
        return copy;
    }
    AudioManager* manager = CurrentAudioManager();
    if (!manager)
        return nullptr;
    PluginPtr<Sap::AudioFile> file(manager->CreateAudioFile(moduleName, typeName));
    if (!file)
        return nullptr;
    PluginPtr<Sap::FormatList> list(file->CreateFormatList());
    if (!list || list->count <= 0)
        return nullptr;
    // The choice falls in three steps: a default-flagged entry with the wanted channel count, any
    // entry with that count, then entry 0. For 2 channels, a list of mono default, stereo, stereo
    // default gives index 2; without the last entry it gives 1.
    int chosen = -1;
    for (int i = 0; i < list->count && chosen < 0; ++i) {
        Sap::Format* f = list->Get(i);
        if (f && (f->GetFlags() & Sap::FormatDefault) && f->GetChannels() == channels)
            chosen = i;
    }
    for (int i = 0; i < list->count && chosen < 0; ++i)
        if (Sap::Format* f = list->Get(i); f && f->GetChannels() == channels)
            chosen = i;
    Sap::Format* format = list->Get(chosen < 0 ? 0 : chosen);
    Sap::Format* copy = format ? format->Clone() : nullptr;
    if (!copy)
        return nullptr;
    copy->moduleName = file->moduleName;
    // A format that refuses the rate keeps its own; the save's checks report it.
    copy->SetRate(rate);
    // Needed for the fallback to entry 0, whose channel count may differ from the one asked for.
    copy->SetChannels(channels);
    return copy;
}

bool FileSaveAsDialog::Run(QWidget* owner, const Request& request, Answer& answer)
{
    SaveSoundDialog dialog(owner);
    if (!dialog.Run(request.title, request.name, request.folder, request.format) || dialog.FileName().empty())
        return false;
    Sap::Format* format = dialog.TakeFormat();
    // The dialog's 保存 refuses an attribute that gives no format; a copy of the format that could not be made saves
    // nothing.
    if (!format)
        return false;
    answer.name = dialog.FileName();
    answer.format = format;
    answer.extension = dialog.Extension();
    return true;
}

void SetSaveAsDialog(SaveAsDialog* dialog)
{
    installedDialog = dialog;
}

SaveAsDialog& CurrentSaveAsDialog()
{
    return installedDialog ? *installedDialog : programDialog;
}
