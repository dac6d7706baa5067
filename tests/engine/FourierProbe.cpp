// A run of the program's transform in a process of its own, for the tests of what one run leaves the next: it
// transforms a fixed noise of 2^m samples forward and back, writes the bins and the samples it got (as floats) to the
// file named, waits until the size's wisdom is kept, and prints how many plans the process measured, in all and on
// this (the transforming) thread. With "estimate" after the file it runs as a process that has not asked to keep
// measured plans.
//
// Usage: sx_fourier_probe <m> <output file> [estimate]
#include "engine/Fourier.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "estimate"))
        return 2;
    const int m = std::atoi(argv[1]);
    const int n = 1 << m;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = uniform(random);

    if (argc == 3)
        Fourier::KeepMeasuredPlans();
    Fourier fourier(m);
    const float* bins = fourier.Forward(x.data(), 1, false);
    std::vector<float> result(bins, bins + n + 2);
    fourier.Transform(true);
    result.insert(result.end(), fourier.Work(), fourier.Work() + n);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(result.data(), sizeof(float), result.size(), out) != result.size() || std::fclose(out))
        return 1;
    Fourier::WaitForWisdom();
    std::printf("%d %d\n", Fourier::PlansMeasured(), Fourier::PlansMeasuredHere());
    return 0;
}
