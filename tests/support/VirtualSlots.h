// Where a virtual operation stands in its class's virtual table, for the tests that pin the binary contracts of
// separately built modules to their slots.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SxTest {

// Under the Itanium ABI a pointer to a virtual member function holds 1 + the byte offset of its entry in the
// virtual table: the entry's index.
template <class F> long Entry(F member)
{
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjust;
    } rep;
    static_assert(sizeof(F) == sizeof(Representation));
    std::memcpy(&rep, &member, sizeof rep);
    EXPECT_EQ(rep.pointer & 1u, 1u) << "not a virtual operation";
    return static_cast<long>((rep.pointer - 1) / sizeof(void*));
}

// The destructor takes two entries (complete and deleting), so the contract's slot n >= 1 is entry n + 1.
inline long Slot(long n)
{
    return n + 1;
}

} // namespace SxTest
