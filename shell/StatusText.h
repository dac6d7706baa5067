// The texts of the main window's status panels: positions and lengths in the nine units the user picks from a
// panel's menu, the selection with its length, the zoom in its three kinds, and the panel contents of a sound.
// No Qt here, so the texts are tested without windows.
//
// Any thread (pure functions of their arguments).
#pragma once

#include <cstdint>
#include <string>

class AudioEditor;

// Position units of the length and selection panels and zoom kinds of the zoom panel.
constexpr int kPositionUnits = 9;
constexpr int kZoomKinds = 3;

// A stored unit choice: values outside 0..8 (zoom: 0..2) read as 0.
int CheckedPositionUnit(int unit);
int CheckedZoomKind(int kind);

// frames in the unit: 0..5 times (milliseconds, frames at 24, 25, 30 and 75 per second, microseconds), 6 seconds,
// 7 samples, 8 bytes; any other unit reads as 0. With suffix, units 6, 7 and 8 end in " s", " smp", " B".
// bytesPerSecond is only read by unit 8.
std::string FormatPosition(int64_t frames, int unit, int rate, double bytesPerSecond, bool suffix);
// The same for a sound: its rate, and bytes per second from its format's bit rate (rate x 2 x channels without a
// format).
std::string FormatPosition(int64_t frames, int unit, const AudioEditor& sound, bool suffix);
double BytesPerSecond(const AudioEditor& sound);

// "start 到 finish (length)": both ends without suffix, the length with it.
std::string FormatSelectionText(int64_t start, int64_t finish, int unit, const AudioEditor& sound);

// The zoom of `visible` frames on `width` pixels: kind 0 the duration, kind 1 the ratio of pixels to frames in
// lowest terms ("2 : 5"), kind 2 frames per pixel ("1 : 2.500").
std::string FormatZoomText(int kind, int64_t visible, int width, int rate);

// Panel 0: mono, stereo, or the one channel edited.
std::string ChannelsText(const AudioEditor& sound);
// Panel 6: the format's type name and description; empty without a format.
std::string FormatText(const AudioEditor& sound);
