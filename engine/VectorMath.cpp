#include "engine/VectorMath.h"

namespace VectorMath {

namespace {

// Versions of one function, each for a target, are chosen by the same resolver rules as the clones, so the
// name a version returns is the build the clones run. Callers must see every version to be dispatched, hence
// the plain function below.
#if defined(SX_VECTOR_CLONING)
#if !defined(SX_VECTOR_ONLY_V3)
__attribute__((target("arch=x86-64-v4"))) const char* ChosenBuild()
{
    return "x86-64-v4";
}
#endif
__attribute__((target("arch=x86-64-v3"))) const char* ChosenBuild()
{
    return "x86-64-v3";
}
__attribute__((target("default"))) const char* ChosenBuild()
{
    return "default";
}
#else
const char* ChosenBuild()
{
    return "default";
}
#endif

} // namespace

const char* CloneName()
{
    return ChosenBuild();
}

} // namespace VectorMath
