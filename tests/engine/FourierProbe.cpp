// A run of the program's transform in a process of its own, for the tests of what one run leaves the next: it
// transforms a fixed noise of 2^m samples forward and back, writes the bins and the samples it got (as floats) to the
// file named, waits until the size's wisdom is kept, and prints how many plans the process measured, in all and on
// this (the transforming) thread. With "estimate" after the file it runs as a process that has not asked to keep
// measured plans.
//
// With "while-measuring" it first transforms 2^16 points, whose plans its measuring child then measures, and does the
// transforms of 2^m while that child is held at a gate: the child tells the probe it is there, and waits until the
// probe opens the gate after the transforms. Before the wisdom is waited for, it prints a line of its own: whether the
// child was at the gate before the transforms (1; 0 when the measuring of 2^16 ended first) and how many plans had
// been measured when they were done. The gate is two named pipes beside the output file, which the probe holds open
// throughout, so that a child of a probe that died finds no one there and ends.
//
// With "until-input-ends" it does the transforms of 2^m, then reads its standard input until that ends and prints how
// many plans the process measured by then, without waiting for the wisdom: a process that ends while its measuring
// child still runs. The caller that gives it SX_PROBE_GATE has made the gate's named pipes and holds them, and so holds
// the measuring child of 2^16 at the gate for as long as it likes.
//
// Usage: sx_fourier_probe <m> <output file> [estimate | while-measuring | until-input-ends]
#include "engine/Fourier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int LargeExponent = 16;
// Names the output file whose named pipes ".arrived" and ".gate" the measuring child of 2^16 uses.
constexpr char GateVariable[] = "SX_PROBE_GATE";

// The gate's byte that ends the child at the gate without measuring; any other lets it measure.
constexpr char SendAway = 'X';

// In the measuring child of the large size under a gate: says it is there, then waits for the gate's byte. A probe
// that is gone (no reader of the first pipe, no writer of the second) ends the child.
void PassGate(int argc, char** argv)
{
    const char* gate = std::getenv(GateVariable);
    if (!gate || argc < 3 || std::atoi(argv[2]) != LargeExponent)
        return;
    const std::string prefix = gate;
    const int arrived = ::open((prefix + ".arrived").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (arrived < 0 || ::write(arrived, "C", 1) != 1)
        std::exit(3);
    ::close(arrived);
    const int opened = ::open((prefix + ".gate").c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    if (opened < 0 || ::read(opened, &byte, 1) != 1 || byte == SendAway)
        std::exit(3);
    ::close(opened);
}

// A named pipe made and opened for reading and writing, which never blocks the open (on Linux); -1 on failure.
int MakePipe(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        return -1;
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

std::vector<float> Noise(int n)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = uniform(random);
    return x;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], Fourier::MeasuringArgument) == 0) {
        PassGate(argc, argv);
        Fourier::KeepMeasuredPlans(argc, argv); // measures, and ends the process
        return 2;
    }
    const std::string mode = argc == 4 ? argv[3] : "";
    if (argc != 3 && mode != "estimate" && mode != "while-measuring" && mode != "until-input-ends")
        return 2;
    const int m = std::atoi(argv[1]);
    const int n = 1 << m;
    const std::vector<float> x = Noise(n);

    const bool gated = mode == "while-measuring";
    int arrived = -1, gate = -1;
    std::thread measured;
    if (gated) {
        const std::string prefix = argv[2];
        arrived = MakePipe(prefix + ".arrived");
        gate = MakePipe(prefix + ".gate");
        if (arrived < 0 || gate < 0 || ::setenv(GateVariable, prefix.c_str(), 1) != 0)
            return 1;
    }
    if (mode != "estimate")
        Fourier::KeepMeasuredPlans(argc, argv);
    char first = 0;
    if (gated) {
        const std::vector<float> large = Noise(1 << LargeExponent);
        Fourier(LargeExponent).Forward(large.data(), 1, false);
        // Whichever comes first: the child at the gate, or the end of the measuring without it.
        measured = std::thread([arrived] {
            Fourier::WaitForWisdom();
            (void)!::write(arrived, "W", 1);
        });
        if (::read(arrived, &first, 1) != 1)
            return 1;
    }
    Fourier fourier(m);
    const float* bins = fourier.Forward(x.data(), 1, false);
    std::vector<float> result(bins, bins + n + 2);
    fourier.Transform(true);
    result.insert(result.end(), fourier.Work(), fourier.Work() + n);
    if (gated) {
        std::printf("%d %d\n", first == 'C' ? 1 : 0, Fourier::PlansMeasured());
        std::fflush(stdout);
        if (::write(gate, "!", 1) != 1)
            return 1;
    }

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(result.data(), sizeof(float), result.size(), out) != result.size() || std::fclose(out))
        return 1;
    if (mode == "until-input-ends") {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        std::printf("%d %d\n", Fourier::PlansMeasured(), Fourier::PlansMeasuredHere());
        return 0;
    }
    Fourier::WaitForWisdom();
    if (measured.joinable())
        measured.join();
    std::printf("%d %d\n", Fourier::PlansMeasured(), Fourier::PlansMeasuredHere());
    return 0;
}
