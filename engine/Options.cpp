/*
 * Holds the program's settings in memory and moves them to and from the store under one key.
 * LoadOptions fills the global Options and StartupOptions; until it runs they hold built-in
 * defaults. The Write functions each save one group from the values they are given, without
 * changing Options, and tell whether every value was accepted. A value's name must be spelled the
 * same where it is read and where it is written. The rest decides what to do with such values:
 * stale sample files, the main window's place and the installing of defaults.
 */
#include "engine/Options.h"

#include "engine/File.h"
#include "platform/system/PosixFile.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace {

// Set by DeferStaleSampleFileRemoval and taken back by the one call that does the removal.
std::atomic<bool> staleSampleFilesPending{false};

bool IsFolder(const std::string& path)
{
    // With an error code, a path that is missing or cannot be examined counts as no folder instead
    // of throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

SXOptions DefaultOptions()
{
    SXOptions options;
    options.TempoararyFolder = SystemTempFolder();
    return options;
}

// Writes through the store and notes a refusal; the rest of the values are still written.
class Writer {
public:
    Writer() : reg_(kOptionsKey) {}
    template <typename Write> void operator()(Write write)
    {
        // Each value has its own try, so one refusal does not stop the next write. ok_ is never
        // set back to true, so Ok() speaks for all writes so far.
        try {
            write(reg_);
        } catch (const Registry::Error&) {
            ok_ = false;
        }
    }
    void Text(const char* name, const std::string& v)
    {
        (*this)([&](SXRegistry& r) { r.WriteString(name, v); });
    }
    void Flag(const char* name, bool v)
    {
        (*this)([&](SXRegistry& r) { r.WriteBool(name, v); });
    }
    void Number(const char* name, int v)
    {
        (*this)([&](SXRegistry& r) { r.WriteInteger(name, v); });
    }
    bool Ok() const { return ok_; }

private:
    SXRegistry reg_;
    bool ok_ = true;
};

// The folder read from the store, or the replacement (written back) when it is not usable.
void ReadFolder(SXRegistry& reg, const char* name, std::string& field, const std::string& replacement,
                bool (*usable)(const std::string&))
{
    // Starts empty, so a name without a stored value fails either folder test and leads to the
    // replacement.
    std::string stored;
    ReadKeeping(stored, [&](const std::string& d) { return reg.ReadString(name, d); });
    if (usable(stored)) {
        field = stored;
        return;
    }
    // Without a replacement the field keeps what the caller had in it, and the store is left
    // alone.
    if (replacement.empty())
        return;
    field = replacement;
    try {
        reg.WriteString(name, field);
    } catch (const Registry::Error&) {
        // The folder is still in force for this run.
    }
}

} // namespace

// Initialised before main starts, so the temporary folder is already looked up then.
SXOptions Options = DefaultOptions();
uint32_t StartupOptions = kDefaultStartupOptions;

std::string SystemTempFolder()
{
    // Trailing slashes are cut, so /tmp// becomes /tmp, while the size test leaves a lone / whole.
    std::string path = SxSys::SystemTempFolder();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path != "." && path != ".." && IsFolder(path))
        return path;
    std::error_code ec;
    // If the current folder cannot be found either, the result is an empty string, which
    // ReadFolder takes as having no replacement.
    return std::filesystem::current_path(ec).string();
}

bool IsUsableFolder(const std::string& path)
{
    return IsFolder(path) && SxSys::FolderTakesFiles(path);
}

// Fields go in as the caller set them. Reading can also write: a folder that fails its test is
// replaced in the store too.
void ReadOptionValues(SXOptions& o, const std::string& musicFolder)
{
    SXRegistry reg(kOptionsKey);
    auto text = [&](std::string& field, const char* name) {
        ReadKeeping(field, [&](const std::string& d) { return reg.ReadString(name, d); });
    };
    auto flag = [&](bool& field, const char* name) {
        ReadKeeping(field, [&](bool d) { return reg.ReadBool(name, d); });
    };
    auto number = [&](int& field, const char* name) {
        ReadKeeping(field, [&](int d) { return reg.ReadInteger(name, d); });
    };

    // The sound folder need only exist; the temporary folder must also pass the test for taking
    // files.
    ReadFolder(reg, "SoundFolder", o.SoundFolder, musicFolder, IsFolder);
    ReadFolder(reg, "TempoararyFolder", o.TempoararyFolder, SystemTempFolder(), IsUsableFolder);
    text(o.DefaultSaveType, "DefaultSaveType");
    text(o.DefaultSaveAttributes, "DefaultSaveAttributes");
    flag(o.UseRam, "UseRam");
    flag(o.UseLastFolder, "UseLastFolder");
    flag(o.UseDefaultSave, "UseDefaultSave");
    flag(o.ForceDefaultSave, "ForceDefaultSave");
    flag(o.ZeroSnap, "ZeroSnap");
    flag(o.ConfirmSave, "ConfirmSave");
    flag(o.DrawOverview, "DrawOverview");
    flag(o.OldMouse, "OldMouse");
    flag(o.UpdateDefaultPreset, "UpdateDefaultPreset");
    flag(o.HideCursor, "HideCursor");
    flag(o.UseCueFile, "UseCueFile");
    flag(o.CueLines, "CueLines");
    flag(o.CheckForUpdates, "CheckForUpdates");
    flag(o.AutoScroll, "AutoScroll");
    number(o.UndoLevels, "UndoLevels");
    number(o.InitialZoom, "InitialZoom");
    number(o.ZoomDetail, "ZoomDetail");
    // A stored 40 is raised to 100 in memory only; the store keeps its 40.
    if (o.ZoomDetail < 100)
        o.ZoomDetail = 100;
    ReadKeeping(o.PresetZoom, [&](double d) { return reg.ReadFloat("PresetZoom", d); });
    number(o.MainWindowMode, "MainWindowMode");
    number(o.SoundWindowMode, "SoundWindowMode");
    number(o.XAxis, "XAxis");
    number(o.YAxis, "YAxis");
    number(o.MouseWheel, "MouseWheel");
    ReadKeeping(o.MainWindowLocation, [&](const SXRect& d) { return reg.ReadRect("MainWindowLocation", d); });
}

uint32_t ReadStartupOptions()
{
    SXRegistry reg(kOptionsKey);
    int word = static_cast<int>(kDefaultStartupOptions);
    ReadKeeping(word, [&](int d) { return reg.ReadInteger("StartupOptions", d); });
    // The store holds a signed integer. A word with its top bit set was written as a negative
    // number and gets the same bits back here.
    return static_cast<uint32_t>(word);
}

bool ReadControlVisible()
{
    SXRegistry reg(kOptionsKey);
    bool visible = true;
    ReadKeeping(visible, [&](bool d) { return reg.ReadBool("Visible", d); });
    return visible;
}

int ReadCheckTime()
{
    SXRegistry reg(kOptionsKey);
    int seconds = 0;
    ReadKeeping(seconds, [&](int d) { return reg.ReadInteger("CheckTime", d); });
    return seconds;
}

void LoadOptions(const std::string& musicFolder)
{
    // Read into a separate object, so Options is replaced in one step and keeps its old values if
    // the reading throws.
    SXOptions options;
    ReadOptionValues(options, musicFolder);
    Options = std::move(options);
    StartupOptions = ReadStartupOptions();
}

int RemoveStaleSampleFiles()
{
    // With no temporary folder set nothing is searched and the result is 0.
    return Options.TempoararyFolder.empty() ? 0 : RemoveStaleTempFiles(Options.TempoararyFolder);
}

void DeferStaleSampleFileRemoval()
{
    staleSampleFilesPending = true;
}

void RemoveDeferredStaleSampleFiles()
{
    // The plain load makes the usual call, with nothing pending, cheap. The exchange then lets
    // just one of several callers do the removal. The folder is the one in Options at this moment,
    // not when the removal was deferred.
    if (staleSampleFilesPending.load(std::memory_order_relaxed) && staleSampleFilesPending.exchange(false))
        RemoveStaleSampleFiles();
}

// A false result means at least one value was refused; the others may have been stored all the
// same.
bool WriteStorageOptions(const SXOptions& o)
{
    Writer w;
    w.Text("TempoararyFolder", o.TempoararyFolder);
    w.Text("SoundFolder", o.SoundFolder);
    w.Flag("UseRam", o.UseRam);
    w.Flag("UseLastFolder", o.UseLastFolder);
    w.Number("UndoLevels", o.UndoLevels);
    w.Flag("UseCueFile", o.UseCueFile);
    return w.Ok();
}

bool WriteWindowOptions(const SXOptions& o)
{
    Writer w;
    w.Number("MainWindowMode", o.MainWindowMode);
    w.Number("SoundWindowMode", o.SoundWindowMode);
    w.Number("XAxis", o.XAxis);
    w.Number("YAxis", o.YAxis);
    w.Number("InitialZoom", o.InitialZoom);
    // Writer has no helper for a floating-point value, so this goes through its call operator and
    // gets the same error handling.
    w([&](SXRegistry& r) { r.WriteFloat("PresetZoom", o.PresetZoom); });
    w.Flag("ConfirmSave", o.ConfirmSave);
    w.Flag("DrawOverview", o.DrawOverview);
    w.Flag("OldMouse", o.OldMouse);
    w.Flag("UpdateDefaultPreset", o.UpdateDefaultPreset);
    w.Flag("HideCursor", o.HideCursor);
    return w.Ok();
}

bool WriteFileFormatOptions(const SXOptions& o)
{
    Writer w;
    w.Flag("UseDefaultSave", o.UseDefaultSave);
    w.Flag("ForceDefaultSave", o.ForceDefaultSave);
    w.Text("DefaultSaveType", o.DefaultSaveType);
    w.Text("DefaultSaveAttributes", o.DefaultSaveAttributes);
    return w.Ok();
}

bool WriteZeroSnap(const SXOptions& o)
{
    Writer w;
    w.Flag("ZeroSnap", o.ZeroSnap);
    return w.Ok();
}

bool WriteExitOptions(const SXOptions& o, const SXRect* bounds, bool controlVisible, uint32_t startupWord)
{
    Writer w;
    // Otherwise the folder last used stays out of the store, and the one saved by
    // WriteStorageOptions remains.
    if (o.UseLastFolder)
        w.Text("SoundFolder", o.SoundFolder);
    // With null bounds the rectangle stored earlier is kept.
    if (bounds)
        w([&](SXRegistry& r) { r.WriteRect("MainWindowLocation", *bounds); });
    w.Number("MouseWheel", o.MouseWheel);
    w.Flag("CueLines", o.CueLines);
    w.Flag("AutoScroll", o.AutoScroll);
    w.Flag("Visible", controlVisible);
    w.Number("StartupOptions", static_cast<int>(startupWord));
    return w.Ok();
}

void SetCheckForUpdates(bool on)
{
    if (Options.CheckForUpdates == on)
        return;
    // Memory is changed first, so the choice holds for this run even when the store refuses it. An
    // unchanged value causes no write at all.
    Options.CheckForUpdates = on;
    Writer().Flag("CheckForUpdates", on);
}

void SetCheckTime(int& checkTime, int seconds)
{
    // The current value belongs to the caller, not to Options; it is compared and updated in
    // place, so it must have been read before, as with ReadCheckTime.
    if (checkTime == seconds)
        return;
    checkTime = seconds;
    Writer().Number("CheckTime", seconds);
}

MainPlacement MainWindowPlacement(int mode, const SXRect& stored, const SXRect& desktop, SXRect& bounds)
{
    if (mode == 1)
        return MainPlacement::Maximised;
    // A stored size counts only when both sides exceed 50: 51 by 51 is accepted, 50 by 400 is not.
    // bounds is written only when the result is Stored.
    if (mode != 2 || stored.Width() <= 50 || stored.Height() <= 50)
        return MainPlacement::Designed;
    // The window may stand out by up to 5 on each side. On a desktop of 0, 0, 1920, 1080 a right
    // edge of 1925 still fits.
    const SXRect room{desktop.Left - 5, desktop.Top - 5, desktop.Right + 5, desktop.Bottom + 5};
    auto inside = [&](const SXRect& r) {
        return r.Left >= room.Left && r.Top >= room.Top && r.Right <= room.Right && r.Bottom <= room.Bottom;
    };
    if (inside(stored)) {
        bounds = stored;
        return MainPlacement::Stored;
    }
    // A window of 800 by 600 stored at 1900, 100 ends at 2700 and does not fit, so it is tried at
    // 0, 0 with its size kept. One 2000 wide fits nowhere there and gets the designed place.
    const SXRect moved{0, 0, stored.Width(), stored.Height()};
    if (inside(moved)) {
        bounds = moved;
        return MainPlacement::Stored;
    }
    return MainPlacement::Designed;
}

InstallStep DefaultsInstallStep(const std::string& stored, const std::string& program, bool askedByUser)
{
    // askedByUser matters only for equal texts. With program 1.3, a stored 1.2 or an empty text
    // gives Import, and a stored 1.4 gives the question.
    if (stored == program)
        return askedByUser ? InstallStep::Import : InstallStep::Nothing;
    // std::string compares as unsigned bytes, the order the texts are meant to compare in.
    if (stored.empty() || stored < program)
        return InstallStep::Import;
    return InstallStep::AskOlderOverNewer;
}
