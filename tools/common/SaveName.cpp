/*
 * Wraps the installed Save As dialog between two steps of name handling. Before it runs, the
 * proposed name loses a short extension and the format's own rate and channels replace the
 * requested ones; afterwards the chosen name gains the type's extension if it needs one. On
 * cancel, folder, answer and options stay untouched.
 */
#include "tools/common/SaveName.h"

#include "engine/Options.h"
#include "engine/Texts.h"
#include "tools/common/SaveAsDialog.h"

#include <filesystem>

namespace {

// The extension of a name with its point, or empty; a point inside a folder's name is no extension.
std::string ExtensionOf(const std::string& name)
{
    return std::filesystem::path(name).extension().string();
}

// The name without an extension of up to five characters.
std::string WithoutShortExtension(const std::string& name)
{
    const std::string extension = ExtensionOf(name);
    // The size includes the point: "take.flac" becomes "take" (five characters), while
    // "take.backup" stays whole (seven).
    if (!extension.empty() && extension.size() <= 5)
        return name.substr(0, name.size() - extension.size());
    return name;
}

} // namespace

bool AskSaveName(QWidget* owner, const SaveNameRequest& request, std::string& folder, SaveNameAnswer& answer)
{
    SaveAsDialog::Request dialog;
    dialog.title = InterfaceText(request.selection ? Text::SaveSelectionAs : Text::SaveSoundAs);
    dialog.name = WithoutShortExtension(request.proposed);
    dialog.folder = folder;
    dialog.format = request.format;
    dialog.rate = request.rate;
    dialog.channels = request.channels;
    if (request.format) {
        // A format that reports zero or less leaves the requested value in place.
        dialog.rate = request.format->GetRate() > 0 ? request.format->GetRate() : dialog.rate;
        dialog.channels = request.format->GetChannels() > 0 ? request.format->GetChannels() : dialog.channels;
    }
    dialog.selection = request.selection;
    SaveAsDialog::Answer chosen;
    if (!CurrentSaveAsDialog().Run(owner, dialog, chosen))
        return false;
    answer.format.reset(chosen.format);
    answer.name = chosen.name;
    const std::string extension = ExtensionOf(answer.name);
    // A long extension is taken as part of the name: "mix.version2" with the type extension "wav"
    // becomes "mix.version2.wav".
    if ((extension.empty() || extension.size() > 5) && !chosen.extension.empty())
        answer.name += "." + chosen.extension;
    folder = std::filesystem::path(answer.name).parent_path().string();
    if (Options.UseLastFolder)
        Options.SoundFolder = folder;
    return true;
}
