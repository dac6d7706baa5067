// The control window's choice of its sound devices (a part of TControlView).
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "playback/DeviceList.h"
#include "playback/DevicePlay.h"
#include "shell/control/ControlView.h"
#include "shell/ShellTexts.h"

int TControlView::ChooseDeviceEntry(Device& device, const DeviceList& list, const std::string& stored, int index)
{
    if (index >= list.Count())
        return -1;
    const std::string wanted = index < 0 ? stored : list.Item(index)->description;
    if (!wanted.empty() && wanted == device.Current().description)
        return -1;
    if (index >= 0)
        return index;
    const int entry = MatchDeviceEntry(list, wanted);
    if (entry >= 0)
        return entry;
    // Unplugged since it was chosen: the default plays, and the stored choice stays for when it comes back.
    MessageDlg(kDeviceMissingText + wanted, mtWarning, mbOK);
    return list.Count() > 0 ? 0 : -1;
}

bool TControlView::CanOpen(Device& device, const DeviceInfo& chosen)
{
    bool certified = false;
    bool emulated = false;
    if (dynamic_cast<DevicePlay*>(&device))
        return PlaybackDeviceCaps(backend_, chosen, certified, emulated) > 0;
    return CaptureDeviceCaps(backend_, chosen, certified, emulated) != 0;
}

bool TControlView::SelectDevice(Device& device, const DeviceList& list, const char* valueName, std::string& stored,
                                int index, Text failure)
{
    const int entry = ChooseDeviceEntry(device, list, stored, index);
    if (entry < 0)
        return false;
    // A device opens for real when it first starts; a chosen one is tried now, so that a card that cannot be opened
    // never replaces one that can.
    const OSDeviceInfo& chosen = *list.Item(entry);
    if (index >= 0 && !CanOpen(device, chosen)) {
        MessageDlg(DeviceStartFailureText(failure, StatusText(Serr::StatusNotAvailable)), mtError, mbOK | mbHelp,
                   failure == Text::CannotStartPlayback ? "PlaybackError.html" : "RecordError.html");
        return false;
    }
    device.Open(chosen);
    if (index >= 0) {
        stored = list.Item(entry)->description;
        SXRegistry(kControlKey).WriteString(valueName, stored);
    }
    return true;
}

void TControlView::SelectPlaybackDevice()
{
    const DeviceListPlayback outputs(backend_);
    SelectDevice(*playDevice_, outputs, ControlValue::PlaybackDevice, window_.playbackDevice, -1,
                 Text::CannotStartPlayback);
}
