#include "engine/Fourier.h"

#include "engine/File.h"
#include "engine/Serr.h"
#include "engine/VectorMath.h"
#include "platform/system/FileReplacement.h"
#include "platform/system/PosixFile.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace SxFourier {

// The two plans of one size, both between a frame of samples and a spectrum in separate buffers (FFTW's
// real transforms run markedly faster out of place). Executing a plan on other buffers of the same
// alignment is safe from any thread; making or destroying one is not.
struct Plans {
    fftwf_plan forward = nullptr; // r2c, N samples -> N/2 + 1 bins
    fftwf_plan inverse = nullptr; // c2r, N/2 + 1 bins -> N samples (overwrites the bins)
};

void FreeAligned::operator()(float* p) const noexcept
{
    fftwf_free(p);
}

} // namespace SxFourier

namespace {

using SxFourier::AlignedFloats;
using SxFourier::Plans;

// Every buffer a plan runs on comes from FFTW's allocator, so its alignment is the one the plan was made for.
AlignedFloats AllocateFloats(int count)
{
    AlignedFloats buffer(fftwf_alloc_real(static_cast<size_t>(count)));
    if (!buffer)
        throw Serr::Exception(Serr::StatusNoMemory);
    return buffer;
}

// The plan of one kind of a size, made with `flags` on scratch arrays of FFTW's alignment; null when FFTW gives none
// (with FFTW_WISDOM_ONLY: when it has no wisdom for it). The planner reads the arrays only for their alignment,
// unless the flags ask it to measure, which overwrites them.
fftwf_plan MakePlan(int m, bool inverse, unsigned flags, float* samples, float* spectrum)
{
    const int n = 1 << m;
    auto* bins = reinterpret_cast<fftwf_complex*>(spectrum);
    return inverse ? fftwf_plan_dft_c2r_1d(n, bins, samples, flags) : fftwf_plan_dft_r2c_1d(n, samples, bins, flags);
}

// FFTW's wisdom as text; empty when it cannot be exported.
std::string ExportWisdom()
{
    std::unique_ptr<char, decltype(&std::free)> text(fftwf_export_wisdom_to_string(), &std::free);
    return text ? std::string(text.get()) : std::string();
}

// The program's own plans file: FFTW's wisdom in the user's cache folder; empty without a cache folder. The measuring
// child finds it as the process that started it does, from the environment it inherits: no file is named to it, so it
// writes no other.
std::string WisdomFile()
{
    const std::string folder = SxSys::UserCacheFolder();
    return folder.empty() ? std::string() : folder + "/fftwf.wisdom";
}

// FFTW takes the wisdom of the plans file when it is a regular file (a link is followed, as the file's writer follows
// it). Anything else is neither read nor waited on: opening a named pipe waits for a writer, and the first transform
// reads the file holding the planner's lock. So the name is looked at before it is opened, and what was opened (without
// waiting) looked at again.
void ImportWisdomFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::FILE* file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fdopen(fd, "r") : nullptr;
    if (!file) {
        ::close(fd);
        return;
    }
    fftwf_import_wisdom_from_file(file);
    std::fclose(file);
}

// The lock beside the plans file. A process measures plans only while it holds this file's flock lock, so that one
// process measures at a time however many runs ask: runs one after another would otherwise each leave a measurement of
// the same sizes behind, all slowing one another.
std::string MeasuringLockFile(const std::string& wisdomFile)
{
    return wisdomFile + ".lock";
}

// Where the measuring child finds the lock its parent took for it.
constexpr int InheritedLock = 3;

// The measuring lock, taken without waiting: its descriptor (closed on exec), or -1 while another process holds it or
// when it cannot be made. A link or anything but a regular file of that name is not used.
int TakeMeasuringLock(const std::string& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// In the measuring child: whether it holds the measuring lock, the one its parent took and handed down or else (a run
// started by hand) one taken now, held until the process ends. False while another process measures.
bool HoldMeasuringLock(const std::string& lockFile)
{
    SxSys::FileStatus inherited, named;
    if (SxSys::StatusOfDescriptor(InheritedLock, inherited) && SxSys::StatusOfName(lockFile.c_str(), named) &&
        inherited.device == named.device && inherited.inode == named.inode)
        return ::flock(InheritedLock, LOCK_EX | LOCK_NB) == 0;
    return TakeMeasuringLock(lockFile) >= 0;
}

// In the measuring child, holding the lock: the plans of the size that the kept wisdom lacks measured, and the file
// written again when they taught something (a temporary file renamed over it, merged with what the file holds by then);
// how many plans were kept, -1 when some were measured but the file could not be written. A damaged file (or one of
// another FFTW) is refused whole and leaves the wisdom empty, so both plans are measured and the file replaced.
int MeasureAndKeep(int m, const std::string& wisdomFile)
{
    ImportWisdomFile(wisdomFile);
    AlignedFloats samples = AllocateFloats((1 << m) + 2);
    AlignedFloats spectrum = AllocateFloats((1 << m) + 2);
    int measured = 0;
    for (const bool inverse : {false, true}) {
        if (fftwf_plan known = MakePlan(m, inverse, FFTW_MEASURE | FFTW_WISDOM_ONLY, samples.get(), spectrum.get())) {
            fftwf_destroy_plan(known);
        } else if (fftwf_plan plan = MakePlan(m, inverse, FFTW_MEASURE, samples.get(), spectrum.get())) {
            fftwf_destroy_plan(plan);
            ++measured;
        }
    }
    if (measured == 0)
        return 0;
    ImportWisdomFile(wisdomFile);
    const std::string text = ExportWisdom();
    RemoveStaleTempFiles(FolderPart(wisdomFile));
    return !text.empty() && ReplaceFileWithText(wisdomFile, text) ? measured : -1;
}

// The measuring child's whole run, from its arguments (the measuring argument and the size exponent): measures into the
// program's own plans file and prints how many plans it kept there. Its exit status: 0 when it ran (another process
// measuring meanwhile is no failure: it kept nothing), 1 when there is no plans file it may write or it could not be
// written, 2 for other arguments.
int RunMeasuringChild(int argc, char** argv, int maxExponent)
{
    // A parent that ended meanwhile leaves a pipe that nobody reads: the count is lost then, not the child.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 3)
        return 2;
    char* end = nullptr;
    const long m = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || m < 1 || m > maxExponent)
        return 2;
    const std::string wisdomFile = WisdomFile();
    if (wisdomFile.empty())
        return 1;
    int kept = 0;
    if (HoldMeasuringLock(MeasuringLockFile(wisdomFile))) {
        // A target every writer refuses (a named pipe, a read-only file) is not worth seconds of measuring.
        const SxSys::ReplacementTarget::Kind target = SxSys::LookAtTarget(wisdomFile).kind;
        if (target == SxSys::ReplacementTarget::Kind::Refused || target == SxSys::ReplacementTarget::Kind::BadLinks)
            kept = -1;
        else {
            try {
                kept = MeasureAndKeep(static_cast<int>(m), wisdomFile);
            } catch (...) { // no memory for the scratch arrays: later runs estimate this size
                kept = -1;
            }
        }
    }
    std::printf("%d\n", std::max(kept, 0));
    return std::fflush(stdout) == 0 && kept >= 0 ? 0 : 1;
}

// Starts this program again as the measuring child of size 2^m and waits for it; how many plans it kept, 0 when it
// could not run or another process is measuring. The child has a planner of its own: the process's planner stays free
// for first transforms while a measurement takes seconds. The measuring lock is taken here and handed down, so that no
// child starts while another process measures, and the lock is held until the child ends, even when this process ends
// first. The child holds nothing else of the process's: it reads nothing, writes its count into a pipe of ours and any
// complaint nowhere, since the caller's output must end when the program does (a script that reads it waits for the
// end), and an inherited flock would hold a lock after the process ends.
int MeasureInChild(int m, const std::string& wisdomFile)
{
    const int lock = TakeMeasuringLock(MeasuringLockFile(wisdomFile));
    if (lock < 0)
        return 0;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::close(lock);
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, lock, InheritedLock);
    posix_spawn_file_actions_addclosefrom_np(&actions, InheritedLock + 1);
    // Whatever this thread blocks or the process ignores is the child's own business again.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string exponent = std::to_string(m);
    std::string name = program_invocation_name;
    std::string argument = Fourier::MeasuringArgument;
    char* arguments[] = {name.data(), argument.data(), exponent.data(), nullptr};
    pid_t child = -1;
    const int started = posix_spawn(&child, "/proc/self/exe", &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    ::close(lock); // the child's copy holds the lock from here

    std::string output;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(ends[0]);
    if (started != 0)
        return 0;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return std::clamp(std::atoi(output.c_str()), 0, 2);
}

// The plans of every size transformed in the process, made at its first transform and kept until the process ends,
// and the measuring of wisdom for later runs.
//
// Estimated plans cost a few milliseconds; measured ones are markedly faster at the sizes the spectral effects use
// (above all the inverse transform) but cost a tenth of a second to seconds a size. So a run plans by estimate, and
// whatever wisdom earlier runs measured turns those estimates into the measured plans: the first transform reads the
// wisdom file of the user's cache folder, and a worker thread has, after their first transform, the sizes the file
// lacks measured by a child process that writes the file again. FFTW's planner is not thread-safe, and a measurement
// holds it for seconds: in the child it holds a planner of its own, so this process's planner, behind `mutex`, is held
// only for estimates and for reading the file. The process's wisdom is what it read, so which plans a run makes
// depends only on the file it found, not on how far the measuring has come.
class PlanStore {
public:
    // The largest size measured for later runs: beyond it a measurement takes many seconds and much memory, and
    // nothing in the program transforms larger sizes over and over.
    static constexpr int MaxMeasuredExponent = 16;

    PlanStore() = default;
    PlanStore(const PlanStore&) = delete;
    PlanStore& operator=(const PlanStore&) = delete;

    const Plans* Get(int m)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = byExponent.find(m);
        if (found != byExponent.end())
            return &found->second;
        if (!wisdomRead)
            ReadWisdom();
        // The planner reads the arrays only for their alignment, which every buffer of FFTW's allocator shares.
        const int n = 1 << m;
        AlignedFloats samples = AllocateFloats(n + 2);
        AlignedFloats spectrum = AllocateFloats(n + 2);
        Plans plans;
        plans.forward = MakePlan(m, false, FFTW_ESTIMATE, samples.get(), spectrum.get());
        plans.inverse = MakePlan(m, true, FFTW_ESTIMATE, samples.get(), spectrum.get());
        if (!plans.forward || !plans.inverse) {
            Destroy(plans);
            throw Serr::Exception(Serr::StatusNoMemory);
        }
        made.fetch_add(1, std::memory_order_relaxed);
        const Plans* kept = &byExponent.emplace(m, plans).first->second;
        if (m <= MaxMeasuredExponent && !wisdomFile.empty())
            QueueMeasuring(m);
        return kept;
    }

    void KeepMeasured() { keepMeasured.store(true, std::memory_order_relaxed); }
    int Made() const { return made.load(std::memory_order_relaxed); }
    int Measured() const { return measured.load(std::memory_order_relaxed); }
    static int MeasuredHere() { return measuredHere; }

    void WaitForWisdom()
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        idle.wait(lock, [this] { return queue.empty() && !measuring; });
    }

private:
    static void Destroy(Plans& plans)
    {
        if (plans.forward)
            fftwf_destroy_plan(plans.forward);
        if (plans.inverse)
            fftwf_destroy_plan(plans.inverse);
        plans = {};
    }

    // Under `mutex`, at the first transform: FFTW takes the wisdom earlier runs kept. A damaged file (or one of
    // another FFTW) is refused whole and leaves the wisdom empty, so the first size is measured again and the file
    // replaced; anything but a regular file there is not read.
    void ReadWisdom()
    {
        wisdomRead = true;
        if (!keepMeasured.load(std::memory_order_relaxed))
            return;
        wisdomFile = WisdomFile();
        if (!wisdomFile.empty())
            ImportWisdomFile(wisdomFile);
    }

    // Under `mutex`: hands the size to the worker, started with the first one. Without a thread nothing is measured.
    void QueueMeasuring(int m)
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!workerStarted) {
            try {
                std::thread([this] { Measure(); }).detach();
            } catch (const std::system_error&) {
                return;
            }
            workerStarted = true;
        }
        queue.push_back(m);
        queued.notify_one();
    }

    // The worker: has the queued sizes measured one at a time, for ever. It is never joined: a process may end while
    // a child measures (the child finishes and keeps its wisdom), and the store it uses is never destroyed. It reads
    // `wisdomFile` without `mutex`: that was set before the first size was queued and never changes after.
    void Measure()
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        for (;;) {
            queued.wait(lock, [this] { return !queue.empty(); });
            const int m = queue.front();
            queue.erase(queue.begin());
            measuring = true;
            lock.unlock();
            try {
                const int count = MeasureInChild(m, wisdomFile);
                measured.fetch_add(count, std::memory_order_relaxed);
                measuredHere += count;
            } catch (...) { // no memory for the child's arguments: later runs estimate this size
            }
            lock.lock();
            measuring = false;
            if (queue.empty())
                idle.notify_all();
        }
    }

    std::mutex mutex;                // FFTW's planner, and every member up to the queue's
    std::map<int, Plans> byExponent; // nodes never move, so handed-out pointers stay valid
    std::atomic<int> made{0};
    std::atomic<bool> keepMeasured{false};
    bool wisdomRead = false;
    std::string wisdomFile; // empty without a cache folder: then nothing is measured

    std::mutex queueMutex;
    std::condition_variable queued, idle;
    std::vector<int> queue; // sizes waiting to be measured, guarded by queueMutex as the two flags
    bool workerStarted = false;
    bool measuring = false;
    std::atomic<int> measured{0};
    static thread_local int measuredHere;
};

thread_local int PlanStore::measuredHere = 0;

PlanStore& Store()
{
    // Never destroyed: the worker may still be measuring when the process ends.
    static PlanStore* store = new PlanStore;
    return *store;
}

// I0, the modified Bessel function of the first kind of order 0, by its power series.
double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k) {
        if (sum * 1e-9 >= term)
            return sum;
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
    }
}

// N samples, every stride-th float, times the window: for one stride in a loop that vectorises.
SX_VECTOR_CLONES void WindowPass(const float* samples, int stride, const float* window, float* out, int n)
{
    if (stride == 1) {
        for (int i = 0; i < n; ++i)
            out[i] = samples[i] * window[i];
    } else {
        for (int i = 0; i < n; ++i)
            out[i] = samples[static_cast<ptrdiff_t>(i) * stride] * window[i];
    }
}

// Bins 0..count-1 as (re, im) pairs become their conjugates times scale.
SX_VECTOR_CLONES void ConjugatePass(float* pairs, int count, float scale)
{
    for (int k = 0; k < count; ++k) {
        pairs[2 * k] *= scale;
        pairs[2 * k + 1] *= -scale;
    }
}

// The spectrum passes turn the interleaved (re, im) pairs of FFTW's unscaled bins 0..h-1 into one float per
// bin, from one buffer into another so that the compiler, seeing no overlap, vectorises them. The 1/N of our
// forward transform is applied here: a power of two, so it changes no bit of the result.
SX_VECTOR_CLONES void MagnitudePass(const float* pairs, float* out, int h, float scale)
{
    for (int k = 0; k < h; ++k)
        out[k] = scale * std::sqrt(pairs[2 * k] * pairs[2 * k] + pairs[2 * k + 1] * pairs[2 * k + 1]);
}

// 20 log10 of the magnitude, as 10 log10 of the power: no square root.
SX_VECTOR_CLONES void LevelPass(const float* pairs, float* out, int h, float scale, float lowestPower)
{
    constexpr float decibelsPerOctaveOfPower = 6.0204697f / 2;
    const float squared = scale * scale;
    for (int k = 0; k < h; ++k) {
        const float power = squared * (pairs[2 * k] * pairs[2 * k] + pairs[2 * k + 1] * pairs[2 * k + 1]);
        out[k] = decibelsPerOctaveOfPower * VectorMath::Log2(std::max(power, lowestPower));
    }
}

// The power of each floor of a whole number of 20 dB steps from -18 to 18 (-360 dB to 360 dB): 10^-(2 steps).
constexpr int FloorSteps = 18;
constexpr auto FloorPowers = [] {
    std::array<float, 2 * FloorSteps + 1> powers{};
    for (int steps = -FloorSteps; steps <= FloorSteps; ++steps) {
        double p = 1.0;
        for (int i = 0; i < (steps < 0 ? -steps : steps); ++i)
            p = steps < 0 ? p * 100.0 : p / 100.0;
        powers[steps + FloorSteps] = static_cast<float>(p);
    }
    return powers;
}();

} // namespace

Fourier::Fourier(int sizeExponent)
{
    if (sizeExponent != 0)
        SetSize(sizeExponent);
}

Fourier::~Fourier() = default;

void Fourier::SetSize(int m)
{
    if (m == exponent && work)
        return;
    if (m < 1 || m > MaxExponent)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    const int h = 1 << (m - 1);
    if (!work || capacity < h) {
        AlignedFloats newWindow = AllocateFloats(2 * h);
        AlignedFloats newFrame = AllocateFloats(2 * h + 2);
        AlignedFloats newWork = AllocateFloats(2 * h + 2);
        window = std::move(newWindow);
        frame = std::move(newFrame);
        work = std::move(newWork);
        capacity = h;
    }
    plans = nullptr;
    exponent = m;
    half = h;
    indexMask = 2 * h - 1;
    std::fill_n(work.get(), 2 * h + 2, 0.0f);
    BuildWindow();
}

int Fourier::PlansMade()
{
    return Store().Made();
}

void Fourier::KeepMeasuredPlans(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], MeasuringArgument) == 0)
        std::exit(RunMeasuringChild(argc, argv, PlanStore::MaxMeasuredExponent));
    Store().KeepMeasured();
}

int Fourier::PlansMeasured()
{
    return Store().Measured();
}

int Fourier::PlansMeasuredHere()
{
    return PlanStore::MeasuredHere();
}

void Fourier::WaitForWisdom()
{
    Store().WaitForWisdom();
}

const Plans& Fourier::SizePlans()
{
    if (!plans)
        plans = Store().Get(exponent);
    return *plans;
}

void Fourier::SetWindow(int type)
{
    if (type == windowType)
        return;
    windowType = type;
    if (window)
        BuildWindow();
}

void Fourier::FreeTables()
{
    window.reset();
    frame.reset();
    work.reset();
    plans = nullptr;
    exponent = 0;
    indexMask = -1;
    half = 0;
    capacity = 0;
}

void Fourier::BuildWindow()
{
    const int n = Size();
    float* w = window.get();
    switch (windowType) {
    case WindowHann: {
        const double twoPi = 8.0 * std::atan(1.0);
        for (int i = 0; i < n; ++i)
            w[i] = static_cast<float>(0.5 - 0.5 * std::cos(twoPi * i / (n - 1)));
        break;
    }
    case WindowTriangle:
        for (int i = 0; i < n; ++i)
            w[i] = static_cast<float>(n - std::abs(i - n / 2)) / static_cast<float>(n);
        break;
    case WindowKaiser: {
        constexpr double beta = 7.0;
        const double scale = 1.0 / BesselI0(beta);
        for (int i = 0; i < n; ++i) {
            const double x = beta * std::sqrt(static_cast<double>(i) * (n - i)) / (n / 2);
            w[i] = static_cast<float>(BesselI0(x) * scale);
        }
        break;
    }
    default:
        std::fill_n(w, n, 1.0f);
        break;
    }
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += w[i];
    windowGain = 1.0f / sum;
}

float* Fourier::Forward(const float* samples, int stride, bool windowed)
{
    const int n = Size();
    float* in = frame.get();
    const float* w = window.get();
    if (windowed) {
        WindowPass(samples, stride, w, in, n);
    } else {
        for (int i = 0; i < n; ++i)
            in[i] = samples[static_cast<ptrdiff_t>(i) * stride];
    }
    ForwardFromFrame();
    return work.get();
}

float* Fourier::Spectrum(const float* samples, int floorDb, int stride)
{
    const int n = Size();
    // The windowed samples go to the work buffer, the bins to the frame, and their magnitudes or levels back
    // into the work buffer: no copy. The sign of the imaginary parts does not matter to a magnitude.
    float* in = work.get();
    float* bins = frame.get();
    const Plans& sized = SizePlans();
    WindowPass(samples, stride, window.get(), in, n);
    fftwf_execute_dft_r2c(sized.forward, in, reinterpret_cast<fftwf_complex*>(bins));
    const float scale = 1.0f / static_cast<float>(n);
    if (floorDb == 0) {
        MagnitudePass(bins, in, half, scale);
    } else {
        const int steps = std::clamp(floorDb / 20, -FloorSteps, FloorSteps);
        LevelPass(bins, in, half, scale, FloorPowers[steps + FloorSteps]);
    }
    return in;
}

void Fourier::ForwardFromFrame()
{
    float* data = work.get();
    const int n = Size();
    fftwf_execute_dft_r2c(SizePlans().forward, frame.get(), reinterpret_cast<fftwf_complex*>(data));
    // FFTW's kernel has the negative exponent: conjugating and dividing by N gives ours.
    ConjugatePass(data, n / 2 + 1, 1.0f / static_cast<float>(n));
    data[1] = 0.0f;
    data[n + 1] = 0.0f;
}

void Fourier::Transform(bool inverse)
{
    const Plans& sized = SizePlans();
    float* data = work.get();
    const int n = Size();
    if (!inverse) {
        std::copy_n(data, n, frame.get());
        ForwardFromFrame();
        return;
    }
    for (int i = 1; i < n + 2; i += 2)
        data[i] = -data[i];
    data[1] = 0.0f;
    data[n + 1] = 0.0f;
    fftwf_execute_dft_c2r(sized.inverse, reinterpret_cast<fftwf_complex*>(data), frame.get());
    std::copy_n(frame.get(), n, data);
}
