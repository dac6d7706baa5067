/*
 * Opens a set of shared libraries once with dlopen, checks the functions named beforehand, and
 * answers later lookups with dlsym. Available runs Load under a once flag; Load opens the
 * libraries, tests the needed functions, then either closes everything again or runs the callback
 * and publishes success. The folder and the needed functions have to be set before that first
 * call, because Load is the only reader of both. A failed load is final for the object.
 */
#include "platform/system/LibrarySet.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <utility>

namespace SxSys {

LibrarySet::LibrarySet(std::vector<std::string> names, std::string without, std::function<void(LibrarySet&)> loaded)
    : names_(std::move(names)), without_(std::move(without)), whenLoaded_(std::move(loaded))
{
}

bool LibrarySet::LoadLibraries()
{
    for (const std::string& name : names_) {
        // With folder "/opt/x", "liba.so" becomes "/opt/x/liba.so", while "/usr/lib/liba.so" stays
        // as it is.
        const std::string path = folder_.empty() || name.front() == '/' ? name : folder_ + "/" + name;
        // Bound lazily, as the program's own links are: only the functions called are looked up.
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            std::fprintf(stderr, "Sonatrix: %s cannot be loaded (%s); %s.\n", name.c_str(), why ? why : "",
                         without_.c_str());
            // Handles opened before the failure stay in handles_, where Load has Unload close
            // them.
            return false;
        }
        handles_.push_back(handle);
    }
    return true;
}

bool LibrarySet::HasNeededFunctions()
{
    const std::lock_guard<std::mutex> hold(needLock_);
    for (const Needed& function : needed_) {
        // A library index past the end gives a null handle and so counts as missing; the message
        // then shows the function's name in place of a library's.
        if (Handle(function.library) && dlsym(Handle(function.library), function.name.c_str()))
            continue;
        const std::string& name = function.library < names_.size() ? names_[function.library] : function.name;
        std::fprintf(stderr, "Sonatrix: %s cannot be loaded (it has no function %s); %s.\n", name.c_str(),
                     function.name.c_str(), without_.c_str());
        return false;
    }
    return true;
}

void LibrarySet::Unload()
{
    // The last loaded first: each may use the ones before it.
    while (!handles_.empty()) {
        dlclose(handles_.back());
        handles_.pop_back();
    }
}

void LibrarySet::Load()
{
    if (!LoadLibraries() || !HasNeededFunctions()) {
        Unload();
        return;
    }
    if (whenLoaded_)
        whenLoaded_(*this);
    // available_ can be a plain bool because its readers pass through call_once first. Loaded
    // skips that, so the atomic is stored last, with release order.
    available_ = true;
    loaded_.store(true, std::memory_order_release);
}

bool LibrarySet::Available()
{
    std::call_once(once_, [this] { Load(); });
    return available_;
}

void LibrarySet::UseFolder(const std::string& folder)
{
    folder_ = folder;
}

void LibrarySet::Need(size_t library, const char* name)
{
    const std::lock_guard<std::mutex> hold(needLock_);
    needed_.push_back({library, name});
}

void* LibrarySet::Handle(size_t library) const
{
    return library < handles_.size() ? handles_[library] : nullptr;
}

void* LibrarySet::Function(size_t library, const char* name)
{
    void* function = Available() ? dlsym(Handle(library), name) : nullptr;
    if (!function) {
        std::fprintf(stderr, "Sonatrix: %s cannot be had.\n", name);
        std::abort();
    }
    return function;
}

} // namespace SxSys
