// Exception-code texts and the message of an SException.
#include "engine/SException.h"

#include "platform/system/AsciiCase.h"

#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

struct CodeText {
    uint32_t code;
    const char* text;
};

// Searched in this order; the first match wins.
constexpr CodeText kCodeTexts[] = {
    {0xC0000005u, "内存访问冲突。"},
    {0x80000002u, "数据类型没有对齐。"},
    {0x80000003u, "调试断点异常。"},
    {0x80000004u, "调试单步异常。"},
    {0xC000008Cu, "内存访问超出预定范围。"},
    {0xC000008Du, "非正常浮点操作。"},
    {0xC000008Eu, "浮点除数为零。"},
    {0xC000008Fu, "浮点运算不精确。"},
    {0xC0000090u, "无效的浮点操作。"},
    {0xC0000091u, "浮点溢出。"},
    {0xC0000092u, "浮点堆栈错误。"},
    {0xC0000093u, "浮点下溢。"},
    {0xC0000094u, "整数被零除。"},
    {0xC0000095u, "整数溢出。"},
    {0xC0000096u, "特权指令。"},
    {0xC0000006u, "页面错误。"},
    {0xC000001Du, "非法声明。"},
    {0xC0000025u, "尝试异常。"},
    {0xC00000FDu, "堆栈溢出。"},
    {0xC0000026u, "无效位。"},
    {0x80000001u, "保护页面。"},
    {0xC0000008u, "无效句柄。"},
};

constexpr const char* kUnknownException = "未知异常。";
// Indexed by the access field of SException: 0 read, 1 write, 2 execute. The order must match the
// values FillStructuredException stores.
constexpr const char* kAccessWords[] = {"读", "写", "执行"};

// "0x" and the value in upper-case hexadecimal, as wide as a pointer.
void AppendAddress(std::string& text, uintptr_t value)
{
    // Two hexadecimal digits per byte, so raw has room for the widest value and the conversion
    // below cannot run out of space.
    char digits[2 * sizeof(uintptr_t)];
    char raw[2 * sizeof(uintptr_t)];
    auto [end, ec] = std::to_chars(raw, raw + sizeof(raw), value, 16);
    (void)ec;
    const size_t length = static_cast<size_t>(end - raw);
    // to_chars writes no leading zeros. With 8-byte pointers the value 0x1F gives length 2 and pad
    // 14, which makes 16 digits in all.
    const size_t pad = sizeof(digits) - length;
    std::memset(digits, '0', pad);
    for (size_t i = 0; i < length; ++i)
        digits[pad + i] = SxSys::ToUpperAscii(raw[i]);
    text += "0x";
    text.append(digits, sizeof(digits));
}

// The file name of the module that holds an address, or empty when none can be found.
std::string ModuleName(uintptr_t address)
{
    Dl_info info{};
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0) {
        return {};
    }
    std::string path = info.dli_fname != nullptr ? info.dli_fname : "";
    if (path.empty()) {
        // The main program is listed without a name.
        char exe[4096];
        // readlink adds no terminating NUL, so the path is taken by the returned length n.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n <= 0) {
            return {};
        }
        path.assign(exe, static_cast<size_t>(n));
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const char* ExceptionCodeText(uint32_t code) noexcept
{
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == code) {
            // The text is a literal, so the pointer stays valid after the exception is gone.
            return entry.text;
        }
    }
    return kUnknownException;
}

int FillStructuredException(const SxSys::FaultRecord* record, SException& target)
{
    if (record == nullptr) {
        return 0;
    }
    target.code = record->code;
    target.address = record->address;
    if (record->code == SxSys::kCodeAccessViolation) {
        // The first information word is 0 for a read, 1 for a write and 8 for an execute. It is
        // folded to 0, 1 and 2 to serve as an index into kAccessWords; a missing or different word
        // counts as a read.
        const uintptr_t word = record->informationCount > 0 ? record->information[0] : 0;
        target.access = word == 1 ? 1 : word == 8 ? 2 : 0;
        target.dataAddress = record->informationCount > 1 ? record->information[1] : 0;
    }
    return 1;
}

// The pieces are collected in a local string and reach the exception only when complete, so a
// failed allocation leaves message null and a later call tries again.
const char* StructuredExceptionText(SException& exception)
{
    if (exception.message) {
        return exception.message.get(); // a text handed out earlier stays valid
    }
    std::string text;
    try {
        text = "异常：";
        text += ExceptionCodeText(exception.code);
        text += "\n[地址：";
        AppendAddress(text, exception.address);
        const std::string module = ModuleName(exception.address);
        if (!module.empty()) {
            text += "，模块：";
            text += module;
        }
        if (exception.code == SxSys::kCodeAccessViolation) {
            // access is a public field that can hold any int, so a value outside 0 to 2 is shown
            // as a read instead of indexing past kAccessWords.
            const int access = exception.access >= 0 && exception.access <= 2 ? exception.access : 0;
            text += "，";
            text += kAccessWords[access];
            text += " / ";
            AppendAddress(text, exception.dataAddress);
        }
        text += "]";
        // One byte more than the text, for the terminating NUL that the copy below takes along.
        auto message = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(message.get(), text.c_str(), text.size() + 1);
        exception.message = std::move(message);
    } catch (...) {
        // Out of memory while building the text: the catch site still gets a text.
        return ExceptionCodeText(exception.code);
    }
    return exception.message.get();
}
