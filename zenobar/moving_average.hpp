// MyMov: a moving average of one data array by one of four methods, and the two window routines
// it is built from.
#ifndef ZENOBAR_MOVING_AVERAGE_HPP
#define ZENOBAR_MOVING_AVERAGE_HPP

#include "numeric.hpp"
#include "sliding_block_forms.hpp"
#include "zpk/plugin.hpp"

namespace zenobar {

// The ids of the "Method" argument, as the custom strings of the registration pass them.
enum Method : int32 {
    SimpleMethod = 0,
    TriangularMethod = 1,
    WeightedMethod = 2,
    ExponentialMethod = 3,
};

// Averages of source bars t - n + 1 .. t, each window summed afresh in bar order; with weights the
// oldest bar weighs 1 and bar t weighs n. Writes target bars F + n - 1 .. L and the target range
// F + n - 1 .. L (also when no window fits). n is at least 1.
//
// This is the reference form, bars x n additions, of slidingWindowAverage
// (sliding_window_average.hpp), which gives the same bits and is what MyMov runs.
void windowAverageReference(const DataArrayRec &source, DataArrayRec &target, int32 n, bool weighted);

// The pieces of one window of windowAverageReference, shared with the sliding form so that a window it
// cannot slide over is computed by the very same code.
//
// The divisor of a window, a float32: n, or the sum of the weights 1..n computed in floating point
// (which loses exactness above n = 5792).
inline double windowDivisor(int32 n, bool weighted) {
    const double count = n;
    const double divisor = weighted ? (1.0 + count) * count / 2.0 : count;
    return static_cast<float>(divisor);
}
// The sum of values[start] .. values[start + n - 1] afresh, in bar order from 0, each term (times
// its weight j + 1 when weighted) added into a double.
double windowSumAfresh(const float32 *values, Bar start, int32 n, bool weighted);
// The value stored for a window sum: the sum clamped, divided by the divisor, clamped and rounded.
float windowAverageValue(double sum, double divisor);

// Exponential average with factor 2 / n, seeded with the mean of the first n bars at F + n - 1;
// each later bar reads the previous stored value back. Writes target bars F + n - 1 .. L and that
// range. n is at least 1.
//
// This is the reference form of runningExponentialAverage, one bar after the other.
void exponentialAverageReference(const DataArrayRec &source, DataArrayRec &target, int32 n);

// What exponentialAverageReference writes, bit for bit, with the previous stored value carried in a
// register rather than read back from the target: the same float32 either way, since nothing
// writes the target's previous bar between its store and its read. The value carried is a double
// that holds the float32 stored, rounded by FloatRounding while the averages stay in one binade,
// so the chain from bar to bar rounds with two additions rather than two conversions. MyMov runs this one.
void runningExponentialAverage(const DataArrayRec &source, DataArrayRec &target, int32 n);

// Rounding to float32 without leaving double, for the doubles s of one binade: lo <= |s| < hi,
// where lo is 2^e and hi 2^(e + 1), both narrowed to the clamp's limits. There a float32 is a
// multiple of q = 2^(e - 23), and s + shift, with shift = 1.5 * 2^(e + 29), lies in
// [2^(e + 29), 2^(e + 30)), where the doubles are the multiples of q: the addition rounds s to the
// nearest multiple of q, halfway to the even one (shift / q = 3 * 2^51 is even), which is how a
// conversion to float32 rounds, and the subtraction of shift is exact. The clamp keeps such an s as
// it is, so the result is storedValue(s), as a double.
struct FloatRounding {
    double lo;
    double hi;
    double shift;

    bool holds(double s) const {
        const double magnitude = std::fabs(s);  // a NaN fails both tests
        return magnitude >= lo && magnitude < hi;
    }
    double rounded(double s) const { return (s + shift) - shift; }
};

// The rounding for the binade of `value`, a float32 within the clamp's limits; for a zero, whose
// binade holds no double, one that holds nothing.
FloatRounding roundingNear(float value);

// The window length m of both passes of the triangular average for period n: n / 2 + 1, halfway
// values going to the even neighbour.
int32 triangularLength(int32 n);

// The bars before the first one MyMov reports, counted from the source's firstValid, for a usable
// call with period n: n - 1 for the simple, weighted and exponential averages, 2m - 2 for the
// triangular one (two passes of length m). The call reports firstValid + lookBack .. lastValid.
Bar myMovLookBack(Method method, int32 n);

// The bars a successful MyMov call reports for its source, "Period" entry, method and the close:
// firstValid + myMovLookBack .. lastValid, or the empty 0..-1 when the period or the source's range
// is unusable.
BarRange myMovRange(const DataArrayRec &source, float period, Method method, const DataArrayRec &close);

// The MyMov calculation.
int32 movingAverage(const zpk::Call &call);

// The same with a given form of the sliding windows' blocks (movingAverage passes the one the
// module chose): the benchmark sets the forms side by side this way.
int32 movingAverageWith(const zpk::Call &call, const SlidingBlockForm &blockForm);

}  // namespace zenobar

#endif
