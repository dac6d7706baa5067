// Processor faults (bad memory access, division by zero, ...) raised inside plug-in code or a worker become an
// ordinary C++ exception of type SException, with a readable message built on demand.
#pragma once

#include "engine/Serr.h"
#include "platform/system/Guard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class SException {
public:
    uint32_t code = 0;               // Windows exception code, e.g. 0xC0000005
    uintptr_t address = 0;           // code address of the fault
    int access = 0;                  // access violations: 0 read, 1 write, 2 execute
    uintptr_t dataAddress = 0;       // access violations: the address that was accessed
    std::unique_ptr<char[]> message; // built by StructuredExceptionText; null until then

    SException() = default;
    // A thrown copy never carries the text: the catch site builds it again.
    SException(const SException& other) noexcept
        : code(other.code), address(other.address), access(other.access), dataAddress(other.dataAddress)
    {
    }
    SException& operator=(const SException& other) noexcept
    {
        code = other.code;
        address = other.address;
        access = other.access;
        dataAddress = other.dataAddress;
        message.reset();
        return *this;
    }
    virtual ~SException() = default;
};

// The filter of a guarded call: 0 without a record (keep searching), else fills `target` from it and answers 1.
int FillStructuredException(const SxSys::FaultRecord* record, SException& target);

// Builds the message, stores it in the exception and returns it; the exception owns the text. Once built, the same
// text is returned again.
const char* StructuredExceptionText(SException& exception);

// The text of the exception-code table for a code, or the unknown-exception text.
const char* ExceptionCodeText(uint32_t code) noexcept;

// Runs f(); a fault inside it is thrown as SException. C++ exceptions of f pass through. Returns what f returns.
template <class F> auto GuardedCall(F&& f) -> std::invoke_result_t<F&>
{
    using Result = std::invoke_result_t<F&>;
    SException local;
    SxSys::FaultRecord record;
    if constexpr (std::is_void_v<Result>) {
        auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
        if (!SxSys::RunGuarded(thunk, const_cast<void*>(static_cast<const void*>(&f)), record)) {
            FillStructuredException(&record, local);
            throw SException(local);
        }
    } else {
        struct Call {
            std::remove_reference_t<F>* f;
            std::optional<Result> result;
        } call{&f, std::nullopt};
        auto thunk = [](void* p) {
            auto* c = static_cast<Call*>(p);
            c->result.emplace((*c->f)());
        };
        if (!SxSys::RunGuarded(thunk, &call, record)) {
            FillStructuredException(&record, local);
            throw SException(local);
        }
        return std::move(*call.result);
    }
}

// The release guard: runs f() and swallows whatever it raises, fault or exception.
template <class F> void ReleaseGuarded(F&& f) noexcept
{
    try {
        GuardedCall(std::forward<F>(f));
    } catch (...) {
    }
}
