// Messages of the shell that the interface text table does not hold yet.
#pragma once

// A switch whose number cannot be read; the switch follows after the text.
constexpr const char* kBadSwitchNumberText = "命令行开关中的数字无效，这个开关已被忽略：\n";

// The stored sound device is not present (unplugged): the default device is used; the device's description follows.
constexpr const char* kDeviceMissingText = "没有找到已选择的声音设备，现在使用默认设备：\n";
// The device chosen in the control properties went away before the dialog closed: the device in use stays; the
// chosen device's description follows.
constexpr const char* kDeviceGoneText = "所选的声音设备已不存在，仍然使用当前的设备：\n";

// A command failed in the settings store (it could not be opened or written, or holds a value it cannot read); the
// store's own message follows.
constexpr const char* kSettingsStoreFailedText = "设置存储出错，操作没有完成：\n";

// The tool bars are built from the store: a store that refuses their settings leaves them as they were, and the
// dialog stays open with the choices made. The store's own reason follows.
constexpr const char* kToolBarsNotSavedText = "工具栏设置无法保存，工具栏保持不变。设置存储拒绝了写入：\n";

// The association of a file extension could not be stored (the store refused it, or the custom type could not write
// its settings): the extension keeps the association it had. The extension goes before it.
constexpr const char* kAssociationNotSavedText = "文件格式关联无法保存，这个扩展名保持原来的关联。";

// A key typed in the keyboard dialog is a menu item's own key, which the list neither shows nor moves: the row keeps
// the key it had. Filled in turn with the key, the menu item's name and the row's command.
constexpr const char* kMenuItemKeyText = "快捷方式‘%s’是菜单项‘%s’自己的按键，不能分配给‘%s’功能。";

// A line of a loaded keyboard file names no function of the list (a typo, or a function renamed since the file was
// written): the line is left out and no key moves. Filled with the line's name.
constexpr const char* kUnknownFunctionText = "‘%s’不是一个可以分配按键的功能，这一行没有载入。";
