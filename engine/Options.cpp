#include "engine/Options.h"

#include "engine/File.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

SXOptions DefaultOptions()
{
    SXOptions options;
    options.TempoararyFolder = SystemTempFolder();
    return options;
}

} // namespace

SXOptions Options = DefaultOptions();
uint32_t StartupOptions = kDefaultStartupOptions;

std::string SystemTempFolder()
{
    std::string path;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        path = tmp;
    else
        path = "/tmp";
    if (path != "." && path != ".." && IsFolder(path))
        return path;
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

void ReadOptionValues(SXOptions& o)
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

    text(o.SoundFolder, "SoundFolder");
    std::string temp;
    text(temp, "TempoararyFolder");
    if (IsFolder(temp)) {
        o.TempoararyFolder = temp;
    } else {
        o.TempoararyFolder = SystemTempFolder();
        try {
            reg.WriteString("TempoararyFolder", o.TempoararyFolder);
        } catch (const Registry::Error&) {
            // The folder is still in force for this run.
        }
    }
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
    return static_cast<uint32_t>(word);
}

void LoadOptions()
{
    SXOptions options;
    ReadOptionValues(options);
    Options = std::move(options);
    StartupOptions = ReadStartupOptions();
}

int RemoveStaleSampleFiles()
{
    return Options.TempoararyFolder.empty() ? 0 : RemoveStaleTempFiles(Options.TempoararyFolder);
}
