/*
 * Runs the tests without a QApplication; an unmatched --file exits with 1 before
 * PrepareEnvironment.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!SxTest::SelectFile(&argc, argv))
        return 1;
    SxTest::PrepareEnvironment();
    return SxTest::ExitStatus(RUN_ALL_TESTS());
}
