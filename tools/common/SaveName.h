// The save-name question: the Save As dialog for a sound or a selection, with the name the caller proposes, and
// the name and format the user chose, completed with the chosen type's extension.
//
// Main thread only.
#pragma once

#include "engine/Holders.h"

#include <string>

class QWidget;
namespace Sap {
class Format;
}

struct SaveNameRequest {
    // The sound's name or window title; an extension of up to five characters is dropped.
    std::string proposed;
    // The sound's format, or none.
    Sap::Format* format = nullptr;
    bool selection = false;
    // The active sound's rate and channels; a format that names its own takes their place.
    int rate = 44100;
    int channels = 2;
};

struct SaveNameAnswer {
    // As chosen, with the type's extension added when the name has none of up to five characters.
    std::string name;
    // New, stamped with its module's name.
    PluginPtr<Sap::Format> format;
};

// Runs the installed Save As dialog starting in folder. On a choice, folder becomes the chosen name's folder (and
// the sound folder of the options too when they keep the last folder). False when cancelled.
bool AskSaveName(QWidget* owner, const SaveNameRequest& request, std::string& folder, SaveNameAnswer& answer);
