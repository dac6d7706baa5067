// Shared libraries that the program loads the first time it needs them instead of when it starts (FFmpeg's, PortAudio,
// ALSA, the network module): a start that never calls them does not pay for loading them and the libraries they
// bring. A set is loaded once, in the order given, under std::call_once; a library of it that cannot be loaded, or
// that lacks one of the functions the program calls in it (an older version), is said once on the standard error
// stream, and the set stays unavailable for the rest of the run, so that the program goes on without what it offers
// instead of ending at the first call of the missing function.
//
// The functions of a set are called through forwarders (Forwarders.h), which name theirs when the program starts, or
// looked up with Function after being named with Need.
//
// Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace SxSys {

class LibrarySet {
public:
    // `names`: file names looked up where the system looks for libraries (or absolute paths), each needing only the
    // ones before it; `without`: what the program does without them, for the line that says one is missing.
    // `loaded` runs once after the whole set has loaded, before Available first answers; it looks up what it calls in
    // the handles (Handle), not through Function or the forwarders, which would wait for the load it is part of.
    LibrarySet(std::vector<std::string> names, std::string without, std::function<void(LibrarySet&)> loaded = {});
    LibrarySet(const LibrarySet&) = delete;
    LibrarySet& operator=(const LibrarySet&) = delete;

    // Loads the set the first time it is asked; false when one of its libraries cannot be loaded.
    bool Available();
    // Whether the set is loaded, without loading it.
    bool Loaded() const { return loaded_.load(std::memory_order_acquire); }
    // Before the first Available: the folder the libraries are loaded from instead of the system's (a test names one
    // without them to see the program without them).
    void UseFolder(const std::string& folder);
    // Before the first Available: a function the program calls in the library at that place of `names`; a library
    // without it counts as one that cannot be loaded.
    void Need(size_t library, const char* name);

    // After Available answered true: the handle of the library at that place of `names`.
    void* Handle(size_t library) const;
    // The function of that name in one of the libraries, loaded first. The program ends when it cannot be had: a
    // forwarder runs only after Available answered true, and what it calls was named with Need.
    void* Function(size_t library, const char* name);

private:
    void Load();
    bool LoadLibraries();
    bool HasNeededFunctions();
    void Unload();

    struct Needed {
        size_t library;
        std::string name;
    };

    std::vector<std::string> names_;
    std::string without_;
    std::function<void(LibrarySet&)> whenLoaded_;
    std::once_flag once_;
    std::string folder_;
    std::mutex needLock_; // Need may be called from the start-up of several libraries
    std::vector<Needed> needed_;
    std::vector<void*> handles_;
    bool available_ = false;
    std::atomic<bool> loaded_{false};
};

} // namespace SxSys
