// Every benchmark program's header names the build of the vector routines that ran (x86-64-v4, x86-64-v3 or the
// baseline), as its figures hold for that build alone.
#include "engine/VectorMath.h"

#include <benchmark/benchmark.h>

namespace {

const bool Named = [] {
    benchmark::AddCustomContext("vector routines", VectorMath::CloneName());
    return true;
}();

} // namespace
