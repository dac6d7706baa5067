// The program's start-up and its file command: the main window constructed (every start-up stage, managers, control
// window and menus) until it is shown and painted, and a 4 GiB WAV opened through the file command until the first
// paint of its sound window, beside the time to merely stat and map the same file. The settings store and the
// files live in a folder beside the program; the 4 GiB file is sparse.
//
// Then whole processes, as a user starts them, each timed from its start on the wall clock: the program's entry
// until its main window's first paint, beside a bare Qt window in a process of the same libraries; the program's
// command-line batch of one stereo WAV file of a second, converted as the batch benchmark converts (16-bit AIFF at
// 48 kHz through a chain holding a volume of -6 dB), beside sox doing the same conversion; and the batch of 24 WAV
// files of 30 s, beside sox over the same files as many at a time as there are processors (xargs -P). Goals: the
// one-file batch at most 10x sox's time, the 24 files at most 0.8x. Run with
// --benchmark_enable_random_interleaving=true so that other work on a shared machine weighs on both sides alike.
//
// And where the one-file batch's time goes, phase by phase as the start notes them (the libraries and the program's
// set-up before main, the application object, the translation, the settings, the two plug-in managers, the progress
// window shown and first painted where it is drawn at all (where nothing shows it is not), the run, the exit), beside
// bench_BareWindow, a program of Qt's libraries alone that shows one window with a line of text. Goals: what is ours
// (the batch's time less the bare window's) below half the batch's time, and the whole one-file batch at most 1.5x the
// bare window's whole process, both for the conversion and for a preset that keeps the file's type (the README's
// kind), on each of two platforms, both sides of a ratio always on the same one: Qt's offscreen platform, where a
// script or a server runs the batch (the README's own recipe) and the batch never draws its window, and an X display
// of Xvfb's started here, where the progress window is drawn as the bare window is. The rows name the platform
// ("/on_xvfb:0" offscreen, ":1" on Xvfb); without Xvfb the Xvfb rows say so and the rest run. Every other process
// started runs on Xvfb where it could be started, else off the screen.
//
// The 24 files of 30 s through the program's command line are the batch a user meets: the program's start, its
// settings store and its plug-in managers included (bench_Batch's BatchBesidePeers runs the same conversion inside the
// benchmark's own process, without any of them). Its sox peer is started without a shell per file: xargs starts each
// sox with its nine arguments itself, read from a file of arguments, as bench_Batch does.
#include "bench/BenchChains.h"
#include "bench/BenchFiles.h"
#include "bench/Medians.h"
#include "display/WaveBox.h"
#include "display/WaveView.h"
#include "effects/BuiltinEffects.h"
#include "engine/SXRegistry.h"
#include "engine/Version.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "formats/Wave.h"
#include "plugins/PluginManager.h"
#include "shell/MainForm.h"
#include "shell/startup/Startup.h"
#include "shell/startup/StartupRequest.h"
#include "tools/batch/FormBatchProgress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMetaObject>
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "shell-bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// A WAV of 4 GiB less a little: a few frames from the writer, then the data chunk declared that long and the file
// extended without writing (it reads as silence).
const std::string& BigWave()
{
    static const std::string path = [] {
        const std::string p = (Folder() / "big.wav").string();
        {
            Wave wave;
            WaveFormat format;
            format.block.Make(WaveFormatBlock::TagPcm);
            format.block.SetChannels(2);
            format.block.SetRate(44100);
            format.block.SetBytesPerSecond(44100 * 4);
            format.block.SetBlockAlign(4);
            format.block.SetBits(16);
            const std::vector<float> frames(32, 0.25f);
            if (wave.OpenWrite(p.c_str(), &format) != 0 || wave.Write(frames.data(), 16) != 0 || wave.CloseWrite() != 0)
                std::abort();
        }
        BenchFiles::StretchWave(p);
        return p;
    }();
    return path;
}

// Counts the paints of the widget it watches.
class PaintCounter : public QObject {
public:
    int painted = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted;
        return QObject::eventFilter(watched, event);
    }
};

void RunUntilPainted(const PaintCounter& counter)
{
    QElapsedTimer limit;
    limit.start();
    while (counter.painted == 0 && limit.elapsed() < 10000)
        QCoreApplication::processEvents();
}

// The main window from the first line of its construction to its first paint.
void StartUpToShown(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        StartupRequest requests;
        auto form = std::make_unique<TMainForm>(requests);
        PaintCounter counter;
        form->installEventFilter(&counter);
        form->show();
        RunUntilPainted(counter);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (counter.painted == 0)
            state.SkipWithError("the main window was never painted");
        form->removeEventFilter(&counter);
        form.reset();
    }
}
BENCHMARK(StartUpToShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The file command on a 4 GiB WAV, to the first paint of the new sound window's wave.
void OpenBigWaveFromTheFileCommand(benchmark::State& state)
{
    const std::string& path = BigWave();
    StartupRequest requests;
    TMainForm form(requests);
    form.resize(1000, 600);
    form.show();
    for (auto _ : state) {
        PaintCounter counter;
        const auto start = std::chrono::steady_clock::now();
        TWaveView* view = form.OpenFileWindow(path);
        if (view) {
            view->MainBox()->installEventFilter(&counter);
            RunUntilPainted(counter);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!view || counter.painted == 0 || view->Sound().TotalLength() < 1000000000) {
            state.SkipWithError("the sound window did not open or was never painted");
            break;
        }
        view->MainBox()->removeEventFilter(&counter);
        form.DeleteSoundWindow(view);
    }
}
BENCHMARK(OpenBigWaveFromTheFileCommand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The floor: stat the same file and map it whole.
void StatAndMapTheFile(benchmark::State& state)
{
    const std::string& path = BigWave();
    for (auto _ : state) {
        struct stat info {};
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || fstat(fd, &info) != 0) {
            state.SkipWithError("cannot open the file");
            break;
        }
        void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        benchmark::DoNotOptimize(map);
        if (map != MAP_FAILED)
            munmap(map, static_cast<size_t>(info.st_size));
        close(fd);
    }
}
BENCHMARK(StatAndMapTheFile)->Unit(benchmark::kMicrosecond);

// ---- whole processes

constexpr const char* kPaintChild = "--first-paint";
constexpr const char* kQtPaintChild = "--qt-first-paint";
constexpr const char* kPhasesChild = "--batch-phases";
constexpr int kBatchFiles = 24;

// The platforms a whole process runs on, as a row's argument.
enum Platform : int { kOffscreen = 0, kOnXvfb = 1 };
// Points the environment every child inherits at the platform; false for Xvfb when none could be started.
bool UsePlatform(int platform);
// The platform of the rows that name none: Xvfb where it could be started, else off the screen.
int DefaultPlatform();
std::string PlatformText(int platform);

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

extern "C" char** environ;

// Starts a program with the arguments, its standard output into `output` when that is not negative (else nowhere,
// like its error stream); its process id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, int output = -1)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool Exited(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds from the start of the process until it ends; negative when it failed.
double Run(const std::vector<std::string>& arguments)
{
    const double start = Now();
    const pid_t pid = Spawn(arguments);
    return Exited(pid) ? Now() - start : -1.0;
}

// A process run to its end with its standard output read: what it wrote, the time on the monotonic clock when it was
// started and when it had ended; false when it failed.
struct Finished {
    std::string output;
    double started = 0;
    double ended = 0;
};
bool RunReading(const std::vector<std::string>& arguments, Finished& finished)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    finished.started = Now();
    const pid_t pid = Spawn(arguments, pipeEnds[1]);
    close(pipeEnds[1]);
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        finished.output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    const bool exited = Exited(pid);
    finished.ended = Now();
    return exited;
}

// Seconds from the start of this benchmark program run as a child in the mode until the time on the monotonic clock
// that the child writes when its window is first painted; negative when it wrote none.
double UntilPainted(const char* mode)
{
    Finished child;
    if (!RunReading({std::filesystem::read_symlink("/proc/self/exe").string(), mode}, child) || child.output.empty())
        return -1.0;
    return std::strtod(child.output.c_str(), nullptr) - child.started;
}

// In a child: writes the time of the watched window's first paint and ends the message loop.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            std::printf("%.9f\n", Now());
            std::fflush(stdout);
            // The loop ends as it is, without asking the windows to close (a control window refuses: it only hides).
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

// The child of kPaintChild: the program's entry with its own main window.
class PaintedProgram : public MainWindowFactory {
public:
    std::unique_ptr<QWidget> CreateMainWindow(StartupRequest& requests) override
    {
        auto form = std::make_unique<TMainForm>(requests);
        form->installEventFilter(&painted_);
        form->show();
        return form;
    }

private:
    FirstPaint painted_;
};

int PaintChild(int argc, char** argv)
{
    PaintedProgram factory;
    return SonatrixMain(argc, argv, factory);
}

// The child of kQtPaintChild: an empty main window of Qt's, and nothing else.
int QtPaintChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    FirstPaint painted;
    window.installEventFilter(&painted);
    window.resize(800, 560);
    window.show();
    return QApplication::exec();
}

// ---- where a batch's start goes

// In the child of kPhasesChild: one line "<phase> <time on the monotonic clock>" for each phase as it ends.
void WritePhase(const char* phase)
{
    std::printf("%s %.9f\n", phase, Now());
    std::fflush(stdout);
}

// The fonts are read where the first window's text is first measured (the batch dialog the run fills): the child
// reads them as a phase of their own right after the translation, as the bare window does after its application
// object, so that the two compare.
void NotePhase(const char* phase)
{
    WritePhase(phase);
    if (std::strcmp(phase, "translation") == 0) {
        (void)QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("正在处理 one.wav"));
        WritePhase("fonts");
    }
}

bool watchingPhases = false;

// The progress window's first show and the end of its first paint, which the start does not note itself.
class ProgressWindowPhases : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && dynamic_cast<TBatchProgressForm*>(widget->window())) {
            if (event->type() == QEvent::Show && widget->isWindow() && !shown) {
                shown = true;
                WritePhase("window shown");
            } else if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                // Once the paint that begins here has drawn the whole window.
                QMetaObject::invokeMethod(
                    this, [] { WritePhase("window painted"); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool shown = false;
    bool painted = false;
};

void WatchProgressWindow()
{
    if (watchingPhases)
        QCoreApplication::instance()->installEventFilter(new ProgressWindowPhases(QCoreApplication::instance()));
}
Q_COREAPP_STARTUP_FUNCTION(WatchProgressWindow)

// A batch makes no main window; the factory is never asked.
class NoMainWindow : public MainWindowFactory {
public:
    std::unique_ptr<QWidget> CreateMainWindow(StartupRequest&) override { return nullptr; }
};

// The child of kPhasesChild: the program's entry on the command line that follows the mode, with its phases noted.
int PhasesChild(int argc, char** argv)
{
    WritePhase("main");
    watchingPhases = true;
    SetStartPhaseNote(NotePhase);
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    NoMainWindow factory;
    const int status = SonatrixMain(static_cast<int>(arguments.size()), arguments.data(), factory);
    WritePhase("application ended");
    return status;
}

// Phase lines of a child as (phase, seconds since the one before, the first since the process was started), then
// "process ended".
std::vector<std::pair<std::string, double>> Phases(const Finished& child)
{
    std::vector<std::pair<std::string, double>> phases;
    std::istringstream lines(child.output);
    double before = child.started;
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.rfind(' ');
        if (space == std::string::npos)
            continue;
        const double at = std::strtod(line.c_str() + space + 1, nullptr);
        phases.emplace_back(line.substr(0, space), at - before);
        before = at;
    }
    phases.emplace_back("process ended", child.ended - before);
    return phases;
}

// The order the phases came in (the first repetition's) and their medians, kept apart from the console's report.
struct PhaseFigures {
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> seconds;
    void Add(const std::vector<std::pair<std::string, double>>& phases)
    {
        for (const auto& [name, value] : phases) {
            if (seconds.find(name) == seconds.end())
                order.push_back(name);
            seconds[name].push_back(value);
        }
    }
    double Median(const std::string& name) const
    {
        const auto found = seconds.find(name);
        if (found == seconds.end() || found->second.empty())
            return 0;
        std::vector<double> values = found->second;
        std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
        return values[values.size() / 2];
    }
};
// By platform.
PhaseFigures batchPhases[2];
PhaseFigures barePhases[2];

// A row of whole processes: each repetition one process, timed by the row itself.
void WholeProcesses(benchmark::internal::Benchmark* row)
{
    row->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(9);
}

// The same on each platform, off the screen first.
void OnEachPlatform(benchmark::internal::Benchmark* row)
{
    WholeProcesses(row->ArgName("on_xvfb")->Arg(kOffscreen)->Arg(kOnXvfb));
}

// Each iteration one process on the platform, timed by `measure`: its seconds, negative when the process failed.
template <class Measure>
void TimedProcess(benchmark::State& state, Measure measure, const char* failure, int platform = DefaultPlatform())
{
    if (!UsePlatform(platform)) {
        state.SkipWithError("no Xvfb could be started");
        return;
    }
    for (auto _ : state) {
        const double seconds = measure();
        if (seconds < 0) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void ProgramToFirstPaint(benchmark::State& state)
{
    TimedProcess(
        state, [] { return UntilPainted(kPaintChild); }, "the program's main window was never painted");
}
BENCHMARK(ProgramToFirstPaint)->Apply(WholeProcesses);

void QtWindowToFirstPaint(benchmark::State& state)
{
    TimedProcess(
        state, [] { return UntilPainted(kQtPaintChild); }, "the Qt window was never painted");
}
BENCHMARK(QtWindowToFirstPaint)->Apply(WholeProcesses);

// The inputs of the batches, made once by sox, and the preset of the conversion the batch benchmark times (16-bit
// stereo AIFF at 48 kHz through a chain holding a volume of -6 dB) into a folder of their own.
struct BatchInputs {
    std::string one;
    std::vector<std::string> many;
    std::string out = (Folder() / "batch-out").string();
    // sox's arguments for each of the many files, nine to a file, as xargs reads them.
    std::string soxArguments = (Folder() / "sox-arguments").string();
};

// The texts the batch dialog stores for the first 16-bit stereo attribute of the AIFF type: its type and attribute.
std::pair<std::string, std::string> AiffTexts(AudioManager& formats)
{
    SaveFormatList list(&formats);
    for (int type = 0; type < list.Count(); ++type) {
        if (list.GetExtension(type) != "aiff")
            continue;
        for (const std::string& attribute : list.GetAttributes(type))
            if (attribute.find("16 bit") != std::string::npos && attribute.find("立体声") != std::string::npos)
                return {list.GetTypeNames()[static_cast<size_t>(type)], attribute};
    }
    std::abort();
}

void SaveConversionPreset(const std::string& out)
{
    EffectManager effects(BuiltinModuleName, &BuiltinEffectRecord(), false);
    BenchChains::SaveVolumeChain(effects, "Bench volume", -6);
    AudioManager formats(false);
    const auto [type, attribute] = AiffTexts(formats);
    SXRegistry preset("Batch\\Presets\\Convert");
    preset.WriteBool("ConvertAll", true);
    preset.WriteString("SaveType", type);
    preset.WriteString("Attributes", attribute);
    preset.WriteBool("RateBox", true);
    preset.WriteInteger("Rate", 48000);
    preset.WriteBool("CommonFolder", true);
    preset.WriteString("Folder", out);
    preset.WriteBool("Overwrite", true);
    SXRegistry("Batch\\Presets\\Convert\\Process").WriteString("0", "Bench volume");
}

// The README's own kind of preset: a volume step, each file saved in the type it came in (no type stored, so the
// batch window's type stays its first, Wave).
void SaveKeepTypePreset(const std::string& out)
{
    SXRegistry preset("Batch\\Presets\\Keep");
    preset.WriteBool("CommonFolder", true);
    preset.WriteString("Folder", out);
    preset.WriteBool("Overwrite", true);
    SXRegistry("Batch\\Presets\\Keep\\Process").WriteString("0", "Bench volume");
}

// sox's own conversion of the same kind: volume, then rate, without the dither the program does not add.
std::vector<std::string> SoxConversion(const std::string& in, const std::string& out)
{
    return {"sox", "-D", in, "-b", "16", out, "vol", "-6dB", "rate", "48000"};
}

// The arguments of sox's conversion of each of the many files but the command's name (nine to a file), quoted for
// xargs, one file to a line.
void WriteSoxArguments(const BatchInputs& inputs)
{
    std::FILE* file = std::fopen(inputs.soxArguments.c_str(), "w");
    if (!file)
        std::abort();
    for (size_t i = 0; i < inputs.many.size(); ++i) {
        const std::vector<std::string> words =
            SoxConversion(inputs.many[i], inputs.out + "/sox" + std::to_string(i) + ".aiff");
        for (size_t w = 1; w < words.size(); ++w)
            std::fprintf(file, "'%s'%c", words[w].c_str(), w + 1 < words.size() ? ' ' : '\n');
    }
    if (std::fclose(file) != 0)
        std::abort();
}

const BatchInputs& Inputs()
{
    static const BatchInputs inputs = [] {
        BatchInputs made;
        const std::filesystem::path in = Folder() / "batch-in";
        std::filesystem::create_directories(in);
        std::filesystem::create_directories(made.out);
        made.one = (in / "one.wav").string();
        if (Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", made.one, "synth", "1", "sine", "440"}) < 0)
            std::abort();
        for (int i = 0; i < kBatchFiles; ++i) {
            made.many.push_back((in / ("many" + std::to_string(i) + ".wav")).string());
            if (Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", made.many.back(), "synth", "30", "sine",
                     std::to_string(300 + 10 * i), "sine", "700"}) < 0)
                std::abort();
        }
        WriteSoxArguments(made);
        SaveConversionPreset(made.out);
        SaveKeepTypePreset(made.out);
        return made;
    }();
    return inputs;
}

// A whole run of the program or tool with the arguments, on the platform.
void Timed(benchmark::State& state, const std::vector<std::string>& arguments, const char* failure,
           int platform = DefaultPlatform())
{
    TimedProcess(
        state, [&arguments] { return Run(arguments); }, failure, platform);
}

void BatchOneFile(benchmark::State& state)
{
    Timed(state, {SX_PROGRAM, "-process:Convert", Inputs().one}, "the batch failed", static_cast<int>(state.range(0)));
}
BENCHMARK(BatchOneFile)->Apply(OnEachPlatform);

void BatchOneFileKeepingItsType(benchmark::State& state)
{
    Timed(state, {SX_PROGRAM, "-process:Keep", Inputs().one}, "the batch failed", static_cast<int>(state.range(0)));
}
BENCHMARK(BatchOneFileKeepingItsType)->Apply(OnEachPlatform);

// A process that notes its phases, each iteration one run of it on the row's platform, its phases kept in `into`
// (by platform).
void PhasedProcess(benchmark::State& state, const std::vector<std::string>& arguments, PhaseFigures* into,
                   const char* failure)
{
    const int platform = static_cast<int>(state.range(0));
    TimedProcess(
        state,
        [&] {
            Finished child;
            if (!RunReading(arguments, child))
                return -1.0;
            into[platform].Add(Phases(child));
            return child.ended - child.started;
        },
        failure, platform);
}

// The one-file batch again, in a child of this program that notes its phases.
void BatchOneFilePhases(benchmark::State& state)
{
    PhasedProcess(
        state,
        {std::filesystem::read_symlink("/proc/self/exe").string(), kPhasesChild, "-process:Convert", Inputs().one},
        batchPhases, "the batch failed");
}
BENCHMARK(BatchOneFilePhases)->Apply(OnEachPlatform);

// The bare window of Qt's libraries alone.
void BareWindowPhases(benchmark::State& state)
{
    PhasedProcess(state, {SX_BARE_WINDOW}, barePhases, "the bare window failed");
}
BENCHMARK(BareWindowPhases)->Apply(OnEachPlatform);

void SoxOneFile(benchmark::State& state)
{
    Timed(state, SoxConversion(Inputs().one, Inputs().out + "/sox.aiff"), "sox failed");
}
BENCHMARK(SoxOneFile)->Apply(WholeProcesses);

void BatchManyFiles(benchmark::State& state)
{
    std::vector<std::string> arguments{SX_PROGRAM, "-process:Convert"};
    arguments.insert(arguments.end(), Inputs().many.begin(), Inputs().many.end());
    Timed(state, arguments, "the batch failed");
}
BENCHMARK(BatchManyFiles)->Apply(WholeProcesses);

// sox over the same files, one process per file and as many at a time as processors; xargs starts each sox itself
// (no shell between them: the batch has no process per file either).
void SoxManyFiles(benchmark::State& state)
{
    const std::string processors = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    const size_t words = SoxConversion("", "").size() - 1;
    Timed(state, {"xargs", "-a", Inputs().soxArguments, "-n", std::to_string(words), "-P", processors, "sox"},
          "sox failed");
}
BENCHMARK(SoxManyFiles)->Apply(WholeProcesses);

// The batch's phases beside the bare window's, medians in milliseconds; a phase the bare window also has (the part
// before main, the application object, the first paint, the end) is printed on the same row.
void PrintPhases(int platform)
{
    const PhaseFigures& batch = batchPhases[platform];
    const PhaseFigures& theBare = barePhases[platform];
    if (batch.order.empty())
        return;
    const std::map<std::string, std::string> peer{{"main", "main"},
                                                  {"application", "application"},
                                                  {"fonts", "fonts"},
                                                  {"window painted", "painted"},
                                                  {"process ended", "process ended"}};
    std::printf("\nWhere the one-file batch's time goes on %s (medians of %zu starts, ms; each phase from the end "
                "of the one before):\n",
                PlatformText(platform).c_str(), batch.seconds.begin()->second.size());
    std::printf("  %-20s %8s %10s\n", "phase", "batch", "bare Qt");
    double ours = 0, bare = 0;
    std::set<std::string> matched;
    for (const std::string& name : batch.order) {
        const double median = batch.Median(name) * 1000;
        ours += median;
        const auto same = peer.find(name);
        if (same == peer.end() || theBare.seconds.count(same->second) == 0) {
            std::printf("  %-20s %8.1f\n", name.c_str(), median);
            continue;
        }
        const double theirs = theBare.Median(same->second) * 1000;
        bare += theirs;
        matched.insert(same->second);
        std::printf("  %-20s %8.1f %10.1f\n", name.c_str(), median, theirs);
    }
    // A phase of the bare window's that the batch has not (where nothing shows, its window is never painted).
    for (const std::string& name : theBare.order) {
        if (matched.count(name) != 0)
            continue;
        const double theirs = theBare.Median(name) * 1000;
        bare += theirs;
        std::printf("  %-20s %8s %10.1f\n", name.c_str(), "", theirs);
    }
    std::printf("  %-20s %8.1f %10.1f\n", "sum", ours, bare);
    std::printf("ours (the batch less the bare window) %.1f ms: %.0f %% of the batch (goal below 50 %%)\n", ours - bare,
                ours > 0 ? (ours - bare) / ours * 100 : 0.0);
}

// The row's name on the platform, as the figures know it.
std::string On(const char* row, int platform)
{
    return std::string(row) + "/on_xvfb:" + std::to_string(platform);
}

void Compare(const BenchMedians::Reporter& figures)
{
    const auto ms = [&](const std::string& name) { return figures.Seconds(name) * 1000; };
    const auto ratio = [&](const std::string& ours, const std::string& peer) {
        return figures.Seconds(peer) > 0 ? figures.Seconds(ours) / figures.Seconds(peer) : 0.0;
    };
    std::printf("\nMedians: main window painted %.0f ms after the start | a bare Qt window %.0f ms (%.2fx), on %s\n",
                ms("ProgramToFirstPaint"), ms("QtWindowToFirstPaint"),
                ratio("ProgramToFirstPaint", "QtWindowToFirstPaint"), PlatformText(DefaultPlatform()).c_str());
    const std::string offscreenBatch = On("BatchOneFile", kOffscreen);
    std::printf("one-file batch off the screen %.1f ms | sox %.1f ms (%.1fx, goal 10x)\n", ms(offscreenBatch),
                ms("SoxOneFile"), ratio(offscreenBatch, "SoxOneFile"));
    std::printf("one-file batch beside a bare Qt window with a line of text, both on the same platform (goal 1.5x):\n");
    for (const int platform : {kOffscreen, kOnXvfb}) {
        const std::string bare = On("BareWindowPhases", platform);
        if (figures.Repetitions(bare) == 0)
            continue;
        std::printf("  on %s:\n", PlatformText(platform).c_str());
        std::printf("    conversion to AIFF %.1f ms | bare window %.1f ms (%.2fx, goal 1.5x)\n",
                    ms(On("BatchOneFile", platform)), ms(bare), ratio(On("BatchOneFile", platform), bare));
        std::printf("    type kept (WAV)    %.1f ms | bare window %.1f ms (%.2fx, goal 1.5x)\n",
                    ms(On("BatchOneFileKeepingItsType", platform)), ms(bare),
                    ratio(On("BatchOneFileKeepingItsType", platform), bare));
    }
    std::printf("%d files of 30 s through the program's command line (its start, settings store and plug-ins "
                "included), on %s: batch %.0f ms | sox xargs -P%u %.0f ms (%.2fx, goal 0.8x)\n",
                kBatchFiles, PlatformText(DefaultPlatform()).c_str(), ms("BatchManyFiles"),
                std::max(1u, std::thread::hardware_concurrency()), ms("SoxManyFiles"),
                ratio("BatchManyFiles", "SoxManyFiles"));
    for (const int platform : {kOffscreen, kOnXvfb})
        PrintPhases(platform);
}

// ---- the platforms

// An X display of its own, a virtual one started here, where every window is drawn as on a desktop: the batch's
// progress window as much as the bare window (off the screen the batch draws nothing).
struct VirtualDisplay {
    pid_t server = -1;
    std::string name;
    ~VirtualDisplay()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};
VirtualDisplay display;

// Starts Xvfb on a free display, which it names on a pipe once it accepts connections; false without one. The server
// keeps going when its last client leaves, as a desktop's does (its window manager and panels stay connected): by
// default Xvfb starts over then, compiling its keymap again, and the next process to connect waited for that in
// whichever phase of its start first asked the server something, more or less of it by when the one before had left.
bool StartVirtualDisplay()
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    const std::string fd = std::to_string(ends[1]);
    std::vector<std::string> arguments{"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                       "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string number;
    char c = 0;
    while (started && read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ends[0]);
    if (!started || number.empty()) {
        if (started) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return false;
    }
    display.server = pid;
    display.name = ":" + number;
    return true;
}

bool UsePlatform(int platform)
{
    if (platform == kOffscreen) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return true;
    }
    if (display.server <= 0)
        return false;
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

int DefaultPlatform()
{
    return display.server > 0 ? kOnXvfb : kOffscreen;
}

std::string PlatformText(int platform)
{
    return platform == kOnXvfb ? "Xvfb " + display.name + " (xcb), every window drawn"
                               : "Qt's offscreen platform, where the batch's window is not drawn";
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SONATRIX_AUDIO", "null", 0);
    // A child runs on the settings store its parent gives it.
    if (argc > 1 && std::strcmp(argv[1], kPaintChild) == 0)
        return PaintChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kQtPaintChild) == 0)
        return QtPaintChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kPhasesChild) == 0)
        return PhasesChild(argc, argv);
    // A settings store of its own, as an installed program leaves it: no first-start question waits. The children
    // share it.
    const std::string registry = (Folder() / "registry.db").string();
    setenv("SONATRIX_REGISTRY", registry.c_str(), 1);
    QApplication app(argc, argv);
    {
        SXRegistry root;
        root.WriteString("Version", ProgramVersionText());
        SXRegistry presets("Presets");
        presets.WriteString("Installed", "1");
    }
    // This process's own rows stay off the screen; the processes it starts run on the platform their row names.
    StartVirtualDisplay();
    const int status = BenchMedians::Main(argc, argv, Compare);
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return status;
}
