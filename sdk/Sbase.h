// Plug-in SDK, common root: the object root, the settings page and the settings streams.
//
// BINARY CONTRACT: separately built plug-in modules call these classes through their virtual tables.
// The order of the virtual operations below is their slot order (declaration order under the Itanium
// C++ ABI). Never insert, reorder or remove a virtual operation, and never change a signature.
// This header includes no Qt: page windows are QWidget pointers declared opaquely.
#pragma once

#include <cstdint>
#include <limits>

class QWidget;

// Stages and plug-ins exchange times as the 80-bit extended type.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the 80-bit extended type");

namespace Sbase {

// Input stream of a settings block. No virtual destructor: the host owns every stream it hands out.
class ConfigRead {
public:
    virtual bool ReadString(char* buffer, int max) = 0; // slot 0
    virtual bool Read(void* data, int n) = 0;           // slot 1

protected:
    ~ConfigRead() = default;
};

// Output stream of a settings block. No virtual destructor, as above.
class ConfigWrite {
public:
    virtual bool WriteString(const char* text) = 0;  // slot 0
    virtual bool Write(const void* data, int n) = 0; // slot 1

protected:
    ~ConfigWrite() = default;
};

// Thrown by a plug-in object's typed settings routines when a stream operation answers false.
struct ConfigException {};

// Page flags (GetFlags).
enum : uint32_t {
    PageCanApply = 0x1,     // the host may apply without closing its dialog
    PageSizeable = 0x2,     // the host dialog is sizeable and forwards its client size through SetSize
    PageHasHelp = 0x4,      // the host enables its Help button
    PageIsForm = 0x8000000, // CreateWindow returns the form itself; the host re-parents it
};

// The settings page of a plug-in object, shown inside a host dialog.
class Page {
public:
    virtual ~Page() = default;                             // slot 0
    virtual void Release() { delete this; }                // slot 1
    virtual QWidget* CreateWindow(QWidget* parent) = 0;    // slot 2
    virtual void Show() = 0;                               // slot 3
    virtual void Hide() = 0;                               // slot 4
    virtual const char* GetHelpTopic() { return nullptr; } // slot 5
    virtual void Idle() {}                                 // slot 6
    virtual bool Apply() { return true; }                  // slot 7: false keeps the host dialog open
    virtual void SetSize(int width, int height) {}         // slot 8
    virtual int GetWidth() = 0;                            // slot 9
    virtual int GetHeight() = 0;                           // slot 10
    virtual uint32_t GetFlags() { return 0; }              // slot 11
};

// Ability bit shared by every kind of object: it has settings (a page and a stored block).
constexpr uint32_t AbilityHasSettings = 0x1;

// Root of every object a module creates. The host disposes of objects only through Release, so that
// each module frees with its own allocator.
class PluginObject {
public:
    virtual ~PluginObject() = default;                              // slot 0
    virtual void Release() { delete this; }                         // slot 1
    virtual const char* GetName() = 0;                              // slot 2: display or type name
    virtual uint32_t GetAbilities() { return 0; }                   // slot 3
    virtual Page* CreatePage() { return nullptr; }                  // slot 4
    virtual bool WriteConfig(ConfigWrite* stream) { return false; } // slot 5
    virtual bool ReadConfig(ConfigRead* stream) { return false; }   // slot 6

    // Set by the host right after the module's create function returns the object: the owning module's
    // name. Not owned; valid while the module stays loaded.
    const char* moduleName = nullptr;
};

} // namespace Sbase
