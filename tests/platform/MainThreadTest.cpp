// The main thread is the one the program started on, whichever thread asks.
#include "platform/system/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MainThread, OnlyTheThreadTheProgramStartedOnIsMain)
{
    EXPECT_TRUE(SxSys::OnMainThread());
    bool worker = true;
    std::thread([&worker] { worker = SxSys::OnMainThread(); }).join();
    EXPECT_FALSE(worker);
    SxSys::AssertMainThread(); // passes here, in every build
}

} // namespace
