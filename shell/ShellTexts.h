// Messages of the shell that the interface text table does not hold yet.
#pragma once

// A switch whose number cannot be read; the switch follows after the text.
constexpr const char* kBadSwitchNumberText = "命令行开关中的数字无效，这个开关已被忽略：\n";

// The stored sound device is not present (unplugged): the default device is used; the device's description follows.
constexpr const char* kDeviceMissingText = "没有找到已选择的声音设备，现在使用默认设备：\n";
// The device chosen in the control properties went away before the dialog closed: the device in use stays; the
// chosen device's description follows.
constexpr const char* kDeviceGoneText = "所选的声音设备已不存在，仍然使用当前的设备：\n";
