#include "plugins/ModuleRecord.h"

#include "sdk/Sap.h"
#include "sdk/Sfx.h"

#include <cmath>
#include <cstddef>

namespace Sbase {

bool AcceptsInterfaceVersion(float version) noexcept
{
    // NaN and infinities fail the comparison below and are refused with the rest.
    return std::trunc(version) == 1.0f;
}

} // namespace Sbase

// The effect and audio-file records share one layout: version, count, entries, create, configure.
static_assert(offsetof(Sfx::Interface, version) == 0 && offsetof(Sfx::Interface, count) == 4);
static_assert(offsetof(Sfx::Interface, entries) < offsetof(Sfx::Interface, create));
static_assert(offsetof(Sfx::Interface, create) < offsetof(Sfx::Interface, configure));
static_assert(offsetof(Sap::Interface, entries) == offsetof(Sfx::Interface, entries));
static_assert(offsetof(Sap::Interface, create) == offsetof(Sfx::Interface, create));
static_assert(offsetof(Sap::Interface, configure) == offsetof(Sfx::Interface, configure));
