/*
 * Counts the processors the process may use, and powers the computer off through logind with
 * sd-bus functions found by dlopen and dlsym. A ShutdownFunctions table carries the library handle
 * and the function pointers from loading, through a short-lived bus connection, to freeing. The
 * order matters: load the table, open and close the Bus, then free the table, because closing the
 * bus still calls into the library. ShutDownSystem and CanShutDownSystem each run that whole
 * sequence on a table of their own.
 */
#include "platform/system/SystemHelpers.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr unsigned long long kCallTimeout = 10ull * 1000 * 1000; // do not leave a dialog hanging on a stuck bus

// Stores the dlsym result even when it is null, so a missing optional function stays recognisable
// by its null pointer.
template <class Fn> bool Find(void* library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

// An open system bus connection, closed on leaving.
class Bus {
public:
    explicit Bus(ShutdownFunctions& table) : table_(table)
    {
        // A failed open leaves the pointer null, which callers test through get() and which makes
        // the destructor skip the close.
        if (table_.openSystem(&bus_) < 0) {
            bus_ = nullptr;
        }
        if (bus_ != nullptr && table_.setCallTimeout != nullptr) {
            table_.setCallTimeout(bus_, kCallTimeout);
        }
    }
    ~Bus()
    {
        if (bus_ != nullptr) {
            table_.closeBus(bus_);
        }
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    SdBus* get() const { return bus_; }

private:
    // Held by reference: the table must stay loaded until the destructor has called closeBus.
    ShutdownFunctions& table_;
    SdBus* bus_ = nullptr;
};

// Whether logind answers CanPowerOff with "yes" (other answers: "no", "challenge", "na"). "challenge" would
// need an authorisation prompt, which the unattended power-off does not allow.
bool LogindSaysYes(ShutdownFunctions& table)
{
    Bus bus(table);
    if (bus.get() == nullptr) {
        return false;
    }
    // Starts out all null, as sd-bus expects of an error it may fill in; it is freed whether or
    // not the call succeeded.
    SdBusError error;
    SdBusMessage* reply = nullptr;
    bool yes = false;
    if (table.callMethod(bus.get(), kLogin, kLoginPath, kLoginManager, "CanPowerOff", &error, &reply, "") >= 0) {
        const char* answer = nullptr;
        // The string read belongs to the reply, so it is compared before the reply is released
        // below.
        if (table.readMessage(reply, "s", &answer) >= 0 && answer != nullptr) {
            yes = std::strcmp(answer, "yes") == 0;
        }
    }
    if (reply != nullptr) {
        table.unrefMessage(reply);
    }
    table.freeError(&error);
    return yes;
}

} // namespace

int GetProcessorCount()
{
    // Doubles the mask while the kernel reports it too small: with a CPU_SETSIZE of 1024 it tries
    // 1024, 2048 and so on up to 65536 processors.
    for (int size = CPU_SETSIZE; size <= 64 * 1024; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) {
            break;
        }
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int rc = sched_getaffinity(0, bytes, set);
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (count > 0) {
            return count;
        }
        if (rc == 0 || errno != EINVAL) {
            break; // EINVAL alone means the set was too small for the kernel's mask
        }
    }
    // Fallback when no affinity mask could be read: counts the processors online, whether or not
    // this process may run on them, and answers at least 1.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool LoadShutdownFunctions(ShutdownFunctions& table, const char* library)
{
    // Clears without closing a library, so a table that is already loaded must go through
    // FreeShutdownFunctions first.
    table = ShutdownFunctions{};
    void* handle = library != nullptr ? dlopen(library, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (handle == nullptr) {
        return false;
    }
    table.library = handle;
    const bool complete =
        Find(handle, "sd_bus_open_system", table.openSystem) && Find(handle, "sd_bus_call_method", table.callMethod) &&
        Find(handle, "sd_bus_message_read", table.readMessage) &&
        Find(handle, "sd_bus_message_unref", table.unrefMessage) &&
        Find(handle, "sd_bus_error_free", table.freeError) && Find(handle, "sd_bus_flush_close_unref", table.closeBus);
    if (!complete) {
        FreeShutdownFunctions(table);
        return false;
    }
    // The result is ignored on purpose: without this function Bus leaves the library's own timeout
    // in place.
    Find(handle, "sd_bus_set_method_call_timeout", table.setCallTimeout);
    return true;
}

void FreeShutdownFunctions(ShutdownFunctions& table)
{
    if (table.library != nullptr) {
        dlclose(table.library);
    }
    // Clearing the handle and pointers makes a second call harmless and lets PowerOffWithPrivilege
    // refuse the table.
    table = ShutdownFunctions{};
}

bool PowerOffWithPrivilege(ShutdownFunctions& table, int, bool)
{
    if (table.library == nullptr) {
        return false;
    }
    Bus bus(table);
    if (bus.get() == nullptr) {
        return false;
    }
    SdBusError error;
    SdBusMessage* reply = nullptr;
    // Not interactive: after a timed recording nobody may be there to answer an authorisation prompt.
    const int rc = table.callMethod(bus.get(), kLogin, kLoginPath, kLoginManager, "PowerOff", &error, &reply, "b", 0);
    if (reply != nullptr) {
        table.unrefMessage(reply);
    }
    table.freeError(&error);
    return rc >= 0;
}

bool ShutDownSystem(int reserved, bool force)
{
    ShutdownFunctions table;
    if (!LoadShutdownFunctions(table)) {
        return false;
    }
    const bool done = PowerOffWithPrivilege(table, reserved, force);
    FreeShutdownFunctions(table);
    return done;
}

bool CanShutDownSystem()
{
    // Threads that arrive before the first "yes" may each ask logind, every one with its own
    // table; they can only store the same true.
    static std::atomic<bool> known{false};
    if (known.load(std::memory_order_acquire)) {
        return true;
    }
    ShutdownFunctions table;
    if (!LoadShutdownFunctions(table)) {
        return false;
    }
    const bool yes = LogindSaysYes(table);
    FreeShutdownFunctions(table);
    if (yes) {
        known.store(true, std::memory_order_release);
    }
    return yes;
}
