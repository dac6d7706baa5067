// Messages of the shell that the interface text table does not hold yet.
#pragma once

// A switch whose number cannot be read; the switch follows after the text.
constexpr const char* kBadSwitchNumberText = "命令行开关中的数字无效，这个开关已被忽略：\n";
