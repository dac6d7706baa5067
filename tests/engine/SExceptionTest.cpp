// Exception texts and value semantics of SException; a division fault in this program's own code.
#include "engine/SException.h"

#include <cerrno>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SException, CodeTableTextsAndUnknownCodes)
{
    // The last two rows cover the fallback: a code without an entry and code 0 both give the text
    // for an unknown exception.
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0xC0000005u, "内存访问冲突。"}, {0x80000002u, "数据类型没有对齐。"},
        {0xC000008Eu, "浮点除数为零。"}, {0xC0000094u, "整数被零除。"},
        {0xC0000006u, "页面错误。"},     {0xC000001Du, "非法声明。"},
        {0xC00000FDu, "堆栈溢出。"},     {0xC0000008u, "无效句柄。"},
        {0x12345678u, "未知异常。"},     {0u, "未知异常。"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ExceptionCodeText(c.code), c.text) << std::hex << c.code;
    }

    // The code set here has no entry either, so the full message uses the fallback text too.
    // Without an access part the bracket closes right after the address, which is padded to
    // sixteen hex digits.
    SException unknown;
    unknown.code = 0xE06D7363u;
    unknown.address = 0; // no module holds address 0: the module part is left out
    EXPECT_STREQ(StructuredExceptionText(unknown), "异常：未知异常。\n[地址：0x0000000000000000]");
}

TEST(SException, AccessViolationWithoutModuleShowsAccessWordAndDataAddress)
{
    // Word 5 has no wording of its own and is shown like 0, as a read.
    const struct {
        uintptr_t word;
        const char* access;
    } cases[] = {{0, "读"}, {1, "写"}, {8, "执行"}, {5, "读"}};
    for (const auto& c : cases) {
        SxSys::FaultRecord record;
        record.code = 0xC0000005u;
        record.address = 0x10;
        // Two information words are supplied: the first selects the access wording, the second is
        // the data address printed after the slash.
        record.informationCount = 2;
        record.information[0] = c.word;
        record.information[1] = 0xABCDEF;
        SException e;
        EXPECT_EQ(FillStructuredException(&record, e), 1);
        EXPECT_EQ(StructuredExceptionText(e), std::string("异常：内存访问冲突。\n[地址：0x0000000000000010，") +
                                                  c.access + " / 0x0000000000ABCDEF]");
    }
    // A null record returns 0 and leaves the exception's earlier contents alone, here code 7.
    SException untouched;
    untouched.code = 7;
    EXPECT_EQ(FillStructuredException(nullptr, untouched), 0);
    EXPECT_EQ(untouched.code, 7u);
}

TEST(SException, CopiesNeverCarryTheMessage)
{
    SException original;
    original.code = 0xC0000005u;
    original.address = 0x1234;
    original.access = 2;
    original.dataAddress = 0x10;
    // The returned pointer is the buffer held by the exception's own message, so it lives no
    // longer than that message does.
    const char* text = StructuredExceptionText(original);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(original.message.get(), text);
    EXPECT_EQ(StructuredExceptionText(original), text) << "asking again keeps the text handed out";

    const SException copy(original);
    EXPECT_EQ(copy.message, nullptr);
    EXPECT_EQ(copy.code, original.code);
    EXPECT_EQ(copy.address, original.address);
    EXPECT_EQ(copy.access, original.access);
    EXPECT_EQ(copy.dataAddress, original.dataAddress);

    SException assigned;
    // Giving the target a text first makes the null check below meaningful: assignment has to drop
    // the old text, which described the old fault, and not merely skip copying the new one.
    StructuredExceptionText(assigned);
    assigned = original;
    EXPECT_EQ(assigned.message, nullptr);
    EXPECT_EQ(assigned.address, 0x1234u);
    EXPECT_NE(original.message, nullptr) << "the source keeps its own text";
}

int Divide(int a, int b)
{
    // Both operands unknown to the compiler, so it has to emit a real division.
    volatile int dividend = a;
    volatile int divisor = b;
    // With a divisor of 0 the processor faults here, so no value is returned; the test relies on
    // GuardedCall to turn that fault into an SException.
    volatile int quotient = dividend / divisor;
    return quotient;
}

TEST(SException, IntegerDivisionByZeroInThisProgramNamesIt)
{
    try {
        GuardedCall([] { return Divide(1, 0); });
        // Reached only if the call returns normally, which would mean that the fault was lost.
        FAIL() << "no exception";
    } catch (const Serr::Exception&) {
        FAIL() << "a fault is not a status";
    } catch (SException& e) {
        EXPECT_EQ(e.code, 0xC0000094u);
        const std::string text = StructuredExceptionText(e);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The address digits are left out because they vary with where the program is
        // loaded.
        EXPECT_EQ(text.rfind("异常：整数被零除。\n[地址：0x", 0), 0u) << text;
        // The division lies in this test program, whatever its file is called.
        const std::string module = std::string("，模块：") + program_invocation_short_name + "]";
        EXPECT_NE(text.find(module), std::string::npos) << text;
        // The spaced slash stands between access word and data address, so its absence shows that
        // the access part was omitted.
        EXPECT_EQ(text.find(" / "), std::string::npos) << "no access part for a division fault";
    }
}

} // namespace
