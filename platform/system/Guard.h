// Guarded calls: a processor fault (bad memory access, division by zero, illegal instruction) raised inside a
// guarded call is caught on the faulting thread and handed back as a record shaped like a Windows exception
// record, so the engine can turn it into an ordinary exception. Outside a guarded call a fault ends the program
// as it would without us.
#pragma once

#include <cstdint>

namespace SxSys {

// Windows exception codes that the signal translation produces.
enum : uint32_t {
    kCodeAccessViolation = 0xC0000005u,
    kCodeInPageError = 0xC0000006u,
    kCodeDataMisaligned = 0x80000002u,
    kCodeArrayBounds = 0xC000008Cu,
    kCodeFloatDenormal = 0xC000008Du,
    kCodeFloatDivideByZero = 0xC000008Eu,
    kCodeFloatInexact = 0xC000008Fu,
    kCodeFloatInvalid = 0xC0000090u,
    kCodeFloatOverflow = 0xC0000091u,
    kCodeFloatUnderflow = 0xC0000093u,
    kCodeIntDivideByZero = 0xC0000094u,
    kCodeIntOverflow = 0xC0000095u,
    kCodePrivileged = 0xC0000096u,
    kCodeIllegalInstruction = 0xC000001Du,
};

// What a caught fault looked like. For an access violation information[0] is 0 for a read, 1 for a write and
// 8 for an instruction fetch, information[1] the address that was accessed (as in a Windows record).
struct FaultRecord {
    uint32_t code = 0;
    uintptr_t address = 0; // code address of the faulting instruction
    int informationCount = 0;
    uintptr_t information[2] = {0, 0};
    int signal = 0; // the POSIX signal that carried the fault
};

// Runs fn(context) on the calling thread. Returns true when fn returned normally; false when a fault inside it was
// caught, with `fault` filled. C++ exceptions thrown by fn pass through unchanged. Frames between this call and the
// fault are abandoned without running their destructors, as a structured exception handler would leave them.
// Calls nest; the innermost guard catches.
bool RunGuarded(void (*fn)(void*), void* context, FaultRecord& fault);

// True while the calling thread is inside a guarded call.
bool InGuardedCall() noexcept;

} // namespace SxSys
