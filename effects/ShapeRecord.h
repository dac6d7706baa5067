// The shape record the curve-driven effects store in their settings blocks (SaveShape, LoadShape).
//
// Shape record (little-endian, no padding, no version word): the point count (int32), then per point x as a
// fraction of the shape's x range (0 at XMin, 1 at XMax) and y (as is, or as a fraction of the y range when the
// effect asks for that), each a double. A reader takes at most 500 points.
//
// The shape-driven effects' base unit declares the same two routines; once both are in one tree this unit goes
// and its users include that base's header instead.
#pragma once

#include "engine/Shape.h"
#include "sdk/Sbase.h"

// Writes the shape record. False when the stream refuses a write (the record is then incomplete).
bool SaveShape(const Shape& shape, Sbase::ConfigWrite* stream, bool normaliseY);

// Reads a shape record into shape's points and count (its ranges stay and place the points): x is kept between
// the previous point's and 1, y within the y range (0..1 when normalised). Of more than 500 stored points the
// first 500 are taken and the rest passed over, so whatever the block holds after the record reads in its place.
// False, and the shape unchanged, when the record has fewer than 2 points, ends early or holds a coordinate that
// is not a finite number.
bool LoadShape(Shape& shape, Sbase::ConfigRead* stream, bool normaliseY);
