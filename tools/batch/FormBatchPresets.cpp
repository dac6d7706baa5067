// The batch window's presets: every choice of the window with its process list kept as a named preset, the default
// preset loaded on showing (a part of TBatchForm).
#include "tools/batch/FormBatch.h"

#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "components/FrameFormatSelect.h"
#include "components/NumEdit.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/system/AsciiCase.h"
#include "tools/batch/EditCommand.h"
#include "tools/batch/FormBatchParts.h"
#include "tools/dialogs/FormInformation.h"

#include <QComboBox>
#include <QRadioButton>

#include <set>
#include <string>
#include <vector>

using namespace BatchFormParts;

std::string BatchPresetKey(const std::string& name)
{
    return std::string(kKey) + "\\Presets\\" + name;
}

void TBatchForm::DoShow()
{
    LoadPreset(InterfaceText(Text::DefaultPreset));
    TPresetForm::DoShow();
    IdleRunner::RunOnce();
}

void TBatchForm::ListPresets()
{
    std::vector<std::string> names;
    SXRegistry(std::string(kKey) + "\\Presets").GetKeyNames(names);
    for (const std::string& name : names)
        PresetBox->addItem(QString::fromStdString(name));
}

bool TBatchForm::LoadPreset(const std::string& name)
{
    // Names come typed, from the command line and from the store: one that is no key name would open the key of
    // every preset, or one below another.
    if (!IsKeyName(name))
        return false;
    bool exists = false;
    {
        // The preset is read whole in one read of the store.
        const Registry::Snapshot together;
        exists = SXRegistry().KeyExists(BatchPresetKey(name));
        if (!exists && name != InterfaceText(Text::DefaultPreset))
            return false;
        ReadPreset(name);
    }
    UpdateControls();
    IdleRunner::RunOnce();
    return exists;
}

void TBatchForm::ReadPreset(const std::string& name)
{
    try {
        SXRegistry key(BatchPresetKey(name));
        // Unlisted until shown: a batch that keeps its files' types never needs the codec formats of the Wave type.
        FormatFrame->LoadSettingsUnlisted(key);
        FormatChange();
        RateBox->setChecked(key.ReadBool("RateBox", false));
        Rate->SetValue(key.ReadInteger("Rate", 44100));
        NoChannelConvert->setChecked(key.ReadBool("NoChannelConvert", false));
        ConvertAll->setChecked(key.ReadBool("ConvertAll", false));
        Minimize->setChecked(key.ReadBool("Minimize", false));
        const bool common = key.ReadBool("CommonFolder", false);
        CommonFolder->setChecked(common);
        OriginalFolders->setChecked(!common);
        FolderFrame->SetFolder(QString::fromStdString(key.ReadString("Folder", "")));
        PreserveSubfolders->setChecked(key.ReadBool("PreserveSubfolders", false));
        Overwrite->setChecked(key.ReadBool("Overwrite", false));
        DeleteOriginal->setChecked(key.ReadBool("DeleteOriginal", false));
        SetInfoMode(key.ReadInteger("InfoMode", 0));
    } catch (const Registry::Error&) {
        // A value stored with another type keeps the control as it was.
    }
    LoadProcessList(name);
    info = SXInfoList();
    if (InfoMode() >= 1) {
        SXRegistry infoKey(BatchPresetKey(name) + "\\Info");
        ReadInfoValues(infoKey, info);
    }
}

bool TBatchForm::SavePreset(const std::string& name)
{
    if (!IsKeyName(name))
        return false;
    // One write of the store: every value is asked of it under one lock (each alone took and gave back the file's
    // locks), and a store that refuses a value keeps the preset as it was, not half of it rewritten.
    Registry::Transaction together;
    SXRegistry key(BatchPresetKey(name));
    key.WriteBool("ConvertAll", ConvertAll->isChecked());
    FormatFrame->SaveSettings(key);
    key.WriteBool("RateBox", RateBox->isChecked());
    key.WriteInteger("Rate", static_cast<int>(Rate->Value()));
    key.WriteBool("NoChannelConvert", NoChannelConvert->isChecked());
    key.WriteBool("Minimize", Minimize->isChecked());
    key.WriteBool("CommonFolder", CommonFolder->isChecked());
    key.WriteString("Folder", Str(FolderFrame->Folder->text()));
    key.WriteBool("PreserveSubfolders", PreserveSubfolders->isChecked());
    key.WriteBool("Overwrite", Overwrite->isChecked());
    key.WriteBool("DeleteOriginal", DeleteOriginal->isChecked());
    key.WriteInteger("InfoMode", InfoMode());
    SaveProcessList(name);
    if (InfoMode() > 0) {
        SXRegistry infoKey(BatchPresetKey(name) + "\\Info");
        WriteInfoValues(infoKey, info);
    }
    together.Commit();
    return true;
}

void TBatchForm::DeletePreset(const std::string& name)
{
    if (!IsKeyName(name))
        return;
    SXRegistry(BatchPresetKey(name)).DeleteKey();
}

void TBatchForm::SaveProcessList(const std::string& name)
{
    // The rows are written over the values there and the values no row wrote go, instead of the key being cleared
    // first: a list saved as it stands (every run saves its list as the default preset) changes nothing in the store.
    SXRegistry key(BatchPresetKey(name) + "\\Process");
    std::set<std::string> written; // folded: value names compare without regard to case
    for (int n = 0; n < EffectList->topLevelItemCount(); ++n) {
        auto* row = static_cast<TProcessItem*>(EffectList->topLevelItem(n));
        const std::string number = std::to_string(n);
        key.WriteString(number, Str(row->text(0)));
        written.insert(number);
        if (row->Image() == 0) {
            key.WriteString(number + "P", Str(row->text(1)));
            written.insert(number + "p");
        } else if (row->Image() == 2 && row->Command()) {
            row->Command()->Save(number + "C", key);
            written.insert(number + "c");
        }
    }
    std::vector<std::string> stored;
    key.GetValueNames(stored);
    for (const std::string& value : stored)
        if (!written.count(SxSys::ToLowerAscii(value)))
            key.DeleteValue(value);
}

void TBatchForm::LoadProcessList(const std::string& name)
{
    EffectList->clear();
    SXRegistry key(BatchPresetKey(name) + "\\Process");
    for (int n = 0;; ++n) {
        const std::string number = std::to_string(n);
        std::string caption, preset;
        try {
            caption = key.ReadString(number, "");
            preset = key.ReadString(number + "P", "");
        } catch (const Registry::Error&) {
        }
        if (caption.empty())
            break;
        TProcessItem* row;
        if (!preset.empty()) {
            row = new TProcessItem(0, caption, preset);
        } else if (key.ValueExists(number + "C")) {
            std::unique_ptr<EditCommand> command = LoadEditCommand(number + "C", key);
            row = new TProcessItem(2, caption, command ? command->Describe() : std::string());
            row->SetCommand(std::move(command));
        } else {
            row = new TProcessItem(1, caption, "");
        }
        EffectList->addTopLevelItem(row);
    }
}
