/*
 * Raises faults on demand, with volatile accesses and noinline functions keeping the optimizer
 * from dropping the faulting operation.
 */
#include "tests/platform/FaultModule.h"

extern "C" {

__attribute__((visibility("default"), noinline)) void SxFaultWrite()
{
    *reinterpret_cast<volatile int*>(0x10) = 1;
}

__attribute__((visibility("default"), noinline)) int SxFaultRead(const int* address)
{
    return *static_cast<const volatile int*>(address);
}

__attribute__((visibility("default"), noinline)) int SxFaultDivide(int a, int b)
{
    // Volatile copies keep the division from being folded away.
    volatile int dividend = a;
    volatile int divisor = b;
    return dividend / divisor;
}

__attribute__((visibility("default"), noinline)) void SxFaultIllegal()
{
    __builtin_trap();
}

// Called through a volatile pointer so the compiler cannot see the endless recursion and fold it away.
int (*volatile gRecurse)(int) = SxFaultRecurse;

__attribute__((visibility("default"), noinline)) int SxFaultRecurse(int depth)
{
    // Takes at least 4 KB per call, so 8 MB of stack lasts under 2048 calls.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    const int deeper = gRecurse(depth + 1);
    // Reading the frame after the call rules out a tail call, which would reuse the stack.
    return deeper + frame[0];
}
}
