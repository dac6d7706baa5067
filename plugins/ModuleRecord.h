// Checks the host applies to a module record before it uses it.
#pragma once

namespace Sbase {

// A record is usable when its version, truncated toward zero, is 1 (1.0 up to below 2.0).
bool AcceptsInterfaceVersion(float version) noexcept;

} // namespace Sbase
