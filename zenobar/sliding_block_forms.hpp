// The steps of a block of windows that work on many bars at once, each in several
// forms with the same bits: one value after the other (the reference), two doubles at a time with
// SSE2 (the floor of every x86 target of the module) and four with AVX2. The module runs the widest
// form the processor has; the tests and the fuzz target call every form directly, so that each is
// proven on any processor that runs it. Internal to the module.
#ifndef ZENOBAR_SLIDING_BLOCK_FORMS_HPP
#define ZENOBAR_SLIDING_BLOCK_FORMS_HPP

#include "numeric.hpp"

#include <cstddef>

namespace zenobar {

// True if every one of `count` entering values is finite, below `topBound` in magnitude and a whole
// multiple of the grain that `grainProbe` (1.5·2^(grain + 52), or +infinity for no grain) tests:
// (x + grainProbe) - grainProbe == x. On the way, differences[k] := entering[k] - leaving[k], both
// widened to double, whatever the outcome.
using HeldDifferences = bool (*)(const float32 *entering, const float32 *leaving, std::size_t count,
                                 double topBound, double grainProbe, double *differences);

// out[k] := windowAverageValue(sums[k], divisor) for k = 0 .. count - 1: each sum clamped, divided
// by the divisor, clamped again and rounded to float32. The divisor is a float32 value, at least 1.
using AverageBlockStore = void (*)(const double *sums, std::size_t count, double divisor, float32 *out);

// out[w] := windowAverageValue(windowSumAfresh(values, w, n, weighted), divisor) for w = 0 ..
// windows - 1: each window's terms (times their weights j + 1 when weighted) added in bar order into
// a double from +0, and its average stored as storeAverages stores it. The divisor is a float32
// value, at least 1.
using AfreshAverages = void (*)(const float32 *values, std::size_t windows, int32 n, bool weighted, double divisor,
                                float32 *out);

// One block of windows that slide within a run: `count` bars, the values entering and leaving the
// windows at each, the run's magnitudes as HeldDifferences tests them, the newest value's weight
// (n, for weighted sums) and the divisor, and where the averages go.
struct SlideBlock {
    const float32 *entering;
    const float32 *leaving;
    std::size_t count;
    double topBound;
    double grainProbe;
    double weight;
    double divisor;
    float32 *out;
};

// Slides the sums carried in through the block, in bar order for k = 0 .. count - 1:
//   weighted += weight·entering[k] - plain   (the weighted form only; plain before this bar's difference)
//   plain    += entering[k] - leaving[k]      (both widened to double)
//   out[k]   := windowAverageValue(the sum, divisor)   (weighted or plain)
// and carries the sums out, when every entering value is held as HeldDifferences tests it. When one
// is not, returns false with the carried sums as they were; out[k] may have been written, and the
// caller stores those bars again. The reference form goes one bar after the other. The others add up
// to four differences, and up to four weighted terms, before adding the carried sum, and take a
// bar's difference off its plain sum again for the plain sum before it, which gives the same bits
// where all those partial sums are exact (the caller's proof says when; the carried sums are never
// -0, so that which zero a partial sum of zeros has changes nothing).
using SlideCarry = bool (*)(const SlideBlock &block, double &plain, double &weighted);

struct SlidingBlockForm {
    const char *name;
    HeldDifferences heldDifferences;
    AverageBlockStore storeAverages;
    AfreshAverages averagesAfresh;
    SlideCarry slidePlain;
    SlideCarry slideWeighted;
};

// The forms this processor runs, the reference one first and the widest last: the same on every
// call, read from the processor's features without a lock or a state of the module's own.
struct SlidingBlockForms {
    const SlidingBlockForm *first;
    std::size_t count;
    const SlidingBlockForm *begin() const { return first; }
    const SlidingBlockForm *end() const { return first + count; }
    const SlidingBlockForm &operator[](std::size_t k) const { return first[k]; }
};
SlidingBlockForms runnableSlidingBlockForms();

// The form the module runs: the widest of the list.
const SlidingBlockForm &chosenSlidingBlockForm();

}  // namespace zenobar

#endif
