// A set of libraries loaded at its first use: a library that cannot be loaded, or that lacks a function the program
// calls in it, makes the whole set unavailable, which is said once on the standard error stream and ends nothing;
// what is left of it is unloaded. A set whose libraries have every function it needs answers them.
#include "platform/system/LibrarySet.h"
#include "tests/support/ProcessLibraries.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(LibrarySet, ALibraryWithoutAFunctionTheProgramCallsCountsAsMissing)
{
    const std::string probe = SX_LIBRARY_PROBE;
    const std::string fault = SX_FAULT_MODULE;
    const std::string probeFile = probe.substr(probe.rfind('/') + 1);
    struct Case {
        const char* what;
        std::vector<std::string> libraries;
        std::vector<std::pair<size_t, const char*>> needed;
        std::string said; // the line on the standard error stream; empty when the set is there
    } cases[] = {
        {"a function missing",
         {probe},
         {{0, "SxProbeOne"}, {0, "SxProbeThree"}, {0, "SxProbeTwo"}},
         "Sonatrix: " + probe + " cannot be loaded (it has no function SxProbeThree); no probes.\n"},
        {"a function missing in the second library",
         {probe, fault},
         {{0, "SxProbeOne"}, {1, "SxProbeTwo"}},
         "Sonatrix: " + fault + " cannot be loaded (it has no function SxProbeTwo); no probes.\n"},
        {"a library missing",
         {probe, probe + ".none"},
         {{0, "SxProbeOne"}},
         "Sonatrix: " + probe + ".none cannot be loaded"},
        {"every function there", {fault, probe}, {{1, "SxProbeOne"}, {1, "SxProbeTwo"}, {0, "SxFaultDivide"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SxSys::LibrarySet set(c.libraries, "no probes");
        for (const auto& [library, name] : c.needed)
            set.Need(library, name);
        SxTest::CapturedStandardError error;
        const bool there = c.said.empty();
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(set.Available(), there);
        EXPECT_EQ(set.Loaded(), there);
        if (there) {
            EXPECT_EQ(error.Text(), "");
            const auto one = reinterpret_cast<int (*)()>(set.Function(1, "SxProbeOne"));
            const auto two = reinterpret_cast<int (*)()>(set.Function(1, "SxProbeTwo"));
            EXPECT_EQ(one() + 10 * two(), 21);
        } else {
            EXPECT_EQ(error.Count(c.said), 1) << error.Text();
            EXPECT_EQ(error.Count("Sonatrix: "), 1) << error.Text();
            // Nothing of the set stays loaded (the fault module is a part of this test program).
            EXPECT_FALSE(SxTest::Mapped(probeFile));
        }
    }
}

} // namespace
