// Real faults inside guarded calls: the thread survives and the fault comes back as a Windows-shaped record.
#include "platform/system/Guard.h"
#include "tests/platform/FaultModule.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

template <class F> bool Guarded(F&& f, SxSys::FaultRecord& record)
{
    return SxSys::RunGuarded([](void* p) { (*static_cast<F*>(p))(); }, &f, record);
}

std::string ModuleOf(uintptr_t address)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    const std::string path = info.dli_fname;
    return path.substr(path.rfind('/') + 1);
}

// The write fault of the module, checked field by field.
void ExpectModuleWriteFault()
{
    SxSys::FaultRecord record;
    ASSERT_FALSE(Guarded([] { SxFaultWrite(); }, record));
    EXPECT_EQ(record.code, 0xC0000005u);
    EXPECT_EQ(record.signal, SIGSEGV);
    EXPECT_EQ(record.informationCount, 2);
    EXPECT_EQ(record.information[0], 1u) << "a write";
    EXPECT_EQ(record.information[1], 0x10u);
    EXPECT_EQ(ModuleOf(record.address), "libsx_fault_module.so");
    EXPECT_FALSE(SxSys::InGuardedCall());
}

TEST(Guard, WriteFaultInModuleOnMainThreadIsCaughtAndCanRepeat)
{
    ExpectModuleWriteFault();
    // The signal was unblocked again: a second fault is caught the same way.
    ExpectModuleWriteFault();
}

TEST(Guard, WriteFaultOnWorkerThreads)
{
    for (int round = 0; round < 2; ++round) {
        std::thread worker([] { ExpectModuleWriteFault(); });
        worker.join();
    }
}

TEST(Guard, ReadAndExecuteFaultsGiveTheirAccessWords)
{
    SxSys::FaultRecord record;
    ASSERT_FALSE(Guarded([] { SxFaultRead(reinterpret_cast<const int*>(0x20)); }, record));
    EXPECT_EQ(record.code, 0xC0000005u);
    EXPECT_EQ(record.information[0], 0u);
    EXPECT_EQ(record.information[1], 0x20u);

    ASSERT_FALSE(Guarded([] { reinterpret_cast<void (*)()>(0x10)(); }, record));
    EXPECT_EQ(record.code, 0xC0000005u);
    EXPECT_EQ(record.information[0], 8u) << "an instruction fetch";
    EXPECT_EQ(record.address, 0x10u);
}

TEST(Guard, IntegerDivisionByZero)
{
    SxSys::FaultRecord record;
    ASSERT_FALSE(Guarded([] { SxFaultDivide(7, 0); }, record));
    EXPECT_EQ(record.code, 0xC0000094u);
    EXPECT_EQ(record.signal, SIGFPE);
    EXPECT_EQ(ModuleOf(record.address), "libsx_fault_module.so");
}

TEST(Guard, IllegalInstructionAndLostMappedPage)
{
    SxSys::FaultRecord record;
    ASSERT_FALSE(Guarded([] { SxFaultIllegal(); }, record));
    EXPECT_EQ(record.code, 0xC000001Du);
    EXPECT_EQ(record.signal, SIGILL);

    // A mapped file cut short under the mapping: the page has no backing store left.
    const std::string path = SxTest::ScratchPath("mapped.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_EQ(ftruncate(fd, page), 0);
    void* map = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_FALSE(Guarded([&] { SxFaultRead(static_cast<const int*>(map)); }, record));
    EXPECT_EQ(record.code, 0xC0000006u);
    EXPECT_EQ(record.signal, SIGBUS);
    EXPECT_EQ(record.information[1], reinterpret_cast<uintptr_t>(map));
    munmap(map, static_cast<size_t>(page));
    close(fd);
}

TEST(Guard, StackOverflowIsCaughtOnTheAlternateStack)
{
    std::thread worker([] {
        SxSys::FaultRecord record;
        ASSERT_FALSE(Guarded([] { SxFaultRecurse(0); }, record));
        EXPECT_EQ(record.code, 0xC00000FDu);
        // The thread goes on with ordinary work afterwards.
        ExpectModuleWriteFault();
    });
    worker.join();
}

// A thread's first guarded call gives it an alternate stack for the fault handler, which touches none of its memory
// until a fault runs on it: most threads never fault, and each page a program touches costs it at its start and its
// end.
TEST(Guard, TheAlternateStackTakesNoMemoryUntilAFaultRunsOnIt)
{
    std::thread worker([] {
        stack_t stack{};
        SxSys::FaultRecord record;
        ASSERT_TRUE(Guarded([&] { sigaltstack(nullptr, &stack); }, record));
        ASSERT_FALSE(stack.ss_flags & SS_DISABLE);
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (reinterpret_cast<uintptr_t>(stack.ss_sp) + page - 1) / page * page;
        const uintptr_t end = (reinterpret_cast<uintptr_t>(stack.ss_sp) + stack.ss_size) / page * page;
        ASSERT_GT(end, first);
        std::vector<unsigned char> resident((end - first) / page);
        ASSERT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
        EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }), 0);
        // A fault is handled on it as before.
        ExpectModuleWriteFault();
    });
    worker.join();
}

TEST(Guard, CallsWithoutFaultsAndExceptionsPassThrough)
{
    SxSys::FaultRecord record;
    int value = 0;
    EXPECT_TRUE(Guarded([&] { value = SxFaultDivide(9, 3); }, record));
    EXPECT_EQ(value, 3);

    EXPECT_THROW(Guarded([] { throw std::runtime_error("plain"); }, record), std::runtime_error);
    EXPECT_FALSE(SxSys::InGuardedCall());
}

TEST(Guard, InnermostGuardCatchesAndOuterStaysArmed)
{
    SxSys::FaultRecord outer;
    SxSys::FaultRecord inner;
    bool innerCaught = false;
    bool insideAfterInner = false;
    EXPECT_FALSE(Guarded(
        [&] {
            innerCaught = !Guarded([] { SxFaultWrite(); }, inner);
            insideAfterInner = SxSys::InGuardedCall();
            SxFaultDivide(1, 0);
        },
        outer));
    EXPECT_TRUE(innerCaught);
    EXPECT_TRUE(insideAfterInner);
    EXPECT_EQ(inner.code, 0xC0000005u);
    EXPECT_EQ(outer.code, 0xC0000094u);
    EXPECT_FALSE(SxSys::InGuardedCall());
}

// Dies by the fault's own signal once the handlers are installed, as a program without guards would.
void FaultUnguarded(bool divide)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    SxSys::FaultRecord record;
    Guarded([] {}, record);
    if (divide) {
        SxFaultDivide(1, 0);
    } else {
        SxFaultWrite();
    }
}

TEST(GuardDeathTest, FaultOutsideAGuardedCallEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // a re-run child would leave its own scratch folder behind
    EXPECT_EXIT(FaultUnguarded(false), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(FaultUnguarded(true), testing::KilledBySignal(SIGFPE), "");
}

} // namespace
