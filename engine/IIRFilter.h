// Recursive filters: Butterworth pass and band designs, a peaking section, and the per-sample run routines.
//
// Frequencies are fractions of the Nyquist frequency (1.0 = half the sample rate). The caller keeps the
// coefficient and history arrays, one section after another:
//   second order: b = b0 b1 b2, a = a0 a1 a2, x = x0 x1 x2, y = y1 y2 spare       (3 doubles each)
//   fourth order: b = b0..b4,   a = a0..a4,   x = x0..x4,   y = y1..y4 spare      (5 doubles each)
// a0 is always 1 and the run routines do not read it. Nothing here allocates or keeps state; the caller
// zeroes the histories when a filter starts.
#pragma once

namespace IIR {
// Every section output is held within this bound so that an unstable section saturates.
inline constexpr double OutputLimit = 2000.0;
// Cutoffs above this fraction of the Nyquist frequency are designed at it.
inline constexpr double CutoffCap = 0.98;
} // namespace IIR

// Runs sections 0..lastIndex for one sample; the caller has stored the input in x[0] of section 0.
// Returns the last section's output.
double RunSecondOrderCascade(double* x, double* y, const double* b, const double* a, int lastIndex);
// The same cascade over count samples of one channel, every stride-th float of samples, in place: section after
// section over the whole block (work holds count doubles), in double precision, with the same histories, so a
// filter may go on per sample where a block ended.
void RunSecondOrderBlock(float* samples, int stride, int count, double* work, double* x, double* y, const double* b,
                         const double* a, int lastIndex);
double RunFourthOrderCascade(double* x, double* y, const double* b, const double* a, int lastIndex);

// Butterworth low-pass (highPass false) or high-pass of an even order >= 2 as order / 2 second-order
// sections. Returns the number of sections.
int DesignPassSections(int order, double* b, double* a, double cutoff, bool highPass);

// Butterworth band-pass (bandPass true) or band-stop of an even order >= 2 between the two cutoffs, as
// order / 2 fourth-order sections.
void DesignBandSections(int order, double* b, double* a, double lowCutoff, double highCutoff, bool bandPass);

// One second-order peaking (bell) section: gainDb at centre, unity far from it.
void DesignPeakSection(double* b, double* a, double centre, double width, double gainDb);

// The block forms of the run routines, for effects that filter whole blocks of two channels with the same
// sections: count frames given as (left, right) pairs of doubles go through sections 0..lastIndex in place, each
// channel with its own histories in the layout above, so a filter may change between the per-sample and the
// block form. A mono stream passes its channel as one side and anything (zeros) as the other.
// The sums are formed in double precision, not extended: that keeps the float samples they end in exact to
// their last bit, and lets both channels share one vector register, several times faster than two per-sample
// runs. Every section output is held within OutputLimit, as in the per-sample routines.
void RunSecondOrderCascadePairs(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                                const double* b, const double* a, int lastIndex);
void RunFourthOrderCascadePairs(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                                const double* b, const double* a, int lastIndex);
