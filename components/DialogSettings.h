// The settings a kind of dialog keeps between its openings (its last values, its geometry), under one key of the
// settings store. Each kind of dialog derives one small helper from DialogSettings: its values as fields with their
// defaults, how they are read and how they are written. The dialog loads it when it opens; whoever runs the dialog
// saves it once the dialog has closed with OK, never from a destructor or a close handler: a store that cannot be
// written must not end the program, nor lose the dialog's work.
//
// Main thread only (saving may show a message box).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

class SXRegistry;
struct SXRect;

// Reads of one key that never fail: a value the store cannot give (absent, stored with another type by a hand edit,
// a store that cannot be opened) leaves the field as it was.
class KeptValues {
public:
    explicit KeptValues(const SXRegistry& key) : key_(key) {}
    void Float(std::string_view name, double& value) const;
    void Integer(std::string_view name, int& value) const;
    void Bool(std::string_view name, bool& value) const;
    void String(std::string_view name, std::string& value) const;
    void Rect(std::string_view name, SXRect& value) const;
    // The key itself, for a dialog kind with readers of its own (a Registry::Error they raise ends the reading, and
    // what was not read yet keeps its default).
    const SXRegistry& Key() const { return key_; }

private:
    const SXRegistry& key_;
};

class DialogSettings {
public:
    // key: below the settings root, as SXRegistry takes it.
    explicit DialogSettings(std::string key) : key_(std::move(key)) {}
    virtual ~DialogSettings() = default;

    // Reads the kept values; what the store cannot give keeps its default.
    void Load();
    // Writes the kept values, all or none. A store that refuses them is told in a message box, and the values then
    // hold for this run only: false. The dialog's work goes on either way.
    bool Save() const;

protected:
    virtual void Read(const KeptValues& values) = 0;
    virtual void Write(SXRegistry& key) const = 0;

private:
    std::string key_;
};

// Writes a dialog's kept values with `write` under key, all or none; a store that refuses them is told (the values
// hold for this run only): false. DialogSettings::Save writes through it; a dialog kind whose values are read and
// written by its parts (a format frame) calls it itself.
bool SaveDialogValues(const std::string& key, const std::function<void(SXRegistry&)>& write);

// Tells the user that settings a confirmed dialog has applied could not be stored and hold for this run only;
// `reason` is the store's own message, when there is one.
void TellSettingsNotSaved(const std::string& reason);

// The text of that message, before the reason.
constexpr const char* kSettingsNotSavedText = "设置存储拒绝了写入，这些设置只在本次运行中有效。";
