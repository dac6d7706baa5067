#include "engine/VectorMath.h"

#include <atomic>
#include <cstdlib>

namespace VectorMath {

namespace {

// Versions of one function, each for a target, are chosen by the same resolver rules as the clones, so the
// build a version answers is the build the clones run. Callers must see every version to be dispatched, hence
// the plain function below.
#if defined(SX_VECTOR_CLONING)
#if !defined(SX_VECTOR_ONLY_V3)
__attribute__((target("arch=x86-64-v4"))) Build ResolvedBuild()
{
    return Build::X86_64_V4;
}
#endif
__attribute__((target("arch=x86-64-v3"))) Build ResolvedBuild()
{
    return Build::X86_64_V3;
}
__attribute__((target("default"))) Build ResolvedBuild()
{
    return Build::Baseline;
}
#else
Build ResolvedBuild()
{
    return Build::Baseline;
}
#endif

// The build a BuildPin holds, or -1 for none.
std::atomic<int> pinned{-1};

} // namespace

const char* BuildName(Build build)
{
    switch (build) {
    case Build::X86_64_V4:
        return "x86-64-v4";
    case Build::X86_64_V3:
        return "x86-64-v3";
    default:
        return "default";
    }
}

Build ChosenBuild()
{
    return ResolvedBuild();
}

const char* CloneName()
{
    return BuildName(ChosenBuild());
}

std::vector<Build> RunnableBuilds()
{
    std::vector<Build> builds;
#if defined(SX_VECTOR_CLONING)
#if !defined(SX_VECTOR_ONLY_V3)
    if (__builtin_cpu_supports("x86-64-v4"))
        builds.push_back(Build::X86_64_V4);
#endif
    if (__builtin_cpu_supports("x86-64-v3"))
        builds.push_back(Build::X86_64_V3);
#endif
    builds.push_back(Build::Baseline);
    return builds;
}

Build RunningBuild()
{
    const int build = pinned.load(std::memory_order_relaxed);
    return build >= 0 ? static_cast<Build>(build) : ChosenBuild();
}

BuildPin::BuildPin(Build build) : before(pinned.load(std::memory_order_relaxed))
{
    // A build the program does not hold, or the processor does not run, would end in the baseline or in an illegal
    // instruction: a test that asks for one is wrong.
    bool runnable = false;
    for (Build b : RunnableBuilds())
        runnable = runnable || b == build;
    if (!runnable)
        std::abort();
    pinned.store(static_cast<int>(build), std::memory_order_relaxed);
}

BuildPin::~BuildPin()
{
    pinned.store(before, std::memory_order_relaxed);
}

} // namespace VectorMath
