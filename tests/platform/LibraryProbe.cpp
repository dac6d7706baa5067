// A small shared library with two functions, for the tests of libraries loaded at their first use: a set that asks
// for a third finds it missing.
extern "C" __attribute__((visibility("default"))) int SxProbeOne()
{
    return 1;
}

extern "C" __attribute__((visibility("default"))) int SxProbeTwo()
{
    return 2;
}
