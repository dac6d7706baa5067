// The program's settings store: typed access to one key below the settings root
// HKEY_CURRENT_USER\Software\Sonatrix\Sonatrix.
//
// Numbers and strings keep their registry types; booleans, hex words, rectangles and points are
// short texts a user can read and edit. Reads return the caller's default when a value is absent;
// a value stored with another type than the accessor's raises Registry::Error.
#pragma once

#include "platform/registry/Registry.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A rectangle of the class library: right and bottom are exclusive.
struct SXRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const SXRect&) const = default;
};

struct SXPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const SXPoint&) const = default;
};

// What the bounds operations need of a form and its desktop; the GUI wraps its windows in it.
class SXRegistryForm {
public:
    enum class State { Normal, Minimized, Maximized };
    virtual ~SXRegistryForm() = default;
    virtual State WindowState() const = 0;
    virtual SXRect BoundsRect() const = 0;
    virtual int MinWidth() const = 0;  // minimum width constraint, 0 when none
    virtual int MinHeight() const = 0; // minimum height constraint, 0 when none
    virtual SXRect DesktopRect() const = 0;
    // Takes the bounds and keeps them in force: the form's placement becomes "as designed".
    virtual void SetDesignedBounds(const SXRect& bounds) = 0;
};

// Reads one value into a field through `read`, which gets the field's current value as its default. A value the
// user mangled by hand (stored with another type) must not keep the program from starting: it reads as absent.
template <typename T, typename Read> void ReadKeeping(T& field, Read read)
{
    try {
        field = read(field);
    } catch (const Registry::Error&) {
    }
}

class SXRegistry {
public:
    static constexpr const char* VendorKey = "Software\\Sonatrix";
    static constexpr const char* RootKey = "Software\\Sonatrix\\Sonatrix";

    // The root itself.
    SXRegistry();
    // The root followed by subkey (the root when subkey is empty).
    explicit SXRegistry(std::string_view subkey);
    // The subkey below root\section (below the root when section is empty); OpenKey stays there.
    SXRegistry(std::string_view section, std::string_view subkey);
    SXRegistry(const SXRegistry&) = delete;
    SXRegistry& operator=(const SXRegistry&) = delete;

    // Opens base path + "\" + subkey (the base path when subkey is empty), creating it.
    bool OpenKey(std::string_view subkey);
    bool IsOpen() const { return key_ != 0; }
    const std::string& CurrentPath() const { return openPath_; } // empty when no key is open
    const std::string& BasePath() const { return basePath_; }

    bool KeyExists(std::string_view relativePath) const;
    bool ValueExists(std::string_view name) const;
    bool DeleteValue(std::string_view name);
    void GetKeyNames(std::vector<std::string>& list) const;
    void GetValueNames(std::vector<std::string>& list) const;
    // Deletes the open key with everything below it; the object is left without a key.
    void DeleteKey();
    // Deletes the open key's contents and stays on the (re-created) empty key.
    void ClearKey();
    int GetDataSize(std::string_view name) const;

    void WriteString(std::string_view name, std::string_view text);
    void WriteInteger(std::string_view name, int value);
    void WriteFloat(std::string_view name, double value);
    void WriteBinary(std::string_view name, const void* buffer, size_t size);
    void WriteBool(std::string_view name, bool value);
    void WriteHex(std::string_view name, int value);
    void WriteRect(std::string_view name, const SXRect& rect);
    void WritePoint(std::string_view name, const SXPoint& point);
    // Writes the bounds only while the form is in its normal state.
    void WriteFormBounds(std::string_view name, const SXRegistryForm& form);

    int ReadInteger(std::string_view name, int defaultValue) const;
    std::string ReadString(std::string_view name, std::string_view defaultValue) const;
    double ReadFloat(std::string_view name, double defaultValue) const;
    // Copies the value into buffer and returns the bytes read; a value larger than the buffer
    // raises Registry::Error. 0 when the value is absent.
    int ReadBinary(std::string_view name, void* buffer, size_t size) const;
    bool ReadBool(std::string_view name, bool defaultValue) const;
    // Reads the text as "%08X" does (a hand-edited "0xFF0000" or "-1" included); the default when nothing parses.
    int ReadHex(std::string_view name, int defaultValue) const;
    SXRect ReadRect(std::string_view name, const SXRect& defaultValue) const;
    SXPoint ReadPoint(std::string_view name, const SXPoint& defaultValue) const;
    // Applies the stored rectangle when it meets the form's minimum size and lies inside the desktop.
    void ReadFormBounds(std::string_view name, SXRegistryForm& form) const;

    // The texts of the encodings, for whoever stores the same forms elsewhere.
    static std::string HexText(int value);
    static std::string RectText(const SXRect& rect);
    static std::string PointText(const SXPoint& point);
    static bool ParseHex(std::string_view text, int& value);
    static bool ParseRect(std::string_view text, SXRect& rect);
    static bool ParsePoint(std::string_view text, SXPoint& point);
    static bool BoolFromText(std::string_view text);

private:
    std::string Path(std::string_view subkey) const;
    // The value with the type the accessor expects; false when absent, Registry::Error on a
    // different type.
    bool Fetch(std::string_view name, std::initializer_list<uint32_t> types, Registry::Value& value) const;
    std::string FetchString(std::string_view name, bool& found) const;

    Registry::Key key_ = 0;
    std::string openPath_;
    std::string basePath_;
};
