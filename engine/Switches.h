// The command line as every reader of switches sees it. A parameter that begins with "-" is a switch, compared
// without regard to ASCII case; "/" begins a path, and "--" ends the switches (it is no file itself, and every
// parameter after it is a file name, whatever it begins with). Parameters are never removed or marked, so every
// reader finds the same switch again. Numbers in switches are read in the C locale, whatever the user's.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The parameters after the program name. The entry sets them once, first thing.
void SetCommandLine(std::vector<std::string> parameters);
const std::vector<std::string>& CommandLine();

// Whether parameter i (1-based) is a switch: it begins with "-" and stands before "--" (which is neither a switch
// nor a file).
bool IsSwitch(int index);
// Whether parameter i (1-based) may name a file: it is neither a switch nor the "--" that ends them.
bool IsFileParameter(int index);

// The 1-based index of the first parameter that is the switch `name` (lower case, without its "-"), or 0. In
// exact mode the parameter is "-" and the name and nothing more; otherwise any switch beginning with the name is
// found (for switches that carry a value, such as "region:" or "process").
int FindSwitch(const char* name, bool exact);

// The whole text after "-" and the name of the first switch found by prefix, in the case the user typed it; none
// when the switch is not given.
std::optional<std::string> SwitchValue(const char* name);

// "start,length": two numbers with a comma between them and nothing after them (blanks aside), each as the C
// library reads a number in the C locale. False for anything else, and for numbers that are not finite.
bool ParseRegionText(const std::string& text, double& start, double& length);
