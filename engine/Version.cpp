/*
 * Formats version numbers as text; the program's own come from two macros.
 */
#include "engine/Version.h"

#include <cstdio>

std::string VersionText(unsigned major, unsigned minor)
{
    char text[32];
    // Masked to 16 bits, the longest text, "65535.65535", fits the buffer.
    std::snprintf(text, sizeof(text), "%u.%02u", major & 0xFFFF, minor & 0xFFFF);
    return text;
}

std::string ProgramVersionText()
{
    return VersionText(SX_VERSION_MAJOR, SX_VERSION_MINOR);
}
