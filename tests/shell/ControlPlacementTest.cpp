// The control window's three layouts as arithmetic on frames, on a first monitor and on a second one whose edges
// are not 0: the main window stays on its own screen through each placement.
#include "shell/control/ControlPlacement.h"

#include <gtest/gtest.h>

// Runs a table of window frames through PlaceControl and compares both returned frames with ones
// worked out by hand. Each row gives a layout number, whether the main window is normal or
// maximised, a monitor and the main window's frame. The work area is derived from the monitor
// inside the loop, and the control window starts from the same 200 x 150 frame in every row. No
// window is created, so the rows depend only on their own numbers.
TEST(ControlPlacement, EachLayoutKeepsTheWindowsOnTheirOwnScreen)
{
    // Two 1024 x 768 monitors side by side, and a third below the first; each work area leaves 28 pixels of panel.
    const QRect first(0, 0, 1024, 768);
    // The left edge of 1024 exposes an x worked out from the width alone: 1024 - 200 gives 824, on
    // the first monitor, where 1024 + 1024 - 200 gives the expected 1848.
    const QRect second(1024, 0, 1024, 768);
    // Does the same for the top edge: the work area ends at 768 + 740 = 1508, the control window
    // takes 150, so a main window at 800 keeps 1358 - 800 = 558.
    const QRect below(0, 768, 1024, 768);
    auto work = [](const QRect& screen) { return screen.adjusted(0, 0, 0, -28); };
    const QRect control(0, 0, 200, 150);
    struct Case {
        const char* what;
        int layout;
        bool normal;
        QRect screen;
        QRect main;
        ControlPlacement expected;
    } cases[] = {
        {"classic: the work area's corner",
         0,
         true,
         second,
         QRect(1100, 50, 600, 400),
         {QRect(1100, 50, 600, 400), QRect(1848, 590, 200, 150)}},
        {"horizontal, maximised: along the work area's bottom",
         1,
         false,
         second,
         QRect(1024, 0, 1024, 740),
         {QRect(1024, 0, 1024, 740), QRect(1024, 590, 1024, 150)}},
        {"horizontal: below the main window, which fits",
         1,
         true,
         second,
         QRect(1100, 50, 600, 400),
         {QRect(1100, 50, 600, 400), QRect(1100, 450, 600, 150)}},
        {"horizontal: the main window is shortened to fit",
         1,
         true,
         below,
         QRect(10, 800, 600, 600),
         {QRect(10, 800, 600, 558), QRect(10, 1358, 600, 150)}},
        {"horizontal: never below 100 high",
         1,
         true,
         first,
         QRect(10, 600, 600, 100),
         {QRect(10, 600, 600, 100), QRect(10, 700, 600, 150)}},
        {"vertical, maximised: along the screen's right edge",
         2,
         false,
         second,
         QRect(1024, 0, 1024, 740),
         {QRect(1024, 0, 1024, 740), QRect(1848, 0, 200, 768)}},
        {"vertical: right of the main window, which fits",
         2,
         true,
         second,
         QRect(1100, 50, 600, 400),
         {QRect(1100, 50, 600, 400), QRect(1700, 50, 200, 400)}},
        {"vertical: the main window is narrowed on its own screen",
         2,
         true,
         second,
         QRect(1100, 50, 900, 400),
         {QRect(1100, 50, 748, 400), QRect(1848, 50, 200, 400)}},
        {"vertical: never below 350, moved left on its own screen",
         2,
         true,
         second,
         QRect(1700, 50, 300, 400),
         {QRect(1498, 50, 350, 400), QRect(1848, 50, 200, 400)}},
        {"vertical: never below 350 on the first screen",
         2,
         true,
         first,
         QRect(700, 50, 300, 400),
         {QRect(474, 50, 350, 400), QRect(824, 50, 200, 400)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both areas are needed: the maximised vertical row expects the screen's full height of
        // 768, the maximised horizontal one ends at the work area's 740.
        const ControlPlacement placed = PlaceControl(c.layout, c.normal, work(c.screen), c.screen, c.main, control);
        EXPECT_EQ(placed.Main, c.expected.Main);
        EXPECT_EQ(placed.Control, c.expected.Control);
        EXPECT_TRUE(c.screen.contains(placed.Main.topLeft()));
    }
}
