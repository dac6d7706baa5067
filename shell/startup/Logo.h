// The program's logo: a sound wave dying away in four half-waves, drawn as four filled polygons on a grid of
// 48 x 16 logo units. The splash paints it, the about box and the windows take their icon from it.
#pragma once

#include "platform/ui/Types.h"

#include <QIcon>
#include <QImage>
#include <vector>

constexpr int kLogoUnitsWide = 48;
constexpr int kLogoUnitsHigh = 16;

// The four polygons, points in logo units.
const std::vector<std::vector<TPoint>>& LogoPolygons();

// The polygons scaled by unit and moved by (x, y).
std::vector<std::vector<TPoint>> LogoPolygonsAt(int unit, int x, int y);

// The program's icon: the logo in gold on a dark blue rounded square, size pixels square.
QImage ProgramIconImage(int size);
QIcon ProgramIcon();
