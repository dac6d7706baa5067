// The device diagnostics report of the control properties' test page: the recording settings, the mixer lines of
// every mixer device (output and input levels, the chosen inputs), the program's playback and recording devices with
// what they can do, and every device of each host API with the two-channel formats it would open at the probed
// rates and sizes. The user pastes it into a support request; nothing reads it back.
//
// The report is a list of styled pieces, built line by line; the dialog shows them as rich text and copies their
// plain text. A device that cannot be opened or queried is reported and skipped: building never stops early.
//
// Threads: main thread. The caller closes the program's own devices first, so that every device can be probed.
#pragma once

#include <string>
#include <vector>

namespace SxAudio {
class AudioBackend;
class HostApiProbe;
} // namespace SxAudio
namespace SxMixer {
class MixerSystem;
} // namespace SxMixer

enum class ReportStyle {
    Plain,
    Heading,   // bold and underlined
    Bold,      // bold in the window-text colour
    DarkRed,   // bold, red 128
    DarkGreen, // bold, green 128
};

struct ReportPiece {
    std::string text;
    ReportStyle style = ReportStyle::Plain;
    bool operator==(const ReportPiece&) const = default;
};

// The pieces of the report text and the rules of appending them.
namespace ReportText {
inline constexpr const char* kLineEnd = "\n";
inline constexpr const char* kOn = "开";
inline constexpr const char* kOff = "关";
inline constexpr const char* kSeparator = "______________________________\n";
inline constexpr const char* kItem = "+ ";
inline constexpr const char* kLevel1 = "\t";
inline constexpr const char* kLevel2 = "\t\t";
inline constexpr const char* kSectionIndent = "    ";
inline constexpr const char* kFormatIndent = "   ";
} // namespace ReportText

class ReportWriter {
public:
    // Appends text in that style; when the report so far ends with a line break, the indent goes before it.
    void Append(const std::string& text, const std::string& indent = {}, ReportStyle style = ReportStyle::Plain);
    void Heading(const std::string& text, const std::string& indent = {})
    {
        Append(text, indent, ReportStyle::Heading);
    }
    void Coloured(const std::string& text, ReportStyle style, const std::string& indent = {})
    {
        Append(text, indent, style);
    }
    void LineEnd() { Append(ReportText::kLineEnd); }
    const std::vector<ReportPiece>& Pieces() const { return pieces_; }
    std::string PlainText() const;

private:
    std::vector<ReportPiece> pieces_;
    bool atLineStart_ = true;
};

// What the settings section shows.
struct ReportSettings {
    bool recordTimer = false;
    bool recordLevel = false;
    int recordMode = 0;
    bool filterOffset = false; // the dialog's check, as it stands
};

// What the report probes, and the devices the program has chosen (their descriptions).
struct ReportSources {
    SxAudio::AudioBackend* backend = nullptr; // the program's devices
    SxAudio::HostApiProbe* hosts = nullptr;   // none: no host API sections
    SxMixer::MixerSystem* mixers = nullptr;
    std::string playbackDevice;
    std::string recordDevice;
};

// The whole report, without the closing note about the clipboard.
std::vector<ReportPiece> BuildDeviceReport(const ReportSettings& settings, const ReportSources& sources);

// The volume of a line and its mute, as the mixer sections write them: the percent (plain above 2, else followed by
// " !" in dark red) and, when muted, "\t(静音!)" in dark red.
void AppendLineLevel(ReportWriter& out, int volume, bool muted, const std::string& indent);

// A source line's name as the input section writes it: the name, ":" and blanks up to 12 characters, then a tab.
std::string SourceLineName(const std::string& name);
