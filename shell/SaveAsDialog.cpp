/*
 * Asks for the name and type of a file to save and turns the chosen type into a format.
 * WritableTypes gathers the types that the audio modules can write, Run offers them as filters of
 * the toolkit's file dialog, and FormatForType makes the format for the one picked. The list index
 * ties these steps together: filter i belongs to type i. Callers reach the dialog through
 * CurrentSaveAsDialog, which gives the built-in one unless another has been installed.
 */
#include "shell/SaveAsDialog.h"

#include "engine/Holders.h"
#include "formats/AudioManager.h"
#include "plugins/Presets.h"

#include <QFileDialog>
#include <cstring>
#include <vector>

namespace {

FileSaveAsDialog programDialog;
// Not owned: an installed dialog must live until it is replaced or taken out with null.
SaveAsDialog* installed = nullptr;

struct WritableType {
    const char* module; // the manager's own text, alive while the manager is
    const char* type;
    QString filter;
};

// The order follows the manager's modules and their entries. Without a manager the list is empty,
// which makes Run give up before it shows a dialog.
std::vector<WritableType> WritableTypes()
{
    std::vector<WritableType> types;
    AudioManager* manager = CurrentAudioManager();
    if (!manager)
        return types;
    for (int m = 0; m < manager->Count(); ++m) {
        const AudioModule* module = manager->Get(m);
        for (int i = 0; i < module->Count(); ++i) {
            const Sap::AudioEntry& entry = module->record->entries[i];
            if (!entry.name || !(entry.flags & Sap::FileCanWrite))
                continue;
            std::string filter, description, first;
            AppendFileFilter(filter, description, first, entry, module->path.empty() ? "" : module->name);
            // The part before the bar is the description and the part after it the patterns:
            // "Sound|*.a;*.b" becomes "Sound (*.a *.b)". An entry that yields no bar is not
            // offered.
            const size_t bar = filter.find('|');
            if (bar == std::string::npos)
                continue;
            // The toolkit's filter form: "description (patterns)".
            std::string patterns = filter.substr(bar + 1);
            for (char& c : patterns)
                if (c == ';')
                    c = ' ';
            types.push_back({module->name.c_str(), entry.name,
                             QString::fromStdString(filter.substr(0, bar) + " (" + patterns + ")")});
        }
    }
    return types;
}

} // namespace

// Answers a new copy, never own or an entry of the list, or null when none can be made. If own
// already has the wanted module and type, its clone keeps all its settings, and rate and channels
// are not applied.
Sap::Format* FormatForType(const char* moduleName, const char* typeName, Sap::Format* own, int rate, int channels)
{
    if (own && own->moduleName && std::strcmp(own->moduleName, moduleName) == 0 && own->GetTypeName() &&
        std::strcmp(own->GetTypeName(), typeName) == 0) {
        Sap::Format* copy = own->Clone();
        // The module name is set by hand on the clone, here and below, so the result can be
        // matched to its module again.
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
    // Two passes: first a default format with the wanted channel count, then any format with that
    // count. For two channels, a list of mono default, stereo, stereo default gives the third
    // entry; without that one, the second. If neither pass finds one, the first entry is taken and
    // asked for the channel count below.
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
    // The list is released when this function returns, so its entry has to be cloned.
    Sap::Format* copy = format ? format->Clone() : nullptr;
    if (!copy)
        return nullptr;
    copy->moduleName = file->moduleName;
    // A format that refuses the rate keeps its own; the save's checks report it.
    copy->SetRate(rate);
    copy->SetChannels(channels);
    return copy;
}

// False means that nothing can be written, the user cancelled or no format could be made. The
// answer counts only on true, as its name is filled in before the format is known.
bool FileSaveAsDialog::Run(QWidget* owner, const Request& request, Answer& answer)
{
    const std::vector<WritableType> types = WritableTypes();
    if (types.empty())
        return false;
    QStringList filters;
    int selected = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        filters << types[i].filter;
        if (request.format && request.format->moduleName && request.format->GetTypeName() &&
            std::strcmp(request.format->moduleName, types[i].module) == 0 &&
            std::strcmp(request.format->GetTypeName(), types[i].type) == 0)
            selected = static_cast<int>(i);
    }
    QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.folder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[selected]);
    dialog.selectFile(QString::fromStdString(request.name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // indexOf gives -1 for a filter that is not in the list; the first type is then used.
    const int index = std::max<int>(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    const WritableType& type = types[static_cast<size_t>(index)];
    answer.name = dialog.selectedFiles().front().toStdString();
    answer.format = FormatForType(type.module, type.type, request.format, request.rate, request.channels);
    if (!answer.format)
        return false;
    const char* extension = answer.format->GetExtension();
    answer.extension = extension ? extension : "";
    return true;
}

void SetSaveAsDialog(SaveAsDialog* dialog)
{
    installed = dialog;
}

SaveAsDialog& CurrentSaveAsDialog()
{
    return installed ? *installed : programDialog;
}
