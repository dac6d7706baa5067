// The settings of a new sound: channels, rate and length, kept under the key "New Sound", and the small dialog
// that asks for them. (The editing dialogs bring the full new-sound dialog with its presets; this one asks for
// the three values only.)
//
// Main thread only.
#pragma once

class QWidget;

struct NewSoundSettings {
    int Channels = 2;
    int Rate = 44100;
    double Seconds = 60.0;
};

// The stored settings: "Channels" (1 or 2), "Rate" (1000..192000) and "Length" (0..1000000 s); a value out of range
// reads as its default.
NewSoundSettings LoadNewSoundSettings();
void SaveNewSoundSettings(const NewSoundSettings& settings);

// Shows the dialog with the settings; on OK they take the values shown and are stored. False when cancelled.
bool AskNewSound(QWidget* owner, NewSoundSettings& settings);
