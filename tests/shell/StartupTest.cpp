// The start-up of a real process: the command line served by the idle handler until the program closes itself
// after playback, and the signals of a file-size limit and of a closed pipe, which must fail the write instead
// of ending the program; a command-line batch, which makes no main window and loads no sound or network library,
// and one converting to AIFF or keeping its files' types, which loads no codec library.
#include "ProbeProcess.h"

#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "shell/startup/Startup.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The name a batch preset stores for the AIFF type; empty when the program offers none.
std::string AiffTypeName()
{
    AudioManager formats(false);
    const SaveFormatList list(&formats);
    for (int type = 0; type < list.Count(); ++type)
        if (list.GetExtension(type) == "aiff")
            return list.GetTypeNames()[type];
    return {};
}

TEST(Startup, PlayAndCloseEndTheProgramAfterPlayback)
{
    const std::string file = SxTest::ScratchPath("played.wav");
    std::fclose(std::fopen(file.c_str(), "w"));
    Probe probe(NewRuntimeFolder(), {"-play", "-close", file});
    probe.Start();
    EXPECT_TRUE(probe.FinishedCleanly());
    EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"started", "open " + file, "play " + file, "played", "close"}));

    Probe fresh(NewRuntimeFolder(), {"-new", "-play", "-close", "-nosplash"});
    fresh.Start();
    EXPECT_TRUE(fresh.FinishedCleanly());
    EXPECT_EQ(fresh.Lines(), (std::vector<std::string>{"started", "new", "play untitled", "played", "close"}));
}

TEST(Startup, AFileSizeLimitAndAClosedPipeFailTheWriteInsteadOfEndingTheProgram)
{
    const std::string folder = SxTest::ScratchPath("limited");
    std::filesystem::create_directories(folder);
    Probe probe(NewRuntimeFolder(), {});
    probe.Set("SX_PROBE_SAVE", folder);
    // Room for a third of the sound.
    probe.process.setChildProcessModifier([] {
        const rlimit limit{60000, 60000};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    probe.Start();
    EXPECT_TRUE(probe.FinishedCleanly()) << "the process was not killed";
    EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"save " + std::to_string(Serr::StatusCannotWrite),
                                                       "pipe " + std::to_string(EPIPE)}));
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the save removed its temporary file";
}

// A tenth of a second of 8 kHz mono as tone.wav in the folder, and a batch preset of that name that writes what it
// reads, unchanged, into the folder's "out".
void MakeToneAndPreset(const std::string& folder, const std::string& name)
{
    std::filesystem::create_directories(folder);
    const std::string input = folder + "/tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + input + "' synth 0.1 sine 300").c_str()), 0);
    SXRegistry preset("Batch\\Presets\\" + name);
    preset.WriteBool("CommonFolder", true);
    preset.WriteString("Folder", folder + "/out");
    preset.WriteInteger("InfoMode", 1);
}

// A command-line batch shows its progress window (once or more) and no other: the start makes no main window (the
// stand-in main window would note "started", and the control window is the main window's) and ends by itself when the
// run ends.
TEST(Startup, ACommandLineBatchShowsItsProgressWindowAndNoMainWindow)
{
    const std::string folder = SxTest::ScratchPath("batch");
    ASSERT_NO_FATAL_FAILURE(MakeToneAndPreset(folder, "Probe"));
    Probe probe(NewRuntimeFolder(), {"-process:Probe", folder + "/tone.wav"});
    probe.Set("SX_PROBE_SHOWN", "1");
    probe.Start();
    EXPECT_TRUE(probe.FinishedCleanly());
    const std::vector<std::string> lines = probe.Lines();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), std::set<std::string>{"shown TBatchProgressForm"});
    EXPECT_TRUE(std::filesystem::exists(folder + "/out/tone.wav"));
}

// A command-line batch loads neither the sound system's libraries nor the network's: it opens no device, lists no
// mixer line and connects nowhere.
TEST(Startup, ACommandLineBatchMapsNoSoundOrNetworkLibrary)
{
    const std::string folder = SxTest::ScratchPath("unloaded");
    ASSERT_NO_FATAL_FAILURE(MakeToneAndPreset(folder, "Unloaded"));
    Probe probe(NewRuntimeFolder(), {"-process:Unloaded", folder + "/tone.wav"});
    probe.Set("SX_PROBE_LIBRARIES", "1");
    probe.Start();
    EXPECT_TRUE(probe.FinishedCleanly());
    EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"libportaudio.so not mapped", "libasound.so not mapped",
                                                       "libjack.so not mapped", "libQt6Network.so not mapped"}));
    EXPECT_TRUE(std::filesystem::exists(folder + "/out/tone.wav"));
}

// A command-line batch converting a Wave file into the AIFF type's default (16-bit stereo) never lists the Wave
// type's formats, whose codec formats would load the codec libraries, though Wave is the batch window's first type.
TEST(Startup, ACommandLineConversionToAiffLoadsNoCodecLibrary)
{
    if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("soxi"))
        GTEST_SKIP() << "sox is not installed";
    const std::string folder = SxTest::ScratchPath("aiff");
    std::filesystem::create_directories(folder);
    const std::string input = folder + "/tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + input + "' synth 0.1 sine 300").c_str()), 0);
    const std::string aiff = AiffTypeName();
    ASSERT_FALSE(aiff.empty());
    {
        SXRegistry preset("Batch\\Presets\\Aiff");
        preset.WriteBool("ConvertAll", true);
        preset.WriteString("SaveType", aiff);
        preset.WriteBool("CommonFolder", true);
        preset.WriteString("Folder", folder + "/out");
    }
    Probe probe(NewRuntimeFolder(), {"-process:Aiff", input});
    probe.Set("SX_PROBE_CODECS", "1");
    probe.Start();
    EXPECT_TRUE(probe.FinishedCleanly());
    EXPECT_EQ(probe.Lines(), std::vector<std::string>{"codecs not loaded"});
    const std::string output = folder + "/out/tone.aiff";
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(SxTest::Output("soxi -t '" + output + "'"), "aiff\n");
    EXPECT_EQ(SxTest::Output("soxi -b '" + output + "'"), "16\n");
    EXPECT_EQ(SxTest::Output("soxi -c '" + output + "'"), "2\n");
}

// A command-line batch lists the Wave type's codec formats (and so loads the codec libraries) only for a choice that
// lies among them. Kept types, with no type stored (the batch window's first type, Wave, stays as it is) or with Wave's
// 16-bit stereo PCM stored as the window stores it, and a conversion to that PCM load no codec library; a
// conversion to one of Wave's codec formats still finds it and writes it.
TEST(Startup, ACommandLineBatchLoadsTheCodecLibrariesOnlyForACodecFormat)
{
    if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("soxi"))
        GTEST_SKIP() << "sox is not installed";
    std::string wave, pcm, codec;
    {
        AudioManager formats(false);
        SaveFormatList list(&formats);
        ASSERT_EQ(list.GetExtension(0), "wav");
        wave = list.GetTypeNames()[0];
        const std::vector<std::string>& attributes = list.GetAttributes(0);
        pcm = attributes[static_cast<size_t>(list.GetStereoDefault(0))];
        // A codec's format of two channels at 44100 Hz, as the tone has: one the list only has with the codecs.
        for (int a = 0; a < static_cast<int>(attributes.size()) && codec.empty(); ++a) {
            Sap::Format* format = list.GetFormat(0, a);
            if (format && (format->GetFlags() & Sap::FormatDecodeWhole) && format->GetChannels() == 2 &&
                format->GetRate() == 44100)
                codec = attributes[static_cast<size_t>(a)];
        }
    }
    struct Case {
        const char* what;
        bool convert;
        std::string type, attribute;
        bool loaded;
    } cases[] = {
        {"the type kept, none stored", false, "", "", false},
        {"the type kept, Wave's PCM stored", false, wave, pcm, false},
        {"converted to Wave's PCM", true, wave, pcm, false},
        {"converted to a codec's format of Wave", true, wave, codec, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.attribute.empty() && c.loaded)
            continue; // no codec library, or none that writes such a format
        const std::string folder = SxTest::ScratchPath("codecs" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        const std::string input = folder + "/tone.wav";
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + input + "' synth 0.1 sine 300").c_str()), 0);
        const std::string name = "Codecs" + std::to_string(n);
        {
            SXRegistry preset("Batch\\Presets\\" + name);
            preset.WriteBool("ConvertAll", c.convert);
            if (!c.type.empty()) {
                preset.WriteString("SaveType", c.type);
                preset.WriteString("Attributes", c.attribute);
            }
            preset.WriteBool("CommonFolder", true);
            preset.WriteString("Folder", folder + "/out");
            preset.WriteInteger("InfoMode", 1);
        }
        Probe probe(NewRuntimeFolder(), {"-process:" + name, input});
        probe.Set("SX_PROBE_CODECS", "1");
        probe.Start();
        EXPECT_TRUE(probe.FinishedCleanly());
        EXPECT_EQ(probe.Lines(), std::vector<std::string>{c.loaded ? "codecs loaded" : "codecs not loaded"});
        const std::string output = folder + "/out/tone.wav";
        ASSERT_TRUE(std::filesystem::exists(output));
        EXPECT_EQ(SxTest::Output("soxi -c '" + output + "'"), "2\n");
        if (!c.loaded)
            EXPECT_EQ(SxTest::Output("soxi -e '" + output + "'"), "Signed Integer PCM\n");
        else
            EXPECT_NE(SxTest::Output("soxi -e '" + output + "'"), "Signed Integer PCM\n");
    }
}

// A command-line batch that transforms nothing and keeps its files' type loads neither FFTW nor FFmpeg, as the dynamic
// loader's own account of the files it loads (LD_DEBUG=files) says; the result is written all the same.
TEST(Startup, ACommandLineBatchWithoutATransformLoadsNoFftw)
{
    const std::string folder = SxTest::ScratchPath("nofftw");
    ASSERT_NO_FATAL_FAILURE(MakeToneAndPreset(folder, "NoFftw"));
    Probe probe(NewRuntimeFolder(), {"-process:NoFftw", folder + "/tone.wav"});
    probe.Set("LD_DEBUG", "files");
    probe.Start();
    EXPECT_TRUE(probe.FinishedCleanly());
    const std::string loaded = probe.process.readAllStandardError().toStdString();
    EXPECT_NE(loaded.find("file=libQt6Widgets.so"), std::string::npos) << "the loader's account was read";
    EXPECT_EQ(loaded.find("file=libfftw3f.so"), std::string::npos);
    EXPECT_EQ(loaded.find("file=libavcodec.so"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder + "/out/tone.wav"));
}

// A command-line batch, converting to AIFF or keeping its files' type, maps no library of Qt's OpenGL modules: only
// the visual panes draw with OpenGL, and a batch shows none. Qt's GUI library, which a batch does use, is mapped.
TEST(Startup, ACommandLineBatchMapsNoQtOpenGLLibrary)
{
    if (!SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::string aiff = AiffTypeName();
    ASSERT_FALSE(aiff.empty());
    struct Case {
        const char* preset;
        std::string type; // empty: the files keep theirs
        const char* written;
    } cases[] = {{"GlKept", "", "tone.wav"}, {"GlAiff", aiff, "tone.aiff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const std::string folder = SxTest::ScratchPath(c.preset);
        ASSERT_NO_FATAL_FAILURE(MakeToneAndPreset(folder, c.preset));
        if (!c.type.empty()) {
            SXRegistry preset(std::string("Batch\\Presets\\") + c.preset);
            preset.WriteBool("ConvertAll", true);
            preset.WriteString("SaveType", c.type);
        }
        Probe probe(NewRuntimeFolder(), {std::string("-process:") + c.preset, folder + "/tone.wav"});
        probe.Set("SX_PROBE_MAPPED", "libQt6Gui.so,libQt6OpenGL.so,libQt6OpenGLWidgets.so");
        probe.Start();
        EXPECT_TRUE(probe.FinishedCleanly());
        EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"libQt6Gui.so mapped", "libQt6OpenGL.so not mapped",
                                                           "libQt6OpenGLWidgets.so not mapped"}));
        EXPECT_TRUE(std::filesystem::exists(folder + "/out/" + c.written));
    }
}

// A command-line batch keeps a usable temporary folder without making a file in it to find out: no entry comes or
// goes in the folder while the batch of a short file runs (its result goes elsewhere, its sound needs no temporary
// file), and the folder stays the stored one.
TEST(Startup, ACommandLineBatchMakesNoFileInTheTemporaryFolder)
{
    const std::string folder = SxTest::ScratchPath("quiet");
    ASSERT_NO_FATAL_FAILURE(MakeToneAndPreset(folder, "Quiet"));
    const std::string temporary = SxTest::ScratchPath("quiet-temporary");
    ASSERT_TRUE(std::filesystem::create_directory(temporary));
    SXRegistry(kOptionsKey).WriteString("TempoararyFolder", temporary);

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const uint32_t comings = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    ASSERT_GE(inotify_add_watch(watch, temporary.c_str(), comings), 0);
    // Events are queued as the folder changes, so all of the batch's are there once it has ended.
    auto events = [watch] {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.emplace_back(event->len ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
        return names;
    };

    Probe probe(NewRuntimeFolder(), {"-process:Quiet", folder + "/tone.wav"});
    probe.Start();
    EXPECT_TRUE(probe.FinishedCleanly());
    EXPECT_TRUE(std::filesystem::exists(folder + "/out/tone.wav"));
    EXPECT_EQ(events(), std::vector<std::string>{}) << "entries came or went in the temporary folder";
    EXPECT_EQ(SXRegistry(kOptionsKey).ReadString("TempoararyFolder", ""), temporary) << "the folder was kept";

    // The watch sees a file that is made there.
    std::fclose(std::fopen((temporary + "/seen").c_str(), "w"));
    EXPECT_EQ(events(), std::vector<std::string>{"seen"});
    close(watch);
}

TEST(Startup, QtsOwnDialogsSpeakChinese)
{
    // The file dialog's labels and the standard buttons, as the started program's Qt reads them.
    struct Case {
        const char* text;
        const char* chinese;
    } cases[] = {{"QFileDialog|Look in:", "查找范围："}, {"QPlatformTheme|Cancel", "取消"}};
    for (const Case& c : cases) {
        Probe probe(NewRuntimeFolder(), {});
        probe.Set("SX_PROBE_TEXT", c.text);
        probe.Start();
        EXPECT_TRUE(probe.FinishedCleanly());
        EXPECT_EQ(probe.Lines(), std::vector<std::string>{c.chinese}) << c.text;
    }

    // Without the translation Qt keeps its own texts, and nothing else happens.
    EXPECT_FALSE(InstallQtTranslation(QString::fromStdString(SxTest::ScratchPath("no-translations"))));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

TEST(Startup, QtWritesChineseWhateverTheLocaleWhileTheProgramsNumbersStayPlain)
{
    const std::string folder = SxTest::ScratchPath("a folder");
    std::filesystem::create_directories(folder);
    for (const char* language : {"C", "de_DE.UTF-8"}) {
        Probe probe(NewRuntimeFolder(), {});
        probe.Set("SX_PROBE_LOCALE", folder);
        probe.Set("LANG", language);
        probe.Set("LC_ALL", "");
        probe.Set("LANGUAGE", "");
        probe.Start();
        EXPECT_TRUE(probe.FinishedCleanly());
        EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"qt zh_CN zh_CN", "date 2024/3/5", "folder 文件夹",
                                                           "numbers 1,234.500 2.250", "LC_ALL="}))
            << language;
    }
}

TEST(Startup, UnderWaylandTheX11PlatformIsAskedForWhenItIsThere)
{
    const std::string saved[] = {std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "",
                                 std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "",
                                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
    struct Case {
        const char* platform;
        const char* wayland;
        const char* display;
        bool asked;
    } cases[] = {
        {nullptr, "wayland-0", ":0", true},
        {"wayland", "wayland-0", ":0", false},  // the user's own choice stands
        {nullptr, "wayland-0", nullptr, false}, // no XWayland
        {nullptr, nullptr, ":0", false},        // plain X11
    };
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        put("QT_QPA_PLATFORM", c.platform);
        put("WAYLAND_DISPLAY", c.wayland);
        put("DISPLAY", c.display);
        EXPECT_EQ(PreferX11(), c.asked);
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        EXPECT_STREQ(platform ? platform : "", c.asked ? "xcb" : (c.platform ? c.platform : ""));
    }
    const char* names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    for (int i = 0; i < 3; ++i)
        put(names[i], saved[i].empty() ? nullptr : saved[i].c_str());
}

} // namespace
