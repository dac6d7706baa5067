#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    SxTest::PrepareEnvironment();
    return RUN_ALL_TESTS();
}
