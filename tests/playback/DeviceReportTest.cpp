// The device diagnostics report over the null device, a table-driven mixer of known lines and host APIs of known
// devices: the whole text equals one written here from the report's pieces, line by line; the styles mark what the
// user is to notice; building it twice gives the same report; a system without mixers or devices says so.
#include "playback/DeviceReport.h"

#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/audio/HostApis.h"
#include "platform/mixer/FakeMixer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace SxMixer;

// Host APIs whose devices accept the formats of a table: (device, output, rate, bits).
class FakeHosts : public SxAudio::HostApiProbe {
public:
    std::vector<SxAudio::HostApi> Apis() override { return apis; }
    bool FormatSupported(const SxAudio::HostDevice& device, bool output, int rate, int bits) override
    {
        return accepted.count({device.index, output, rate, bits}) != 0;
    }
    std::vector<SxAudio::HostApi> apis;
    std::set<std::tuple<int, bool, int, int>> accepted;
};

FakeCard TestCard()
{
    FakeCard card;
    card.name = "Test Card";
    card.elements.push_back(VolumeElement("Master", Side::Playback, 0, 100, 80, true));
    card.elements.push_back(VolumeElement("PCM", Side::Playback, 0, 100, 2, false));
    card.elements.push_back(VolumeElement("Capture", Side::Capture, 0, 100, 60, true));
    card.elements.push_back(VolumeElement("Mic", Side::Capture, 0, 100, 75, true));
    card.elements.push_back(VolumeElement("Line", Side::Capture, 0, 100, 1, false));
    card.elements.push_back(SwitchElement("Aux", Side::Capture, true));
    return card;
}

FakeHosts TwoApis()
{
    FakeHosts hosts;
    SxAudio::HostApi alsa{"ALSA", {}};
    alsa.devices.push_back({0, "hw:0", 2, 2, true});
    alsa.devices.push_back({1, "", 0, 0, false});
    alsa.devices.push_back({2, "mic only", 0, 1, true});
    hosts.apis = {alsa, SxAudio::HostApi{"JACK", {}}};
    for (int rate : {44100, 48000})
        for (int bits : {16, 32})
            hosts.accepted.insert({0, true, rate, bits});
    hosts.accepted.insert({0, false, 96000, 24});
    return hosts;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string PlainText(const std::vector<ReportPiece>& pieces)
{
    std::string text;
    for (const ReportPiece& p : pieces)
        text += p.text;
    return text;
}

// The style of the piece that holds that text.
ReportStyle StyleOf(const std::vector<ReportPiece>& pieces, const std::string& text)
{
    for (const ReportPiece& p : pieces) {
        if (p.text.find(text) != std::string::npos)
            return p.style;
    }
    ADD_FAILURE() << "no piece holds " << text;
    return ReportStyle::Plain;
}

struct ReportRig {
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend{clock, SxAudio::ClockedOptions{}};
    FakeMixerSystem mixers;
    FakeHosts hosts = TwoApis();
    ReportSources Sources()
    {
        ReportSources s;
        s.backend = &backend;
        s.hosts = &hosts;
        s.mixers = &mixers;
        s.playbackDevice = SxAudio::kNullOutputName;
        s.recordDevice = SxAudio::kNullInputName;
        return s;
    }
};

const std::string kSep = "______________________________";

TEST(DeviceReport, EqualsTheTextWrittenFromItsPiecesLineByLine)
{
    ReportRig r;
    r.mixers.cards = {TestCard(), FakeCard{"Empty", {}, true, false}};
    const ReportSettings settings{true, false, 2, false};
    const std::vector<ReportPiece> pieces = BuildDeviceReport(settings, r.Sources());

    std::vector<std::string> want = {
        "设置：",
        "\t定时器：开",
        "\t激活电平：关",
        "\t无限制：开",
        "\t直流过滤器：关",
        kSep,
        "音量设备：",
        "+ Test Card",
        "\t输出电平：",
        "\t\t主控输出：\t80",
        "\t\tPCM：2 !\t(静音!)",
        "",
        "\t输入电平：",
        "\t\t主控输入：\t60",
        "\t\tMic:        \t75\t(已选择)",  // a three-letter name: the colon and eight blanks
        "\t\tLine:       \t1 !\t(未选择)", // switched off: not chosen
        "\t\tAux:        \t0 !\t(已选择)", // a switch without a volume
        "",
        "+ Empty",
        "\t输出电平：",
        "\t\t此回放设备没有输出可用。",
        "",
        "\t输入电平：",
        "\t\t此设备没有录音输入可选。",
        "",
        kSep,
        "回放设备："};
    // The program's own list: the default entry stands for the null device, which is listed once, as the chosen one.
    want.push_back("    null：");
    for (const char* line : {"\t+ 空输出设备 (已选择)", "\t\t驱动：sonatrix", "\t\t最大速率：192000Hz", "", ""})
        want.push_back(line);
    for (const char* line :
         {"    ALSA(波形输出)：", "\t+ hw:0", "\t\t支持的格式：", "\t\t   44100Hz, 16 bit, 32 bit",
          "\t\t   48000Hz, 16 bit, 32 bit", "", "设备1功能无法确定。", "    JACK(波形输出)：", "没有检测到回放设备！"})
        want.push_back(line);
    want.push_back(kSep);
    want.push_back("录音设备：");
    want.push_back("    null：");
    for (const char* line : {"\t+ 空输入设备 (已选择)", "\t\t驱动：sonatrix", "\t\t支持的格式："})
        want.push_back(line);
    for (const char* rate : {"44100", "48000", "88200", "96000", "192000"})
        want.push_back(std::string("\t\t   ") + rate + "Hz, 16 bit, 24 bit, 32 bit");
    want.push_back("");
    for (const char* line :
         {"    ALSA(波形输入)：", "\t+ hw:0", "\t\t支持的格式：", "\t\t   96000Hz, 24 bit", "", "设备1功能无法确定。",
          "\t+ mic only", "\t\t支持的格式：", "", "    JACK(波形输入)：", "没有检测到录音设备！"})
        want.push_back(line);

    const std::vector<std::string> got = Lines(PlainText(pieces));
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        EXPECT_EQ(i < got.size() ? got[i] : "<missing>", i < want.size() ? want[i] : "<extra>") << "line " << i + 1;
    }

    const std::pair<std::string, ReportStyle> styles[] = {
        {"设置：", ReportStyle::Heading},
        {"音量设备：", ReportStyle::Heading},
        {"输出电平：", ReportStyle::Bold},
        {"2 !", ReportStyle::DarkRed},
        {"\t(静音!)", ReportStyle::DarkRed},
        {"Mic:", ReportStyle::Bold},
        {"Aux:", ReportStyle::Plain},
        {"\t(已选择)", ReportStyle::DarkGreen},
        {"\t(未选择)", ReportStyle::DarkRed},
        {"此设备没有录音输入可选。", ReportStyle::DarkRed},
        {" (已选择)", ReportStyle::DarkGreen},
        {"最大速率：", ReportStyle::Bold},
        {"ALSA(波形输出)：", ReportStyle::Bold},
        {"设备1功能无法确定。", ReportStyle::DarkRed},
        {"没有检测到回放设备！", ReportStyle::DarkRed},
    };
    for (const auto& [text, style] : styles)
        EXPECT_EQ(StyleOf(pieces, text), style) << text;

    // Built again, the same report, not a doubled one.
    EXPECT_EQ(BuildDeviceReport(settings, r.Sources()), pieces);
}

TEST(DeviceReport, NothingToProbeIsSaidAndDevicesThatCannotOpenAreReported)
{
    ReportRig r;
    r.hosts.apis.clear();
    r.backend.RefuseBits(16);
    r.backend.RefuseBits(24);
    r.backend.RefuseBits(32);
    const std::string text = PlainText(BuildDeviceReport(ReportSettings{}, r.Sources()));
    // No mixer devices: the heading, then the separator.
    EXPECT_NE(text.find("音量设备：\n" + kSep), std::string::npos) << text;
    // A capture device that accepts none of the fifteen formats cannot be opened.
    EXPECT_NE(text.find("\t+ 空输入设备 (已选择)\n\t\t驱动：sonatrix\n\t\t设备无法打开(可能正被使用)。\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t定时器：关\n\t激活电平：关\n\t无限制：关\n\t直流过滤器：关\n"), std::string::npos);
}

TEST(DeviceReport, SourceNamesArePaddedToTwelveCharacters)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Mic", "Mic:        \t"},
        {"Front Mic 1", "Front Mic 1:\t"},   // eleven letters: the colon, no blank
        {"Front Mic 12", "Front Mic 12:\t"}, // longer: nothing cut
        {"麦克风", "麦克风:        \t"},     // counted in characters, not bytes
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(SourceLineName(name), text);
}

} // namespace
