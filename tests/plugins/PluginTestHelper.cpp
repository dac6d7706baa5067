// A library that a test plug-in module depends on; it lies beside the module and is found through $ORIGIN.
extern "C" int SxmHelperValue()
{
    return 42;
}
