// Saving's source of file objects over the format manager: the module of a format's module name, asked for a file
// object by the format's type name. The main window installs one at start-up (SetSaveFileTypes).
#pragma once

#include "engine/SaveSound.h"

class ManagerSaveTypes : public SaveFileTypes {
public:
    bool HasModule(const char* moduleName) override;
    Sap::AudioFile* CreateAudioFile(const char* moduleName, const char* typeName) override;
};
