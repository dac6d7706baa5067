// The built-in visual module: the table of the built-in visuals with their names and abilities, the module record
// that the visual manager loads first under the name "Sonatrix*", and its factory. The record lists, in table
// order, the visuals this program constructs; a row whose visual is not part of the program stays in the table
// (its name and flags keep their index) but out of the record.
//
// Constant data: any thread may read the table; visuals are created on the GUI thread.
#pragma once

#include "sdk/Svp.h"

#include <cstdint>

constexpr int BuiltinVisualCount = 15;

// Rows of the built-in table.
enum BuiltinVisualIndex : int {
    VisualBar3D = 0,
    VisualAnalog = 1,
    VisualBarFlat = 2,
    VisualBlank = 3,
    VisualInferno = 4,
    VisualBulge = 5,
    VisualEnvelope = 6,
    VisualSpectrogram = 7,
    VisualSpectrum = 8,
    VisualLogo = 9,
    VisualInfo = 10,
    VisualLevel = 11,
    VisualWaterfall = 12,
    VisualWave = 13,
    VisualXY = 14,
};

// The display name of a row (also the name it is created and stored by); null outside the table.
const char* BuiltinVisualName(int index);
// The ability flags of a row; 0 outside the table.
uint32_t BuiltinVisualFlags(int index);
// Whether the program constructs the visual of a row.
bool BuiltinVisualBuilt(int index);

// The built-in module record: version 1.0, the built rows in table order, the factory, no configure.
const Svp::Interface* BuiltinVisualInterface();

// Compares the name byte for byte with the table's names in order and constructs the first match; null for an
// unknown or empty name and for a row that is not built.
Svp::Visual* CreateBuiltinVisual(const char* name);
