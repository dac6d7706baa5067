// What the component tests share: a shown, active top-level window that input goes to through its QWindow, as
// it does from the platform, and pixels of a grabbed picture as colours.
#pragma once

#include "platform/ui/Color.h"

#include <QImage>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

struct WindowHost {
    QWidget window;
    WindowHost(int width, int height)
    {
        window.resize(width, height);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWindow* Handle() { return window.windowHandle(); }
    QPoint At(QWidget* w, int x, int y) { return w->mapTo(&window, QPoint(x, y)); }
};

inline TColor PixelOf(const QImage& image, int x, int y)
{
    return FromQRgb(image.pixel(x, y));
}
