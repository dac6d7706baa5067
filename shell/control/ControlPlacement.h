// Where the three layouts of the Window menu put the control window beside the main window, as arithmetic on frame
// rectangles: the screen's own edges count, so a main window on a second monitor (whose left or top edge is not 0)
// stays on it. No widgets here; any thread.
#pragma once

#include <QRect>

struct ControlPlacement {
    QRect Main;    // the main window's frame afterwards
    QRect Control; // the control window's frame afterwards
};

// layout: 0 classic (bottom-right corner of the work area), 1 horizontal (below the main window, or along the bottom
// of the work area while the main window is maximised or minimised), 2 vertical (right of the main window, or along
// the right edge of the screen). The main window shrinks where the control window would not fit beside it: never
// below 100 pixels high, nor below 350 wide (moving left on its screen for that).
ControlPlacement PlaceControl(int layout, bool mainNormal, const QRect& work, const QRect& desktop, QRect main,
                              QRect control);
