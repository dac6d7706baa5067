// A first transform of a new size while a measurement of plans for later runs is in progress. The transforms run in
// the probe, a process of their own (FFTW's planner and wisdom are the process's). The probe's measuring child of
// 2^16 points stops at a gate before it measures and tells the probe so; the probe then does its first transforms of
// 2^11 points and only after them opens the gate. A first transform that waited for the measurement would never be
// done; one that came after it would find plans measured. Also run under ThreadSanitizer.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the probe at size 2^m with its cache folder in `cacheHome`, in the mode given.
FILE* StartProbe(const std::string& cacheHome, int m, const std::string& mode)
{
    const std::string command = "env XDG_CACHE_HOME='" + cacheHome + "' '" SX_FOURIER_PROBE "' " + std::to_string(m) +
                                " '" + SxTest::ScratchPath("probe.f32") + "' " + mode;
    return popen(command.c_str(), "r");
}

// How many plans a plain run of the probe at size 2^m measured; -1 when it failed.
int MeasuredByARun(const std::string& cacheHome, int m)
{
    FILE* probe = StartProbe(cacheHome, m, "");
    if (!probe)
        return -1;
    int measured = -1, measuredHere = -1;
    const bool read = std::fscanf(probe, "%d %d", &measured, &measuredHere) == 2;
    return pclose(probe) == 0 && read ? measured : -1;
}

TEST(FourierConcurrent, AFirstTransformDoesNotWaitForAMeasurementInProgress)
{
    const std::string cache = SxTest::ScratchPath("cache");
    FILE* probe = StartProbe(cache, 11, "while-measuring");
    ASSERT_NE(probe, nullptr);
    int atGate = -1, measuredByThen = -1, measured = -1, measuredHere = -1;
    const bool read = std::fscanf(probe, "%d %d %d %d", &atGate, &measuredByThen, &measured, &measuredHere) == 4;
    EXPECT_EQ(pclose(probe), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(atGate, 1);
    EXPECT_EQ(measuredByThen, 0);
    EXPECT_EQ(measured, 4); // both directions of both sizes, once the gate opened
    EXPECT_EQ(measuredHere, 0);
    // What was measured behind the gate is kept all the same: the next runs of either size measure nothing.
    EXPECT_EQ(MeasuredByARun(cache, 16), 0);
    EXPECT_EQ(MeasuredByARun(cache, 11), 0);
}

} // namespace
