/*
 * Turns what the mixers and audio devices answer into a list of styled text pieces.
 * BuildDeviceReport passes one ReportWriter through the sections in a fixed order: settings,
 * mixers, playback devices, recording devices. The sections end their own lines, while the writer
 * decides where an indent goes by remembering whether the text so far ends with a line break. A
 * null source leaves out what it would have listed, and a device that fails gets a dark red note
 * before the loop moves on. Both device directions share the same code, told apart by the `output`
 * flag.
 */
#include "playback/DeviceReport.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/HostApis.h"
#include "playback/DeviceList.h"
#include "playback/VolumeMixer.h"

#include <iterator>
#include <memory>
#include <string>

namespace {

using namespace ReportText;

const char* OnOff(bool on)
{
    return on ? kOn : kOff;
}

// Code points of a UTF-8 text: a source line's name is padded by characters, not bytes.
size_t Characters(const std::string& text)
{
    size_t n = 0;
    // The top two bits of a UTF-8 continuation byte are 10, so only the first byte of each code
    // point is counted: a three-byte Chinese character adds 1, not 3.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

void SettingsSection(ReportWriter& out, const ReportSettings& s)
{
    out.Heading("设置：");
    out.LineEnd();
    const std::pair<const char*, bool> rows[] = {{"定时器：", s.recordTimer},
                                                 {"激活电平：", s.recordLevel},
                                                 {"无限制：", s.recordMode == 2},
                                                 {"直流过滤器：", s.filterOffset}};
    for (const auto& [caption, on] : rows) {
        out.Append(std::string(caption) + OnOff(on), kLevel1);
        out.LineEnd();
    }
    // The separator brings its own line break, so no LineEnd follows it.
    out.Append(kSeparator);
}

// A mixer's master line: its level, or the note that it has none.
void MasterLine(ReportWriter& out, VolumeMixer& mixer, const char* caption, const char* none)
{
    if (mixer.Master()) {
        const int master = mixer.LineCount() - 1;
        out.Append(caption, kLevel2);
        // The indent has no effect here, because the caption just written does not end with a line
        // break.
        AppendLineLevel(out, mixer.GetVolume(master), mixer.HasMute(master) && mixer.GetMute(master), kLevel2);
    } else {
        out.Append(none, kLevel2);
    }
    out.LineEnd();
}

void OutputLevels(ReportWriter& out, SxMixer::MixerSystem& system, int device)
{
    out.Coloured("输出电平：", ReportStyle::Bold, kLevel1);
    out.LineEnd();
    // Load refuses a mixer that already holds lines, so each device gets a fresh one.
    PlaybackMixer mixer(system);
    // This also fails for a card whose one playback element is "Master", because loading needs at
    // least one source besides the destination.
    if (!mixer.Load(device)) {
        out.Coloured("此回放设备没有输出可用。", ReportStyle::DarkRed, kLevel2);
        out.LineEnd();
        return;
    }
    MasterLine(out, mixer, "主控输出：\t", "无主控输出控制器。");
    // Several lines can have this type; the first in the card's order is the one reported.
    const int wave = mixer.FindComponent(ComponentWave);
    if (wave < 0) {
        out.Coloured("没有检测到波形输出音量控制器！", ReportStyle::DarkRed, kLevel2);
    } else {
        out.Append(std::string(mixer.Name(wave)) + "：", kLevel2);
        AppendLineLevel(out, mixer.GetVolume(wave), mixer.HasMute(wave) && mixer.GetMute(wave), kLevel2);
    }
    out.LineEnd();
}

void InputLevels(ReportWriter& out, SxMixer::MixerSystem& system, int device)
{
    out.Coloured("输入电平：", ReportStyle::Bold, kLevel1);
    out.LineEnd();
    RecordMixer mixer(system);
    mixer.exclusive = false;
    if (!mixer.Load(device)) {
        out.Coloured("此设备没有录音输入可选。", ReportStyle::DarkRed, kLevel2);
        out.LineEnd();
        return;
    }
    MasterLine(out, mixer, "主控输入：\t", "无主控输入控制器。");
    // The master line was written above, so the loop must stop before it. Without a master,
    // LineCount holds the sources alone.
    const int sources = mixer.Master() ? mixer.LineCount() - 1 : mixer.LineCount();
    for (int line = 0; line < sources; ++line) {
        const uint32_t type = mixer.Line(line)->componentType;
        const bool marked = type == ComponentLine || type == ComponentMicrophone || type == ComponentWave;
        out.Append(SourceLineName(mixer.Name(line)), kLevel2, marked ? ReportStyle::Bold : ReportStyle::Plain);
        // A line without a volume control reads 0, so it gets the warning mark too. Unlike in
        // AppendLineLevel, the number itself stays plain and only the mark is red.
        const int volume = mixer.GetVolume(line);
        out.Append(std::to_string(volume), kLevel2);
        if (volume <= 2)
            out.Coloured(" !", ReportStyle::DarkRed, kLevel2);
        // A source that is not selectable and has no mute control counts as not chosen.
        if (mixer.IsOn(line))
            out.Coloured("\t(已选择)", ReportStyle::DarkGreen, kLevel2);
        else
            out.Coloured("\t(未选择)", ReportStyle::DarkRed, kLevel2);
        out.LineEnd();
    }
    if (sources < 1) {
        out.Coloured("没有检测到输入源！", ReportStyle::DarkRed, kLevel2);
        out.LineEnd();
    }
}

void MixerSection(ReportWriter& out, SxMixer::MixerSystem& system)
{
    out.Heading("音量设备：");
    out.LineEnd();
    const MixerList list(system);
    for (int device = 0; device < list.Count(); ++device) {
        // The position in the name list is also the device index that both mixers load, so the
        // list must keep the order of the cards.
        out.Append(kItem + list.names[static_cast<size_t>(device)]);
        out.LineEnd();
        OutputLevels(out, system, device);
        out.LineEnd();
        InputLevels(out, system, device);
        out.LineEnd();
    }
}

// One device of the program's list: its description, marked when chosen, and its driver module.
void DeviceHead(ReportWriter& out, const DeviceInfo& device, const std::string& selected)
{
    out.Append(kItem + device.description, kLevel1);
    // The choice is matched by description alone, so devices with equal descriptions are all
    // marked.
    if (device.description == selected)
        out.Coloured(" (已选择)", ReportStyle::DarkGreen, kLevel1);
    out.LineEnd();
    if (!device.module.empty()) {
        out.Append("驱动：" + device.module, kLevel2);
        out.LineEnd();
    }
}

void CannotOpen(ReportWriter& out)
{
    out.Coloured("设备无法打开(可能正被使用)。", ReportStyle::DarkRed, kLevel2);
    out.LineEnd();
}

// The accepted formats, a line per rate that has one: "44100Hz, 16 bit, 32 bit".
template <class Accepts> void FormatLines(ReportWriter& out, Accepts&& accepts)
{
    const std::string indent = std::string(kLevel2) + kFormatIndent;
    for (int r = 0; r < static_cast<int>(std::size(kProbeRates)); ++r) {
        bool any = false;
        for (int b = 0; b < static_cast<int>(std::size(kProbeBits)); ++b) {
            if (!accepts(r, b))
                continue;
            // The rate is written only once a size has been accepted, so a rate with no accepted
            // size leaves no empty line behind.
            if (!any)
                out.Append(std::to_string(kProbeRates[r]) + "Hz", indent);
            any = true;
            out.Append(", " + std::to_string(kProbeBits[b]) + " bit", indent);
        }
        if (any)
            out.LineEnd();
    }
}

void ProgramDevices(ReportWriter& out, const ReportSources& s, bool output)
{
    out.Coloured(std::string(s.backend->Name()) + "：", ReportStyle::Bold, kSectionIndent);
    out.LineEnd();
    std::unique_ptr<DeviceList> list;
    if (output)
        list = std::make_unique<DeviceListPlayback>(*s.backend);
    else
        list = std::make_unique<DeviceListRecord>(*s.backend);
    if (list->Count() == 0) {
        out.Coloured(output ? "没有检测到回放设备！" : "没有检测到录音设备！", ReportStyle::DarkRed);
        out.LineEnd();
    }
    for (int i = 0; i < list->Count(); ++i) {
        const DeviceInfo& device = *list->Item(i);
        DeviceHead(out, device, output ? s.playbackDevice : s.recordDevice);
        bool certified = false;
        bool emulated = false;
        if (output) {
            // The two flags are filled in by the call but not shown in the report; a rate below 1
            // stands for a device that could not be opened.
            const int rate = PlaybackDeviceCaps(*s.backend, device, certified, emulated);
            if (rate < 1) {
                CannotOpen(out);
            } else {
                out.Coloured("最大速率：", ReportStyle::Bold, kLevel2);
                out.Append(std::to_string(rate) + "Hz", kLevel2);
                out.LineEnd();
                out.LineEnd();
            }
        } else {
            const int mask = CaptureDeviceCaps(*s.backend, device, certified, emulated);
            if (mask == 0) {
                CannotOpen(out);
            } else {
                out.Append("支持的格式：", kLevel2);
                out.LineEnd();
                // The mask holds three bits per rate, one for each size: rate 2 with size 1 is bit
                // 3 * 2 + 1 = 7. An index b above 2 would read the next rate's bits, so the factor
                // and the number of probed sizes must agree.
                FormatLines(out, [&](int r, int b) { return (mask >> (3 * r + b)) & 1; });
            }
        }
        out.LineEnd();
    }
}

void HostDevices(ReportWriter& out, SxAudio::HostApiProbe& hosts, bool output)
{
    for (const SxAudio::HostApi& api : hosts.Apis()) {
        out.Coloured(api.name + (output ? "(波形输出)：" : "(波形输入)："), ReportStyle::Bold, kSectionIndent);
        out.LineEnd();
        int listed = 0;
        for (size_t k = 0; k < api.devices.size(); ++k) {
            const SxAudio::HostDevice& device = api.devices[k];
            // Without known channel counts the direction cannot be told, so such a device is noted
            // in both the playback and the recording section. It counts as listed, which keeps the
            // "none detected" note away.
            if (!device.known) {
                out.Coloured("设备" + std::to_string(k) + "功能无法确定。", ReportStyle::DarkRed);
                out.LineEnd();
                ++listed;
                continue;
            }
            // A device with no channels in this direction is left out silently and does not count
            // as listed.
            if ((output ? device.maxOutputChannels : device.maxInputChannels) < 1)
                continue;
            ++listed;
            out.Append(kItem + device.name, kLevel1);
            out.LineEnd();
            out.Append("支持的格式：", kLevel2);
            out.LineEnd();
            // Every pair of rate and size is a separate query to the host here, whereas the
            // program's recording devices answer all pairs with one mask.
            FormatLines(out, [&](int r, int b) {
                return hosts.FormatSupported(device, output, kProbeRates[r], kProbeBits[b]);
            });
            out.LineEnd();
        }
        if (listed == 0) {
            out.Coloured(output ? "没有检测到回放设备！" : "没有检测到录音设备！", ReportStyle::DarkRed);
            out.LineEnd();
        }
    }
}

void DeviceSection(ReportWriter& out, const ReportSources& s, bool output)
{
    out.Append(kSeparator);
    out.Heading(output ? "回放设备：" : "录音设备：");
    out.LineEnd();
    if (s.backend)
        ProgramDevices(out, s, output);
    if (s.hosts)
        HostDevices(out, *s.hosts, output);
}

} // namespace

// The indent becomes part of the piece and takes its style. It is put in front of the text only,
// never after a line break inside it.
void ReportWriter::Append(const std::string& text, const std::string& indent, ReportStyle style)
{
    // An empty piece must not get further: back() below needs at least one character.
    if (text.empty())
        return;
    // The very first text gets no indent, although the writer starts out at a line start.
    const std::string piece = (atLineStart_ && !pieces_.empty() ? indent : std::string()) + text;
    // Neighbouring texts of one style share a piece. A line end is Plain, so after a red note it
    // begins a new piece, which following plain text then extends.
    if (!pieces_.empty() && pieces_.back().style == style)
        pieces_.back().text += piece;
    else
        pieces_.push_back({piece, style});
    atLineStart_ = piece.back() == '\n';
}

std::string ReportWriter::PlainText() const
{
    std::string text;
    for (const ReportPiece& piece : pieces_)
        text += piece.text;
    return text;
}

void AppendLineLevel(ReportWriter& out, int volume, bool muted, const std::string& indent)
{
    if (volume > 2) {
        out.Append(std::to_string(volume), indent);
    } else {
        out.Coloured(std::to_string(volume) + " !", ReportStyle::DarkRed, indent);
    }
    if (muted)
        out.Coloured("\t(静音!)", ReportStyle::DarkRed, indent);
}

std::string SourceLineName(const std::string& name)
{
    std::string text = name + ":";
    // The colon counts towards the 12: "Mic" gives 4 characters and gets 8 blanks. A name that
    // already reaches 12 is not cut and just gets the tab.
    const size_t n = Characters(text);
    if (n < 12)
        text.append(12 - n, ' ');
    return text + "\t";
}

std::vector<ReportPiece> BuildDeviceReport(const ReportSettings& settings, const ReportSources& sources)
{
    ReportWriter out;
    SettingsSection(out, settings);
    if (sources.mixers)
        MixerSection(out, *sources.mixers);
    DeviceSection(out, sources, true);
    DeviceSection(out, sources, false);
    // Pieces() refers into the local writer, so the list is copied out before the writer goes.
    return out.Pieces();
}
