// For test programs whose windows go onto screens of several device pixel ratios: the offscreen platform gets five
// screens side by side (DensityScreens.json beside this file, the one set of screens of every such test), of ratios
// 1, 1.25, 1.5, 2 and 3, and a window is moved from one to another as a user moves it across monitors. Built with
// SX_DENSITY_SCREENS naming the JSON file, including this chooses the platform for the whole program before main
// makes the application, so the file that includes it is a program of its own (ALONE in sx_test_folder). A test
// that shares its folder's program is given the same file by its test entry instead (QT_QPA_PLATFORM in the
// test's environment) and includes this for the helpers only.
#pragma once

#include "tests/support/PictureDetail.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace SxTest {

#ifdef SX_DENSITY_SCREENS
inline const bool densityScreensChosen = [] {
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" SX_DENSITY_SCREENS, 1);
    return true;
}();
#endif

// The ratios of the screens.
inline constexpr double kDensityRatios[] = {1.0, 1.25, 1.5, 2.0, 3.0};

// The screen of that ratio, or null.
inline QScreen* FindScreenOfRatio(double ratio)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == ratio)
            return screen;
    return nullptr;
}

// The screen of that ratio (a failure when there is none).
inline QScreen* ScreenOfRatio(double ratio)
{
    QScreen* screen = FindScreenOfRatio(ratio);
    if (!screen)
        ADD_FAILURE() << "no screen of ratio " << ratio << ": the platform did not take DensityScreens.json";
    return screen;
}

// Moves a top-level window onto the screen of ratio (40 points in from its corner), shows it if hidden, and waits
// until it is there.
inline bool PutOnScreen(QWidget& window, double ratio)
{
    QScreen* screen = ScreenOfRatio(ratio);
    if (!screen)
        return false;
    window.move(screen->geometry().topLeft() + QPoint(40, 40));
    if (!window.isVisible()) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
    }
    return QTest::qWaitFor([&] { return window.devicePixelRatioF() == ratio; });
}

} // namespace SxTest
