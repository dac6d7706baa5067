// Signal side of guarded calls. A fault signal is delivered on the faulting thread; when that thread is inside a
// guarded call the handler records the fault and jumps back to the guard's sigsetjmp point. Handlers run on a
// per-thread alternate stack so that even a stack overflow can be caught.
#include "platform/system/Guard.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace SxSys {
namespace {

struct GuardFrame {
    sigjmp_buf jump;
    FaultRecord record;
};

// Innermost guard of this thread; null outside guarded calls. Read by the signal handler.
thread_local GuardFrame* tCurrent = nullptr;

// Bounds of this thread's own stack, to tell a stack overflow from any other bad access.
thread_local uintptr_t tStackLow = 0;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
struct sigaction gPrevious[kSignalCount];

constexpr uint32_t kCodeStackOverflow = 0xC00000FDu;

int SignalIndex(int sig)
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == sig) {
            return i;
        }
    }
    return -1;
}

// A fault nobody guards: hand it to whoever had the signal before us, or let the default action end the program.
void PassOn(int sig, siginfo_t* info, void* context)
{
    const int index = SignalIndex(sig);
    if (index >= 0) {
        const struct sigaction& previous = gPrevious[index];
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction != nullptr) {
                previous.sa_sigaction(sig, info, context);
                return;
            }
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(sig);
            return;
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    // The signal is blocked while we run; it ends the program as soon as the handler returns. A hardware fault
    // would repeat on return anyway; a sent signal would otherwise be lost.
    raise(sig);
}

uintptr_t InstructionAddress([[maybe_unused]] siginfo_t* info, void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return reinterpret_cast<uintptr_t>(info->si_addr);
#endif
}

// Windows access word of an access violation: 0 read, 1 write, 8 instruction fetch.
uintptr_t AccessWord(void* context)
{
#if defined(__x86_64__)
    // Page-fault error code pushed by the processor: bit 1 write, bit 4 instruction fetch.
    const auto err = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR];
    if (err & 0x10) {
        return 8;
    }
    return (err & 0x2) ? 1 : 0;
#else
    (void)context;
    return 0;
#endif
}

bool IsStackOverflow(uintptr_t address)
{
    if (tStackLow == 0) {
        return false;
    }
    // The guard area lies just below the lowest usable stack address.
    const uintptr_t slack = 1u << 20;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return address < tStackLow + page && address + slack >= tStackLow;
}

void Translate(int sig, siginfo_t* info, void* context, FaultRecord& record)
{
    record = FaultRecord{};
    record.signal = sig;
    record.address = InstructionAddress(info, context);
    const auto dataAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    switch (sig) {
    case SIGSEGV:
        if (IsStackOverflow(dataAddress)) {
            record.code = kCodeStackOverflow;
            break;
        }
        record.code = kCodeAccessViolation;
        record.informationCount = 2;
        record.information[0] = AccessWord(context);
        record.information[1] = dataAddress;
        break;
    case SIGBUS:
        // A bus error is a misaligned access or, far more often, a mapped page whose backing store is gone
        // (a file truncated under a mapping): the latter is what Windows calls an in-page error.
        record.code = info->si_code == BUS_ADRALN ? kCodeDataMisaligned : kCodeInPageError;
        record.informationCount = 2;
        record.information[0] = 0;
        record.information[1] = dataAddress;
        break;
    case SIGILL:
        record.code =
            (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? kCodePrivileged : kCodeIllegalInstruction;
        break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV:
            record.code = kCodeIntDivideByZero;
            break;
        case FPE_INTOVF:
            record.code = kCodeIntOverflow;
            break;
        case FPE_FLTDIV:
            record.code = kCodeFloatDivideByZero;
            break;
        case FPE_FLTOVF:
            record.code = kCodeFloatOverflow;
            break;
        case FPE_FLTUND:
            record.code = kCodeFloatUnderflow;
            break;
        case FPE_FLTRES:
            record.code = kCodeFloatInexact;
            break;
        case FPE_FLTSUB:
            record.code = kCodeArrayBounds;
            break;
        default:
            record.code = kCodeFloatInvalid;
            break;
        }
        break;
    default:
        break;
    }
}

void OnFault(int sig, siginfo_t* info, void* context)
{
    GuardFrame* const frame = tCurrent;
    // Only faults of this thread's own code are ours to catch; a signal sent by kill() is not a fault.
    if (frame == nullptr || info == nullptr || info->si_code <= 0) {
        PassOn(sig, info, context);
        return;
    }
    Translate(sig, info, context, frame->record);
    siglongjmp(frame->jump, 1);
}

void InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) {
            sigaction(kSignals[i], &action, &gPrevious[i]);
        }
    });
}

// The alternate signal stack of one thread, set up the first time the thread enters a guarded call and taken down
// when the thread ends. Its memory is mapped, not allocated and cleared: no page of it is touched before a fault
// handler runs on it, which most threads never need, and a program pays for every page it touches, at its start and
// again at its end.
class AltStack {
public:
    AltStack()
    {
        RememberStackBounds();
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
            return; // the thread already has one; keep it
        }
        const size_t size = std::max<size_t>(64 * 1024, 4 * static_cast<size_t>(SIGSTKSZ));
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, size);
            return;
        }
        memory_ = memory;
        size_ = size;
    }
    ~AltStack()
    {
        if (memory_ == nullptr) {
            return;
        }
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory_, size_);
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;

private:
    static void RememberStackBounds()
    {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) {
            return;
        }
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) {
            tStackLow = reinterpret_cast<uintptr_t>(base);
        }
        pthread_attr_destroy(&attr);
    }

    void* memory_ = nullptr;
    size_t size_ = 0;
};

void EnsureAltStack()
{
    thread_local AltStack stack;
    (void)stack;
}

} // namespace

bool InGuardedCall() noexcept
{
    return tCurrent != nullptr;
}

bool RunGuarded(void (*fn)(void*), void* context, FaultRecord& fault)
{
    InstallHandlers();
    EnsureAltStack();
    GuardFrame frame;
    GuardFrame* const outer = tCurrent;
    // Leaves the guard however fn ends: normal return, C++ exception, or a caught fault.
    struct Restore {
        GuardFrame* outer;
        ~Restore() { tCurrent = outer; }
    } restore{outer};
    if (sigsetjmp(frame.jump, 0) == 0) {
        tCurrent = &frame;
        fn(context);
        return true;
    }
    tCurrent = outer;
    // The jump left the handler without the kernel's return path, so the signal is still blocked.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, frame.record.signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    fault = frame.record;
    return false;
}

} // namespace SxSys
