// The status an action throws, for the engine's tests: 0 when it throws nothing.
#pragma once

#include "engine/Serr.h"

#include <functional>

namespace SxTest {

inline int StatusOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Serr::Exception& e) {
        return e.code;
    }
    return 0;
}

} // namespace SxTest
