// The visual panes' costs, on the offscreen platform:
// - a frame of a 263 x 60 pane: its surface copied to the front image and the pane painted from it (goal at most
//   0.1 ms), beside memcpy of the same bytes and beside a Draw that changes nothing;
// - the refresh tick at 50 frames a second: how far each tick's interval strays from 20 ms (p50, p99, max) over
//   250 ticks, beside a bare timer loop on the same kind of timer;
// - the refresh thread's CPU time per second with four idle panes (blank visuals, nothing playing) at 60 frames
//   a second, beside the bare timer loop's, and the time per second spent inside its passes;
// - the draw of each built-in visual with fresh data on a 400 x 150 pane (goal: at most 3 x one full-pane FadeStep
//   measured in the same run; the spinning logo against an empty OpenGL frame, where OpenGL is available);
// - the four default panes (time and status, VU meter, flames, bars) at 60 frames a second for 10 s of a playing
//   sine, fed as the control window feeds them (the newest 2048 frames and their spectrum each frame): the
//   refresh thread's CPU time per second (goal at most 200 ms, a fifth of one core).
// Each figure of a pane comes at ratio:1 and ratio:2, the device pixels a point of the screen the pane stands on (two
// offscreen screens, 96 and 192 dots an inch): at 2 a built-in visual draws four times the pixels, and the goals are
// the same. Its peer (memcpy, the full-pane FadeStep) works on the pixels of the same ratio.
#include "engine/Fourier.h"
#include "visuals/PaneLevels.h"
#include "visuals/VisualBase.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualGl.h"
#include "visuals/VisualPanes.h"
#include "visuals/VisualSurface.h"
#include "visuals/VisualWindow.h"

#include <GL/gl.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 263;
constexpr int kHeight = 60;

// The screen of that many device pixels a point (the benchmark's argument); null when there is none.
QScreen* ScreenOf(int ratio)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == ratio)
            return screen;
    return nullptr;
}

// False, with the benchmark skipped, when no screen has the ratio it asks for (the platform was chosen from outside).
bool HasScreen(benchmark::State& state, int ratio)
{
    if (ScreenOf(ratio))
        return true;
    state.SkipWithError("no screen of that ratio: QT_QPA_PLATFORM was set without the benchmark's screens");
    return false;
}

// Shows a host window on the screen of that ratio.
void ShowOn(QWidget& host, int ratio)
{
    host.move(ScreenOf(ratio)->geometry().topLeft() + QPoint(20, 20));
    host.show();
    if (host.windowHandle())
        host.windowHandle()->setScreen(ScreenOf(ratio));
    QApplication::processEvents();
    QApplication::processEvents();
}

// A built-in visual that reports a changed surface every frame without drawing: the frame's cost is the host's
// alone, at the device pixels of the pane's screen.
struct Unchanged final : SXVisual {
    Unchanged() : SXVisual(VisualBlank) {}
    bool Draw(const Svp::DrawInfo*) override { return true; }
};

struct ShownPane {
    QWidget host;
    VisualWindow* window;
    explicit ShownPane(int ratio)
    {
        host.resize(kWidth + 20, kHeight + 20);
        window = new VisualWindow(&host);
        window->setGeometry(10, 10, kWidth, kHeight);
        window->SetVisual(new Unchanged(), "unchanged");
        ShowOn(host, ratio);
    }
};

void FrameBlitAndPaint(benchmark::State& state)
{
    const int ratio = int(state.range(0));
    if (!HasScreen(state, ratio))
        return;
    ShownPane pane(ratio);
    QImage screen(kWidth * ratio, kHeight * ratio, QImage::Format_ARGB32_Premultiplied); // what a backing store holds
    screen.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        pane.window->HandOver(0.0, nullptr, nullptr, Svp::DataRunning);
        pane.window->Blit();
        QCoreApplication::sendPostedEvents(pane.window, QEvent::MetaCall);
        pane.window->render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2 * ratio * ratio);
}
BENCHMARK(FrameBlitAndPaint)->ArgName("ratio")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The part of the frame that is no copy: a Draw with the surface's painter, changing nothing.
void FrameDrawOnly(benchmark::State& state)
{
    if (!HasScreen(state, int(state.range(0))))
        return;
    ShownPane pane(int(state.range(0)));
    for (auto _ : state)
        pane.window->HandOver(0.0, nullptr, nullptr, Svp::DataRunning);
}
BENCHMARK(FrameDrawOnly)->ArgName("ratio")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void MemcpySurface(benchmark::State& state)
{
    const int ratio = int(state.range(0));
    std::vector<uint8_t> from(size_t(Svp::SurfaceRowBytes(kWidth * ratio)) * kHeight * ratio, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}
BENCHMARK(MemcpySurface)->ArgName("ratio")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Deviations of the intervals between ticks from the period, in ms.
void ReportJitter(benchmark::State& state, const std::vector<Clock::time_point>& ticks, double periodMs)
{
    std::vector<double> deviation;
    for (size_t i = 1; i < ticks.size(); ++i)
        deviation.push_back(
            std::abs(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count() - periodMs));
    std::sort(deviation.begin(), deviation.end());
    auto at = [&](double q) { return deviation[std::min(deviation.size() - 1, size_t(q * deviation.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = deviation.back();
    state.counters["ticks"] = double(ticks.size());
}

constexpr int kTicks = 250;

void TickJitter50(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Clock::time_point> ticks;
        ticks.reserve(kTicks + 8);
        VisualThread thread(50);
        std::atomic<int> count{0};
        thread.SetCompute([&] {
            if (count.load() < kTicks) {
                ticks.push_back(Clock::now());
                ++count;
            }
        });
        thread.Resume();
        while (count.load() < kTicks)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        thread.Stop();
        ReportJitter(state, ticks, 20.0);
    }
}
BENCHMARK(TickJitter50)->Iterations(1)->Unit(benchmark::kMillisecond);

// The machine's own: a thread that does nothing but wait on a periodic timer, for `ticks` ticks; the thread's
// CPU time goes to `cpu`.
std::vector<Clock::time_point> BareTimerLoop(int periodMs, int ticks, double& cpuSeconds)
{
    std::vector<Clock::time_point> at;
    at.reserve(size_t(ticks));
    std::thread loop([&] {
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        itimerspec period{};
        period.it_interval.tv_nsec = periodMs * 1000000L;
        period.it_value = period.it_interval;
        timerfd_settime(fd, 0, &period, nullptr);
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        for (int i = 0; i < ticks; ++i) {
            uint64_t expirations;
            if (read(fd, &expirations, sizeof expirations) != sizeof expirations)
                break;
            at.push_back(Clock::now());
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        cpuSeconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
        close(fd);
    });
    loop.join();
    return at;
}

void BareTimerJitter50(benchmark::State& state)
{
    for (auto _ : state) {
        double cpu = 0;
        ReportJitter(state, BareTimerLoop(20, kTicks, cpu), 20.0);
    }
}
BENCHMARK(BareTimerJitter50)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads the refresh thread's CPU clock at each frame (Gather runs on that thread), from the tenth frame on.
class CpuFeed final : public VisualFeed {
public:
    void Gather(VisualFrame&) override
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        const double seconds = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
        // From the tenth frame on: the thread's first painters set up what every later one reuses.
        if (++frames == 10) {
            first = seconds;
            firstAt = Clock::now();
        }
        last = seconds;
        lastAt = Clock::now();
    }
    int frames = 0;
    double first = 0, last = 0; // CPU seconds of the thread
    Clock::time_point firstAt, lastAt;
};

void IdleFourPanesCpu(benchmark::State& state)
{
    const int ratio = int(state.range(0));
    if (!HasScreen(state, ratio))
        return;
    for (auto _ : state) {
        QWidget host;
        host.resize(4 * (kWidth + 10), kHeight + 20);
        VisualPanes panes(60);
        VisualWindow* windows[PaneCount];
        for (int i = 0; i < PaneCount; ++i) {
            windows[i] = new VisualWindow(&host);
            windows[i]->setGeometry(5 + i * (kWidth + 10), 10, kWidth, kHeight);
            windows[i]->SetVisual(CreateBuiltinVisual("空白"), "空白 <Sonatrix*>");
            panes.SetPane(i, windows[i]);
        }
        ShowOn(host, ratio);
        CpuFeed feed;
        panes.SetFeed(&feed);
        // The passes timed from inside as well: the thread's CPU clock counts in the scheduler's ticks on some
        // machines, the steady clock around the passes does not (it leaves out only the wake-up itself).
        std::atomic<int64_t> busy{0};
        panes.Thread().SetCompute([&] {
            const auto begin = Clock::now();
            panes.Compute();
            panes.Blit();
            if (feed.frames >= 10)
                busy += (Clock::now() - begin).count();
        });
        panes.Thread().SetBlit(nullptr);
        const auto started = Clock::now();
        panes.Resume();
        while (Clock::now() - started < std::chrono::seconds(3)) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        panes.Stop();
        const double wall = std::chrono::duration<double>(feed.lastAt - feed.firstAt).count();
        state.counters["cpu_ms_per_s"] = (feed.last - feed.first) * 1000.0 / wall;
        state.counters["busy_ms_per_s"] =
            std::chrono::duration<double, std::milli>(Clock::duration(busy.load())).count() / wall;
        state.counters["frames"] = double(feed.frames - 10);
        for (int i = 0; i < PaneCount; ++i)
            panes.SetPane(i, nullptr);
    }
}
BENCHMARK(IdleFourPanesCpu)->ArgName("ratio")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BareTimerCpu60(benchmark::State& state)
{
    for (auto _ : state) {
        double cpu = 0;
        const auto ticks = BareTimerLoop(17, 180, cpu);
        const double wall = std::chrono::duration<double>(ticks.back() - ticks.front()).count();
        state.counters["cpu_ms_per_s"] = cpu * 1000.0 / wall;
    }
}
BENCHMARK(BareTimerCpu60)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kDrawWidth = 400;
constexpr int kDrawHeight = 150;
constexpr int kFreshFrames = 16;

// Frames of a sine whose amplitude and pitch change from frame to frame, with their spectra: every draw gets data
// it has not seen in the frame before.
struct FreshData {
    std::vector<std::vector<float>> samples, spectra;
    FreshData()
    {
        Fourier fourier(11);
        for (int f = 0; f < kFreshFrames; ++f) {
            std::vector<float> s(2 * Svp::SampleFrames), levels(2 * Svp::SpectrumBins);
            const double amplitude = 0.2 + 0.75 * f / kFreshFrames;
            for (int i = 0; i < Svp::SampleFrames; ++i) {
                s[size_t(2 * i)] = float(amplitude * std::sin(0.05 * (f + 1) * i));
                s[size_t(2 * i + 1)] = float(amplitude * std::cos(0.031 * (f + 2) * i));
            }
            PaneLevels(fourier, s.data(), 2, 100, levels.data());
            samples.push_back(std::move(s));
            spectra.push_back(std::move(levels));
        }
    }
};

// The surface of a 400 x 150 pane at `ratio` device pixels a point, for the painter a pane gives a visual.
struct DrawSurface {
    explicit DrawSurface(int r = 1) : ratio(r) { image.setDevicePixelRatio(ratio); }
    int ratio;
    int width = kDrawWidth * ratio, height = kDrawHeight * ratio;
    std::vector<uint8_t> memory = std::vector<uint8_t>(size_t(Svp::SurfaceRowBytes(width) * height));
    QImage image{memory.data(), width, height, Svp::SurfaceRowBytes(width), QImage::Format_RGB16};
    SurfaceView View() { return SurfaceView{reinterpret_cast<uint16_t*>(memory.data()), width, height, double(ratio)}; }
};

void FullPaneFadeStep(benchmark::State& state)
{
    DrawSurface surface(int(state.range(0)));
    int64_t n = 0;
    for (auto _ : state) {
        // Bright enough that every pixel still changes: refilled before it could fade to black.
        if (n++ % 24 == 0) {
            state.PauseTiming();
            FillSurfaceRect(surface.View(), 0, 0, kDrawWidth, kDrawHeight, 0xFFFF);
            state.ResumeTiming();
        }
        FadeStep(surface.View(), 0, 0, kDrawWidth, kDrawHeight);
        benchmark::DoNotOptimize(surface.memory.data());
    }
}
BENCHMARK(FullPaneFadeStep)->ArgName("ratio")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void VisualDraw(benchmark::State& state, int index)
{
    static const FreshData data;
    const int ratio = int(state.range(0));
    Svp::Visual* visual = CreateBuiltinVisual(BuiltinVisualName(index));
    static_cast<SXVisual*>(visual)->ratio = ratio;
    Svp::State pane;
    pane.width = kDrawWidth;
    pane.height = kDrawHeight;
    pane.channelSelector = index == VisualLevel ? 3 : 1;
    pane.playState = Svp::Playing;
    visual->SetState(&pane, Svp::StateAll);
    DrawSurface surface(ratio);
    QPainter painter;
    BeginSurfacePainter(painter, surface.image);
    Svp::DrawInfo info{};
    info.dc = &painter;
    info.pixels = reinterpret_cast<uint16_t*>(surface.memory.data());
    info.dataState = Svp::DataRunning;
    int frame = 0;
    for (auto _ : state) {
        info.samples = data.samples[size_t(frame % kFreshFrames)].data();
        info.spectrum = data.spectra[size_t(frame % kFreshFrames)].data();
        info.time = frame / 60.0;
        ++frame;
        benchmark::DoNotOptimize(visual->Draw(&info));
    }
    visual->Release();
}

// The logo and an empty frame through the same OpenGL context, where one can be made.
void OpenGlDraw(benchmark::State& state, bool logo)
{
    std::unique_ptr<VisualGl> gl = VisualGl::Create();
    if (!gl) {
        state.SkipWithError("no OpenGL context on this platform");
        return;
    }
    const int ratio = int(state.range(0));
    DrawSurface surface(ratio);
    gl->SetTarget(reinterpret_cast<uint16_t*>(surface.memory.data()), surface.width, surface.height);
    struct Empty final : Svp::Visual {
        const char* GetName() override { return "empty"; }
    };
    Svp::Visual* visual = logo ? CreateBuiltinVisual(BuiltinVisualName(VisualLogo)) : new Empty();
    if (logo)
        static_cast<SXVisual*>(visual)->ratio = ratio;
    Svp::State pane;
    pane.width = kDrawWidth;
    pane.height = kDrawHeight;
    visual->SetState(&pane, Svp::StateAll);
    Svp::DrawInfo info{};
    info.gl = gl.get();
    info.pixels = reinterpret_cast<uint16_t*>(surface.memory.data());
    for (auto _ : state) {
        if (logo) {
            benchmark::DoNotOptimize(visual->Draw(&info));
        } else if (gl->MakeCurrent()) {
            // An empty frame: cleared and finished, as every frame is.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinish();
            gl->DoneCurrent();
        }
    }
    visual->Release();
}
BENCHMARK_CAPTURE(OpenGlDraw, EmptyFrame, false)->ArgName("ratio")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenGlDraw, Logo, true)->ArgName("ratio")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Registers one draw benchmark per built-in visual that paints without OpenGL, named by its row.
const bool registered = [] {
    static const char* const names[BuiltinVisualCount] = {"Bar3D", "Analog",   "BarFlat",     "Blank",    "Inferno",
                                                          "Bulge", "Envelope", "Spectrogram", "Spectrum", "Logo",
                                                          "Info",  "Level",    "Waterfall",   "Wave",     "XY"};
    for (int i = 0; i < BuiltinVisualCount; ++i)
        if (BuiltinVisualBuilt(i) && i != VisualLogo)
            benchmark::RegisterBenchmark((std::string("VisualDraw/") + names[i]).c_str(), VisualDraw, i)
                ->ArgName("ratio")
                ->Arg(1)
                ->Arg(2)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

// The control window's feed in the same shape: the newest 2048 frames of a sine that plays on, and their spectrum.
class SineFeed final : public VisualFeed {
public:
    SineFeed() : fourier_(11), samples_(2 * Svp::SampleFrames), spectrum_(2 * Svp::SpectrumBins) {}
    void Gather(VisualFrame& frame) override
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        const double seconds = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
        if (++frames == 10) {
            first = seconds;
            firstAt = Clock::now();
        }
        last = seconds;
        lastAt = Clock::now();
        const int64_t end = position_ += 44100 / 60;
        for (int i = 0; i < Svp::SampleFrames; ++i) {
            const double t = double(end - Svp::SampleFrames + i) / 44100;
            samples_[size_t(2 * i)] = float(0.6 * std::sin(2 * M_PI * 440 * t));
            samples_[size_t(2 * i + 1)] = float(0.4 * std::sin(2 * M_PI * 1250 * t));
        }
        PaneLevels(fourier_, samples_.data(), 2, 100, spectrum_.data());
        frame.dataState = Svp::DataRunning;
        frame.playState = Svp::Playing;
        frame.samples = samples_.data();
        frame.spectrum = spectrum_.data();
        frame.time = double(end) / 44100;
    }
    int frames = 0;
    double first = 0, last = 0;
    Clock::time_point firstAt, lastAt;

private:
    Fourier fourier_;
    std::vector<float> samples_, spectrum_;
    int64_t position_ = 0;
};

void FourDefaultPanesCpu(benchmark::State& state)
{
    const int ratio = int(state.range(0));
    if (!HasScreen(state, ratio))
        return;
    const int defaults[PaneCount] = {VisualInfo, VisualLevel, VisualInferno, VisualBarFlat};
    const QRect places[PaneCount] = {{5, 5, 100, 20}, {113, 5, 260, 20}, {5, 32, 400, 150}, {410, 32, 400, 150}};
    for (auto _ : state) {
        QWidget host;
        host.resize(820, 190);
        VisualPanes panes(60);
        VisualWindow* windows[PaneCount];
        for (int i = 0; i < PaneCount; ++i) {
            windows[i] = new VisualWindow(&host);
            windows[i]->setGeometry(places[i]);
            windows[i]->SetChannelSelector(i == PaneLeft ? 1 : i == PaneRight ? 2 : 3);
            windows[i]->SetVisual(CreateBuiltinVisual(BuiltinVisualName(defaults[i])), BuiltinVisualName(defaults[i]));
            panes.SetPane(i, windows[i]);
        }
        ShowOn(host, ratio);
        SineFeed feed;
        panes.SetFeed(&feed);
        const auto started = Clock::now();
        panes.Resume();
        while (Clock::now() - started < std::chrono::seconds(10)) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        panes.Stop();
        const double wall = std::chrono::duration<double>(feed.lastAt - feed.firstAt).count();
        state.counters["cpu_ms_per_s"] = (feed.last - feed.first) * 1000.0 / wall;
        state.counters["frames"] = double(feed.frames - 10);
        for (int i = 0; i < PaneCount; ++i)
            panes.SetPane(i, nullptr);
    }
}
BENCHMARK(FourDefaultPanesCpu)->ArgName("ratio")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two offscreen screens side by side, of one and two device pixels a point, in a file of the temporary folder.
std::string ScreensFile()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/sx-bench-visuals-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    std::ofstream(path) << R"({"screens": [
        {"name": "one", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96},
        {"name": "two", "x": 1600, "y": 0, "width": 3200, "height": 2000, "logicalDpi": 192, "logicalBaseDpi": 96}]})";
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string screens = ScreensFile();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!screens.empty())
        unlink(screens.c_str());
    return 0;
}
