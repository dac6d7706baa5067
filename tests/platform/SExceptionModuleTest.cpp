// A real write fault inside a loaded module, raised through a guarded call, reaches the catch site as an
// SException whose message names the module, the access and the address.
#include "engine/SException.h"
#include "tests/platform/FaultModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// Raises faults and ordinary exceptions through GuardedCall and ReleaseGuarded and checks what the
// caller is left with. One helper provokes the write fault and compares the whole message, with
// the faulting address written by Hex16; the main thread and a worker both run it. The other tests
// cover the guard that swallows what is raised and the way results and ordinary exceptions pass
// through GuardedCall.
std::string Hex16(uintptr_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

void ExpectWriteFaultMessage()
{
    bool caught = false;
    try {
        GuardedCall([] { SxFaultWrite(); });
    } catch (SException& e) {
        caught = true;
        EXPECT_EQ(e.code, 0xC0000005u);
        EXPECT_EQ(e.access, 1);
        EXPECT_EQ(e.dataAddress, 0x10u);
        EXPECT_EQ(e.message, nullptr) << "the thrown copy carries no text";
        // The exact faulting instruction depends on how the module was built and loaded, so its
        // address is only bounded to the 64 bytes from the function's entry.
        const auto entry = reinterpret_cast<uintptr_t>(&SxFaultWrite);
        EXPECT_GE(e.address, entry);
        EXPECT_LT(e.address, entry + 64);
        const std::string expected = "异常：内存访问冲突。\n[地址：" + Hex16(e.address) +
                                     "，模块：libsx_fault_module.so，写 / 0x0000000000000010]";
        const char* text = StructuredExceptionText(e);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(e.message.get(), text) << "the exception owns its text";
    }
    EXPECT_TRUE(caught);
}

TEST(SExceptionModule, WriteFaultMessageOnMainThread)
{
    ExpectWriteFaultMessage();
}

TEST(SExceptionModule, WriteFaultMessageOnWorkerThread)
{
    std::thread worker(ExpectWriteFaultMessage);
    worker.join();
}

TEST(SExceptionModule, ReleaseGuardSwallowsFaultsAndExceptions)
{
    int after = 0;
    ReleaseGuarded([] { SxFaultWrite(); });
    // Reached only when the guard let nothing out, so a final count of 2 means both calls came
    // back.
    ++after;
    ReleaseGuarded([] { throw Serr::Exception(Serr::StatusCorrupt); });
    ++after;
    EXPECT_EQ(after, 2);
}

TEST(SExceptionModule, PropagatingGuardPassesOrdinaryExceptionsAndResults)
{
    EXPECT_EQ(GuardedCall([] { return SxFaultDivide(10, 5); }), 2);
    EXPECT_THROW(GuardedCall([] { throw Serr::Exception(Serr::StatusCancelled); }), Serr::Exception);
    try {
        GuardedCall([] { return SxFaultDivide(10, 0); });
        FAIL() << "no exception";
    } catch (SException& e) {
        EXPECT_EQ(e.code, 0xC0000094u);
        const std::string text = StructuredExceptionText(e);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ(text.rfind("异常：整数被零除。\n[地址：0x", 0), 0u) << text;
        EXPECT_NE(text.find("，模块：libsx_fault_module.so]"), std::string::npos) << text;
    }
}

} // namespace
