// The program's version text, shown on the splash and in the about box, compared with the version stored with
// the settings and sent with the update query.
#pragma once

#include <string>

// "%d.%02d" of the major and minor number: 2 and 17 give "2.17", 2 and 7 give "2.07".
std::string VersionText(unsigned major, unsigned minor);

// The version text of this program.
std::string ProgramVersionText();
