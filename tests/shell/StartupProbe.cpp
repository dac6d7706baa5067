// The program's start-up with a stand-in main window, for the tests that need real processes: the hand-over from
// a later copy, the command line served by the idle handler until the program closes itself, and the signals a
// file-size limit and a closed pipe raise. Calls of the stand-in go to the file named by SX_PROBE_LOG.
//
// SX_PROBE_SAVE=<folder>: instead of a main window, saves a sound of a second into that folder and writes to a
// pipe whose reader is gone, notes both results and ends.
// SX_PROBE_TEXT=<context>|<text>: instead of a main window, notes Qt's translation of that text and ends.
// SX_PROBE_LOCALE=<folder>: instead of a main window, notes how Qt and the program write and read things in the
// started program: Qt's locale, a date as Qt writes it, the kind of the folder as the file dialog names it, numbers as
// the program writes and reads them, and the LC_ALL the programs it starts would see; then ends.
// SX_PROBE_CODECS=1: notes, when the program ends, whether it loaded the codec libraries.
// SX_PROBE_LIBRARIES=1: notes, when the program ends, which of the sound and network libraries it has mapped.
// SX_PROBE_MAPPED=<name>,<name>...: notes, when the program ends, whether a file of each name is mapped.
#include "StandInWindow.h"

#include "components/NumEdit.h"
#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"
#include "engine/NumText.h"
#include "engine/SaveSound.h"
#include "engine/VirtualStorage.h"
#include "formats/Wave.h"
#include "platform/ffmpeg/FfmpegLibraries.h"
#include "shell/startup/Startup.h"
#include "tests/support/ProcessLibraries.h"

#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

void Log(const std::string& line)
{
    if (FILE* f = std::fopen(Env("SX_PROBE_LOG").c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

class WaveTypes : public SaveFileTypes {
public:
    bool HasModule(const char*) override { return true; }
    Sap::AudioFile* CreateAudioFile(const char*, const char*) override { return new Wave(); }
};

// A second of stereo 16-bit sound saved as Wave, and a write into a pipe nobody reads.
void WriteUnderLimits(const std::string& folder)
{
    WaveTypes types;
    SetSaveFileTypes(&types);
    AudioEditor sound;
    sound.SetChannels(2);
    sound.SetRate(44100);
    auto storage = MakeRegion<MemoryStorage>(44100, 2, false);
    const std::vector<float> data(44100 * 2, 0.25f);
    storage->Write(data.data(), 0, 44100);
    sound.AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    Wave wave;
    Sap::FormatList* list = wave.CreateFormatList();
    Sap::Format* format = list->Get(2)->Clone(); // stereo 16-bit
    list->Release();
    format->moduleName = "Sonatrix*";
    Log("save " + std::to_string(SaveSoundAs(sound, (folder + "/sound.wav").c_str(), format, false)));
    format->Release();
    SetSaveFileTypes(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) == 0) {
        close(pipeEnds[0]);
        const ssize_t n = write(pipeEnds[1], "x", 1);
        Log("pipe " + std::to_string(n < 0 ? errno : 0));
        close(pipeEnds[1]);
    }
}

void NoteLocale(const std::string& folder)
{
    Log("qt " + QLocale::system().name().toStdString() + " " + QLocale().name().toStdString());
    Log("date " + QLocale::system().toString(QDate(2024, 3, 5), QLocale::ShortFormat).toStdString());
    Log("folder " + QFileIconProvider().type(QFileInfo(QString::fromStdString(folder))).toStdString());
    char written[kNumTextSize], read[kNumTextSize];
    double value = 0;
    Log(std::string("numbers ") + FormatSecondsText(1234.5, written) + " " +
        (ParseNumberText("2.25", value) ? FormatSecondsText(value, read) : "unread"));
    Log("LC_ALL=" + Env("LC_ALL"));
}

// Notes the class of every top-level window as it is shown.
class ShownWindows : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            Log(std::string("shown ") + watched->metaObject()->className());
        return QObject::eventFilter(watched, event);
    }
};

// Watches from the application object's construction on, which the start-up makes itself.
void WatchShownWindows()
{
    if (!Env("SX_PROBE_SHOWN").empty())
        QCoreApplication::instance()->installEventFilter(new ShownWindows(QCoreApplication::instance()));
}
Q_COREAPP_STARTUP_FUNCTION(WatchShownWindows)

class ProbeFactory : public MainWindowFactory {
public:
    std::unique_ptr<QWidget> CreateMainWindow(StartupRequest& requests) override
    {
        if (const std::string text = Env("SX_PROBE_TEXT"); !text.empty()) {
            const size_t bar = text.find('|');
            Log(QCoreApplication::translate(text.substr(0, bar).c_str(), text.substr(bar + 1).c_str()).toStdString());
            return nullptr;
        }
        if (const std::string folder = Env("SX_PROBE_LOCALE"); !folder.empty()) {
            NoteLocale(folder);
            return nullptr;
        }
        if (!Env("SX_PROBE_SAVE").empty()) {
            WriteUnderLimits(Env("SX_PROBE_SAVE"));
            return nullptr;
        }
        auto window = std::make_unique<StandInWindow>(requests, Env("SX_PROBE_LOG"));
        requests.BeginConstruction();
        window->show();
        requests.EndConstruction();
        // Once the loop runs, the hand-over socket listens.
        QTimer::singleShot(0, window.get(), [w = window.get()] { w->Note("started"); });
        return window;
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ProbeFactory factory;
    const int status = SonatrixMain(argc, argv, factory);
    if (!Env("SX_PROBE_CODECS").empty())
        Log(SxFfmpeg::Loaded() ? "codecs loaded" : "codecs not loaded");
    if (!Env("SX_PROBE_LIBRARIES").empty()) {
        for (const char* library : {"libportaudio.so", "libasound.so", "libjack.so", "libQt6Network.so"})
            Log(std::string(library) + (SxTest::Mapped(library) ? " mapped" : " not mapped"));
    }
    std::stringstream names(Env("SX_PROBE_MAPPED"));
    for (std::string name; std::getline(names, name, ',');)
        Log(name + (SxTest::Mapped(name) ? " mapped" : " not mapped"));
    return status;
}
