#include "engine/IIRFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// |H| of a cascade of sections of the given order (2 or 4) at a normalised frequency, from the coefficients.
double Response(const std::vector<double>& b, const std::vector<double>& a, int sectionOrder, double f)
{
    const int width = sectionOrder + 1;
    const std::complex<double> zInv = std::polar(1.0, -f * Pi);
    std::complex<double> h = 1.0;
    for (size_t s = 0; s < b.size() / width; ++s) {
        std::complex<double> num = 0.0, den = 0.0, zk = 1.0;
        for (int k = 0; k < width; ++k) {
            num += b[s * width + k] * zk;
            den += (k == 0 ? 1.0 : a[s * width + k]) * zk;
            zk *= zInv;
        }
        h *= num / den;
    }
    return std::abs(h);
}

// Gain measured by running a sine through the run routine until it settles.
double MeasuredGain(const std::vector<double>& b, const std::vector<double>& a, int sectionOrder, double f)
{
    const int width = sectionOrder + 1;
    const int last = static_cast<int>(b.size()) / width - 1;
    std::vector<double> x(b.size(), 0.0), y(b.size(), 0.0);
    double peak = 0.0;
    for (int n = 0; n < 20000; ++n) {
        x[0] = std::sin(f * Pi * n);
        const double out = sectionOrder == 2 ? RunSecondOrderCascade(x.data(), y.data(), b.data(), a.data(), last)
                                             : RunFourthOrderCascade(x.data(), y.data(), b.data(), a.data(), last);
        if (n >= 16000)
            peak = std::max(peak, std::fabs(out));
    }
    return peak;
}

// The bilinear Butterworth magnitude the pass designs must reach exactly.
double ButterworthLow(int order, double cutoff, double f)
{
    const double ratio = std::tan(f * Pi / 2) / std::tan(cutoff * Pi / 2);
    return 1.0 / std::sqrt(1.0 + std::pow(ratio, 2 * order));
}

// A high-pass is the low-pass curve mirrored through the cutoff in the warped domain.
double ButterworthHigh(int order, double cutoff, double f)
{
    const double ratio = std::tan(cutoff * Pi / 2) / std::tan(f * Pi / 2);
    return 1.0 / std::sqrt(1.0 + std::pow(ratio, 2 * order));
}

double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

} // namespace

TEST(IIRFilter, SecondOrderLowPassAtHalfNyquistHasTheKnownCoefficients)
{
    std::vector<double> b(3), a(3);
    EXPECT_EQ(DesignPassSections(2, b.data(), a.data(), 0.5, false), 1);
    EXPECT_NEAR(b[0], 0.292893, 1e-6);
    EXPECT_NEAR(b[1], 0.585786, 1e-6);
    EXPECT_NEAR(b[2], 0.292893, 1e-6);
    EXPECT_DOUBLE_EQ(a[0], 1.0);
    EXPECT_NEAR(a[1], 0.0, 1e-12);
    EXPECT_NEAR(a[2], 0.171573, 1e-6);
}

TEST(IIRFilter, CutoffsAboveTheCapAreDesignedAtTheCap)
{
    std::vector<double> b1(6), a1(6), b2(6), a2(6);
    DesignPassSections(4, b1.data(), a1.data(), 1.2, false);
    DesignPassSections(4, b2.data(), a2.data(), 0.98, false);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(a1, a2);

    std::vector<double> b3(10), a3(10), b4(10), a4(10);
    DesignBandSections(4, b3.data(), a3.data(), 0.5, 1.5, true);
    DesignBandSections(4, b4.data(), a4.data(), 0.5, 0.98, true);
    EXPECT_EQ(b3, b4);
    EXPECT_EQ(a3, a4);
}

TEST(IIRFilter, PassDesignsFollowTheButterworthCurve)
{
    struct Case {
        int order;
        double cutoff;
        bool high;
    };
    for (Case c :
         {Case{2, 0.5, false}, Case{4, 0.25, false}, Case{8, 0.1, false}, Case{4, 0.25, true}, Case{6, 0.05, true}}) {
        const int sections = c.order / 2;
        std::vector<double> b(3 * sections), a(3 * sections);
        ASSERT_EQ(DesignPassSections(c.order, b.data(), a.data(), c.cutoff, c.high), sections);
        for (double f : {0.01, c.cutoff / 2, c.cutoff, c.cutoff * 1.5, 0.9}) {
            const double expected =
                c.high ? ButterworthHigh(c.order, c.cutoff, f) : ButterworthLow(c.order, c.cutoff, f);
            EXPECT_NEAR(Response(b, a, 2, f), expected, 1e-9) << c.order << " " << c.cutoff << " " << f;
        }
        EXPECT_NEAR(Db(Response(b, a, 2, c.cutoff)), -3.0103, 1e-3);
        if (c.high) {
            EXPECT_DOUBLE_EQ(b[1], -2.0 * b[0]);
            EXPECT_NEAR(b[0] + b[1] + b[2], 0.0, 1e-15);
        }
    }
}

TEST(IIRFilter, RunningASineGivesTheDesignedGain)
{
    std::vector<double> b(4 * 3), a(4 * 3);
    DesignPassSections(8, b.data(), a.data(), 0.25, false);
    for (double f : {0.05, 0.25, 0.4}) {
        const double designed = Response(b, a, 2, f);
        EXPECT_NEAR(MeasuredGain(b, a, 2, f), designed, 2e-3) << f;
    }
    // Eighth order an octave and more above the cutoff: far down.
    EXPECT_LT(Db(MeasuredGain(b, a, 2, 0.6)), -55.0);
}

TEST(IIRFilter, BandPassPassesTheBandAndNothingAtTheEnds)
{
    const double low = 0.1, high = 0.3;
    std::vector<double> b(10), a(10);
    DesignBandSections(4, b.data(), a.data(), low, high, true);
    const double w1 = low * Pi, w2 = high * Pi;
    const double centre = std::acos(std::sin(w1 + w2) / (std::sin(w1) + std::sin(w2))) / Pi;
    EXPECT_NEAR(Response(b, a, 4, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(Response(b, a, 4, 1.0), 0.0, 1e-12);
    EXPECT_NEAR(Response(b, a, 4, centre), 1.0, 1e-9);
    EXPECT_NEAR(Db(Response(b, a, 4, low)), -3.0103, 1e-3);
    EXPECT_NEAR(Db(Response(b, a, 4, high)), -3.0103, 1e-3);
    EXPECT_LT(Db(Response(b, a, 4, 0.02)), -40.0);
    EXPECT_LT(Db(Response(b, a, 4, 0.7)), -40.0);
    EXPECT_NEAR(MeasuredGain(b, a, 4, centre), 1.0, 2e-3);
    EXPECT_LT(MeasuredGain(b, a, 4, 0.7), 0.01);
}

TEST(IIRFilter, BandStopRemovesTheCentreAndKeepsTheEnds)
{
    const double low = 0.2, high = 0.4;
    std::vector<double> b(10), a(10);
    DesignBandSections(4, b.data(), a.data(), low, high, false);
    const double w1 = low * Pi, w2 = high * Pi;
    const double centre = std::acos(std::sin(w1 + w2) / (std::sin(w1) + std::sin(w2))) / Pi;
    EXPECT_NEAR(Response(b, a, 4, centre), 0.0, 1e-9);
    EXPECT_NEAR(Response(b, a, 4, 0.0), 1.0, 1e-9);
    EXPECT_NEAR(Response(b, a, 4, 1.0), 1.0, 1e-9);
    EXPECT_NEAR(Db(Response(b, a, 4, low)), -3.0103, 1e-3);
    EXPECT_NEAR(Db(Response(b, a, 4, high)), -3.0103, 1e-3);
    EXPECT_LT(MeasuredGain(b, a, 4, centre), 1e-3);
    EXPECT_NEAR(MeasuredGain(b, a, 4, 0.05), 1.0, 2e-3);
}

TEST(IIRFilter, PeakSectionLiftsItsCentreOnly)
{
    std::vector<double> b(3), a(3);
    DesignPeakSection(b.data(), a.data(), 0.25, 0.05, 6.0);
    EXPECT_NEAR(Response(b, a, 2, 0.25), std::pow(10.0, 0.3), 1e-9);
    EXPECT_NEAR(Response(b, a, 2, 0.0), 1.0, 1e-12);
    EXPECT_NEAR(Response(b, a, 2, 1.0), 1.0, 1e-12);
    EXPECT_NEAR(MeasuredGain(b, a, 2, 0.25), std::pow(10.0, 0.3), 2e-3);

    DesignPeakSection(b.data(), a.data(), 0.5, 0.1, -12.0);
    EXPECT_NEAR(Db(Response(b, a, 2, 0.5)), -12.0, 1e-9);
    EXPECT_NEAR(Response(b, a, 2, 0.05), 1.0, 0.01);
}

TEST(IIRFilter, PeakSectionAtZeroDecibelsPassesThrough)
{
    std::vector<double> b(3), a(3);
    DesignPeakSection(b.data(), a.data(), 0.3, 0.1, 0.0);
    for (double v : b)
        EXPECT_TRUE(std::isfinite(v));
    for (double f : {0.0, 0.1, 0.3, 0.8})
        EXPECT_NEAR(Response(b, a, 2, f), 1.0, 1e-12) << f;
}

TEST(IIRFilter, RunClampsEverySectionOutput)
{
    // An unstable section (pole outside the unit circle) and a huge input: outputs saturate at the bound.
    std::vector<double> b = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}, a = {1.0, -3.0, 0.0, 1.0, 0.0, 0.0};
    std::vector<double> x(6, 0.0), y(6, 0.0);
    for (int n = 0; n < 50; ++n) {
        x[0] = n == 0 ? 1e6 : 0.0;
        const double out = RunSecondOrderCascade(x.data(), y.data(), b.data(), a.data(), 1);
        EXPECT_LE(std::fabs(out), IIR::OutputLimit);
        EXPECT_LE(std::fabs(y[0]), IIR::OutputLimit);
    }
    EXPECT_DOUBLE_EQ(y[3], 2000.0);

    std::vector<double> b4 = {1, 0, 0, 0, 0}, a4 = {1, 0, 0, 0, 0}, x4(5, 0.0), y4(5, 0.0);
    x4[0] = -1e6;
    EXPECT_DOUBLE_EQ(RunFourthOrderCascade(x4.data(), y4.data(), b4.data(), a4.data(), 0), -2000.0);
}

TEST(IIRFilter, LastIndexSelectsHowManySectionsRun)
{
    // Three gain-of-two sections with a one-sample delay in the numerator of the middle one.
    std::vector<double> b = {2, 0, 0, 0, 2, 0, 2, 0, 0}, a = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    std::vector<double> x(9, 0.0), y(9, 0.0);
    x[0] = 1.0;
    EXPECT_DOUBLE_EQ(RunSecondOrderCascade(x.data(), y.data(), b.data(), a.data(), 2), 0.0);
    x[0] = 0.0;
    EXPECT_DOUBLE_EQ(RunSecondOrderCascade(x.data(), y.data(), b.data(), a.data(), 2), 8.0);
    // Histories shifted: section 0 remembers its input, section 1 its delayed input.
    EXPECT_DOUBLE_EQ(x[1], 0.0);
    EXPECT_DOUBLE_EQ(x[2], 1.0);
    EXPECT_DOUBLE_EQ(y[0], 0.0);
    EXPECT_DOUBLE_EQ(y[1], 2.0);

    std::vector<double> x1(9, 0.0), y1(9, 0.0);
    x1[0] = 0.5;
    EXPECT_DOUBLE_EQ(RunSecondOrderCascade(x1.data(), y1.data(), b.data(), a.data(), 0), 1.0);
    EXPECT_DOUBLE_EQ(y1[3], 0.0); // section 1 untouched

    // Fourth order: two sections, the second delays by four samples.
    std::vector<double> b4 = {1, 0, 0, 0, 0, 0, 0, 0, 0, 3}, a4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::vector<double> x4(10, 0.0), y4(10, 0.0);
    std::vector<double> outs;
    for (int n = 0; n < 6; ++n) {
        x4[0] = n == 0 ? 1.0 : 0.0;
        outs.push_back(RunFourthOrderCascade(x4.data(), y4.data(), b4.data(), a4.data(), 1));
    }
    EXPECT_EQ(outs, (std::vector<double>{0, 0, 0, 0, 3, 0}));
}

namespace {

TEST(IIRFilter, ABlockRunMatchesTheSampleRunAndHandsOverItsHistories)
{
    // A ten-pole low-pass over the right channel of a stereo noise burst, sample by sample and then in blocks of an
    // odd size with single samples between them: both give the same numbers, to float rounding, and the left
    // channel is left alone.
    std::vector<double> b(15), a(15);
    ASSERT_EQ(DesignPassSections(10, b.data(), a.data(), 0.1, false), 5);
    const int frames = 5000;
    std::vector<float> stereo(2 * frames);
    uint32_t state = 5;
    for (float& v : stereo) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    std::vector<double> xl(15, 0.0), yl(15, 0.0), xr(15, 0.0), yr(15, 0.0), work(frames);
    std::vector<double> expected(frames);
    for (int i = 0; i < frames; ++i) {
        xl[0] = stereo[2 * i + 1];
        expected[i] = RunSecondOrderCascade(xl.data(), yl.data(), b.data(), a.data(), 4);
    }
    const std::vector<float> before = stereo;
    for (int at = 0; at < frames;) {
        const int n = std::min(frames - at, 777);
        RunSecondOrderBlock(stereo.data() + 2 * at + 1, 2, n, work.data(), xr.data(), yr.data(), b.data(), a.data(), 4);
        at += n;
        if (at < frames) {
            xr[0] = stereo[2 * at + 1];
            stereo[2 * at + 1] = static_cast<float>(RunSecondOrderCascade(xr.data(), yr.data(), b.data(), a.data(), 4));
            ++at;
        }
    }
    for (int i = 0; i < frames; ++i) {
        ASSERT_NEAR(stereo[2 * i + 1], expected[i], 1e-6) << i;
        ASSERT_EQ(stereo[2 * i], before[2 * i]) << i;
    }
}

} // namespace
// The block form against the per-sample form: both channels (each with its own signal) through the same sections,
// in blocks of awkward sizes, must give the per-sample outputs to double rounding and leave the same histories, so
// that a filter can move between the two forms.
TEST(IIRFilter, PairRunsMatchTheSampleRuns)
{
    struct Case {
        const char* what;
        int sectionOrder;
        std::vector<double> b, a;
        double inputScale;
    };
    std::vector<Case> cases;
    {
        Case band{"band pass, five sections", 4, std::vector<double>(25), std::vector<double>(25), 0.8};
        DesignBandSections(10, band.b.data(), band.a.data(), 0.0113, 0.0227, true);
        cases.push_back(band);
        Case stop{"band stop, two sections", 4, std::vector<double>(10), std::vector<double>(10), 0.8};
        DesignBandSections(4, stop.b.data(), stop.a.data(), 0.2, 0.4, false);
        cases.push_back(stop);
        Case low{"low pass, three sections", 2, std::vector<double>(9), std::vector<double>(9), 0.8};
        DesignPassSections(6, low.b.data(), low.a.data(), 0.05, false);
        cases.push_back(low);
        // A section that grows without bound: the outputs saturate at the bound in both forms.
        cases.push_back({"unstable", 2, {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}, {1.0, -1.9, 0.0, 1.0, 0.5, 0.0}, 100.0});
    }
    for (const Case& c : cases) {
        const int width = c.sectionOrder + 1;
        const int last = static_cast<int>(c.b.size()) / width - 1;
        std::vector<double> xl(c.b.size()), yl(c.b.size()), xr(c.b.size()), yr(c.b.size());
        std::vector<double> pxl = xl, pyl = yl, pxr = xr, pyr = yr;
        uint32_t noise = 7;
        const int total = 3000;
        std::vector<double> expected, got;
        for (int at = 0, size = 1; at < total; at += size, size = size * 3 % 1000 + 1) {
            const int n = std::min(size, total - at);
            std::vector<double> pairs;
            for (int i = 0; i < n; ++i) {
                noise = noise * 1664525u + 1013904223u;
                pairs.push_back(c.inputScale * ((noise >> 8) / 8388608.0 - 1.0));
                pairs.push_back(c.inputScale * std::sin(0.05 * (at + i)));
            }
            for (int i = 0; i < n; ++i) {
                xl[0] = pairs[2 * i];
                xr[0] = pairs[2 * i + 1];
                auto run = c.sectionOrder == 2 ? RunSecondOrderCascade : RunFourthOrderCascade;
                expected.push_back(run(xl.data(), yl.data(), c.b.data(), c.a.data(), last));
                expected.push_back(run(xr.data(), yr.data(), c.b.data(), c.a.data(), last));
            }
            (c.sectionOrder == 2 ? RunSecondOrderCascadePairs : RunFourthOrderCascadePairs)(
                pairs.data(), n, pxl.data(), pyl.data(), pxr.data(), pyr.data(), c.b.data(), c.a.data(), last);
            got.insert(got.end(), pairs.begin(), pairs.end());
        }
        ASSERT_EQ(got.size(), expected.size());
        double worst = 0.0;
        for (size_t k = 0; k < got.size(); ++k) {
            ASSERT_LE(std::fabs(got[k]), IIR::OutputLimit) << c.what;
            worst = std::max(worst, std::fabs(got[k] - expected[k]));
        }
        EXPECT_LT(worst, 1e-9) << c.what;
        for (size_t k = 0; k < xl.size(); ++k) {
            EXPECT_NEAR(pxl[k], xl[k], 1e-9) << c.what << " " << k;
            EXPECT_NEAR(pyl[k], yl[k], 1e-9) << c.what << " " << k;
            EXPECT_NEAR(pxr[k], xr[k], 1e-9) << c.what << " " << k;
            EXPECT_NEAR(pyr[k], yr[k], 1e-9) << c.what << " " << k;
        }
    }
}

// The block form's numbers do not depend on how the work is cut: a cascade run whole, in calls of any size, gives
// bit for bit what its sections give run one at a time over the whole stream, and leaves the same histories. The
// cases take in both section orders, odd and even counts of sections, a section that saturates on one channel
// only, and NaN and infinite inputs on one channel.
TEST(IIRFilter, PairRunsGiveTheSameBitsHoweverTheWorkIsCut)
{
    struct Case {
        const char* what;
        int sectionOrder;
        std::vector<double> b, a;
        double inputScale;
        bool poison;
    };
    std::vector<Case> cases;
    for (int sections = 1; sections <= 5; ++sections) {
        Case band{"band pass", 4, std::vector<double>(5 * sections), std::vector<double>(5 * sections), 0.8, false};
        DesignBandSections(2 * sections, band.b.data(), band.a.data(), 0.0113, 0.0227, true);
        cases.push_back(band);
        Case low{"low pass", 2, std::vector<double>(3 * sections), std::vector<double>(3 * sections), 0.8, false};
        DesignPassSections(2 * sections, low.b.data(), low.a.data(), 0.05, false);
        cases.push_back(low);
    }
    Case stop{"band stop over the bound", 4, std::vector<double>(15), std::vector<double>(15), 3000.0, false};
    DesignBandSections(6, stop.b.data(), stop.a.data(), 0.2, 0.4, false);
    cases.push_back(stop);
    Case poisoned{"band pass with NaN and infinity", 4, std::vector<double>(20), std::vector<double>(20), 0.8, true};
    DesignBandSections(8, poisoned.b.data(), poisoned.a.data(), 0.1, 0.3, true);
    cases.push_back(poisoned);
    // A loud resonant section between two quiet ones: it saturates on the loud left channel, not on the quiet right.
    cases.push_back({"resonance in the middle",
                     2,
                     {0.5, 0.0, 0.0, 1000.0, 0.0, 0.0, 0.5, 0.0, 0.0},
                     {1.0, -0.5, 0.0, 1.0, -1.9, 0.95, 1.0, 0.2, 0.0},
                     1.0,
                     false});
    const int total = 9000;
    for (const Case& c : cases) {
        const int width = c.sectionOrder + 1;
        const int sections = static_cast<int>(c.b.size()) / width;
        auto run = c.sectionOrder == 2 ? RunSecondOrderCascadePairs : RunFourthOrderCascadePairs;
        std::vector<double> input;
        uint32_t noise = 11;
        for (int i = 0; i < total; ++i) {
            noise = noise * 1664525u + 1013904223u;
            input.push_back(c.inputScale * ((noise >> 8) / 8388608.0 - 1.0));
            input.push_back(c.inputScale * 1e-4 * std::sin(0.05 * i));
        }
        if (c.poison) {
            input[2 * 4000] = std::numeric_limits<double>::quiet_NaN();
            input[2 * 6000 + 1] = std::numeric_limits<double>::infinity();
        }
        // Section by section over the whole stream, each with its own slice of the coefficients and histories.
        std::vector<double> expected = input;
        std::vector<double> exl(c.b.size()), eyl(c.b.size()), exr(c.b.size()), eyr(c.b.size());
        bool leftHeld = false, rightHeld = false;
        for (int s = 0; s < sections; ++s) {
            run(expected.data(), total, exl.data() + width * s, eyl.data() + width * s, exr.data() + width * s,
                eyr.data() + width * s, c.b.data() + width * s, c.a.data() + width * s, 0);
            for (int i = 0; i < total; ++i) {
                leftHeld = leftHeld || std::fabs(expected[2 * i]) == IIR::OutputLimit;
                rightHeld = rightHeld || std::fabs(expected[2 * i + 1]) == IIR::OutputLimit;
            }
        }
        // The loud cases reach the bound on the left channel only; an infinite input is held at it.
        EXPECT_EQ(leftHeld, c.inputScale >= 1.0) << c.what;
        EXPECT_EQ(rightHeld, c.poison) << c.what;
        for (int cut : {1, 7, 255, 256, 257, 1000, 8192, total}) {
            std::vector<double> got = input;
            std::vector<double> xl(c.b.size()), yl(c.b.size()), xr(c.b.size()), yr(c.b.size());
            for (int at = 0; at < total; at += cut)
                run(got.data() + 2 * at, std::min(cut, total - at), xl.data(), yl.data(), xr.data(), yr.data(),
                    c.b.data(), c.a.data(), sections - 1);
            const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
                return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
            };
            EXPECT_TRUE(same(got, expected)) << c.what << ", " << sections << " sections, calls of " << cut;
            // The histories the block form reads (x1.., y1..) are the same bits; x0 holds the last input as well.
            EXPECT_TRUE(same(xl, exl) && same(yl, eyl) && same(xr, exr) && same(yr, eyr))
                << c.what << ", " << sections << " sections, calls of " << cut;
        }
    }
}
