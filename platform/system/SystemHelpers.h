// Processor count and powering the computer off. The power-off goes to logind over the system D-Bus through
// libsystemd's sd-bus, loaded at run time: without it (or without logind) the answer is a clean false.
#pragma once

// Processors this process may run on.
int GetProcessorCount();

struct SdBus;
struct SdBusMessage;
struct SdBusError {
    const char* name = nullptr;
    const char* message = nullptr;
    int needFree = 0;
};

// The sd-bus functions the power-off needs, looked up in a library loaded at run time.
struct ShutdownFunctions {
    void* library = nullptr;
    int (*openSystem)(SdBus** bus) = nullptr;
    int (*callMethod)(SdBus* bus, const char* destination, const char* path, const char* interface, const char* member,
                      SdBusError* error, SdBusMessage** reply, const char* types, ...) = nullptr;
    int (*readMessage)(SdBusMessage* message, const char* types, ...) = nullptr;
    SdBusMessage* (*unrefMessage)(SdBusMessage* message) = nullptr;
    void (*freeError)(SdBusError* error) = nullptr;
    SdBus* (*closeBus)(SdBus* bus) = nullptr;
    int (*setCallTimeout)(SdBus* bus, unsigned long long microseconds) = nullptr; // optional
};

constexpr const char* kShutdownLibrary = "libsystemd.so.0";

// Loads the library and looks up every function; when any is missing the library is freed and the answer is false.
bool LoadShutdownFunctions(ShutdownFunctions& table, const char* library = kShutdownLibrary);
// Frees the library of a loaded table and clears it.
void FreeShutdownFunctions(ShutdownFunctions& table);

// Asks logind to power off now, without an interactive authorisation prompt; true when logind accepted. logind
// has no "force" of its own (it does not wait for applications), so `force` changes nothing; `reserved` neither.
bool PowerOffWithPrivilege(ShutdownFunctions& table, int reserved, bool force);

// Loads the functions, asks for the power-off and frees them again.
bool ShutDownSystem(int reserved, bool force);

// Whether a power-off can be asked for: sd-bus loads and logind answers "yes" to CanPowerOff. A true answer is
// remembered for the rest of the run; a false one is asked again next time.
bool CanShutDownSystem();
