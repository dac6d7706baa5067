#include "tests/support/TestSupport.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Test discovery runs the program without the test environment, so default the platform here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    if (!SxTest::SelectFile(&argc, argv))
        return 1;
    SxTest::PrepareEnvironment();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
