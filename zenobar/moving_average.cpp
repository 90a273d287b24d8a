#include "moving_average.hpp"

#include "arguments.hpp"
#include "numeric.hpp"
#include "sliding_window_average.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zenobar {
namespace {

// Enough valid bars for the period, inside the close range; compared on wide integers.
bool usableForPeriod(const DataArrayRec &source, int32 n, const DataArrayRec &close) {
    return n >= 1 && usableRange(source, close) &&
           static_cast<Bar>(source.firstValid) + n - 1 <= source.lastValid;
}

// The range of a call whose period n and source are usable.
BarRange usableMyMovRange(const DataArrayRec &source, int32 n, Method method) {
    return BarRange{source.firstValid + myMovLookBack(method, n), source.lastValid};
}

// Series up to this many bars keep the triangular scratch series on the stack: a short call then
// obtains no memory at all.
constexpr std::size_t kScratchBarsOnStack = 256;

// Two simple passes of length m through a zero-filled scratch series of bars 0 .. L + 1 that lives
// only for this call. A scratch series that cannot be obtained throws std::bad_alloc, which the
// entry point turns into a failed call.
void triangularAverage(const DataArrayRec &source, DataArrayRec &target, int32 n, const SlidingBlockForm &blockForm) {
    const int32 m = triangularLength(n);
    const std::size_t bars = static_cast<std::size_t>(source.lastValid) + 2;
    float32 onStack[kScratchBarsOnStack] = {};
    std::vector<float32> onHeap;
    if (bars > kScratchBarsOnStack) {
        onHeap.assign(bars, 0.0f);
    }
    DataArrayRec scratch{bars > kScratchBarsOnStack ? onHeap.data() : onStack, 0, -1};
    slidingWindowAverageWith(source, scratch, m, false, blockForm);
    slidingWindowAverageWith(scratch, target, m, false, blockForm);
}

// The least double above kClampUpper (0x1.FB3632p+127): |s| < this is |s| <= kClampUpper.
constexpr double kAboveClampUpper = 0x1.FB36320000001p+127;

// 2^e as a double, for a normal exponent e.
double powerOfTwo(int e) {
    const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

FloatRounding roundingNear(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFFu);
    if (biased == 0 || biased == 0xFF) {
        // Zeros, subnormals, infinities and NaNs: no double is taken for the binade of these.
        return FloatRounding{std::numeric_limits<double>::infinity(), 0.0, 0.0};
    }
    const int e = biased - 127;
    const double low = powerOfTwo(e);
    return FloatRounding{std::max(low, static_cast<double>(kClampLower)), std::min(2.0 * low, kAboveClampUpper),
                         1.5 * powerOfTwo(e + 29)};
}

double windowSumAfresh(const float32 *values, Bar start, int32 n, bool weighted) {
    double sum = 0.0;
    for (Bar j = 0; j < n; ++j) {
        const double weight = weighted ? static_cast<double>(j + 1) : 1.0;
        sum = sum + weight * static_cast<double>(values[start + j]);
    }
    return sum;
}

float windowAverageValue(double sum, double divisor) {
    return storedValue(clampToSingle(sum) / divisor);
}

void windowAverageReference(const DataArrayRec &source, DataArrayRec &target, int32 n, bool weighted) {
    const Bar first = source.firstValid;
    const Bar last = source.lastValid;
    const double divisor = windowDivisor(n, weighted);
    for (Bar start = first; start + n - 1 <= last; ++start) {
        target.values[start + n - 1] =
            windowAverageValue(windowSumAfresh(source.values, start, n, weighted), divisor);
    }
    setRange(target, first + n - 1, last);
}

void exponentialAverageReference(const DataArrayRec &source, DataArrayRec &target, int32 n) {
    const Bar first = source.firstValid;
    const Bar last = source.lastValid;
    const Bar seedBar = first + n - 1;
    const double factor = clampToSingle(2.0 / n);

    double seed = 0.0;
    for (Bar i = first; i <= seedBar; ++i) {
        seed = seed + static_cast<double>(source.values[i]);
    }
    seed = clampToSingle(seed);
    target.values[seedBar] = storedValue(seed / n);

    for (Bar t = seedBar + 1; t <= last; ++t) {
        const double previous = target.values[t - 1];  // the stored float32, read back
        const double x = source.values[t];
        target.values[t] = storedValue(previous + factor * (x - previous));
    }
    setRange(target, seedBar, last);
}

void runningExponentialAverage(const DataArrayRec &source, DataArrayRec &target, int32 n) {
    const Bar first = source.firstValid;
    const Bar last = source.lastValid;
    const Bar seedBar = first + n - 1;
    const double factor = clampToSingle(2.0 / n);

    double seed = 0.0;
    for (Bar i = first; i <= seedBar; ++i) {
        seed = seed + static_cast<double>(source.values[i]);
    }
    const float seedValue = storedValue(clampToSingle(seed) / n);
    target.values[seedBar] = seedValue;

    const float32 *values = source.values;
    float32 *out = target.values;
    double previous = seedValue;
    FloatRounding rounding = roundingNear(seedValue);
    for (Bar t = seedBar + 1; t <= last; ++t) {
        const double s = previous + factor * (static_cast<double>(values[t]) - previous);
        if (rounding.holds(s)) {
            previous = rounding.rounded(s);
        } else {
            const float stored = storedValue(s);
            previous = stored;
            rounding = roundingNear(stored);
        }
        out[t] = static_cast<float>(previous);  // exact: previous is a float32 value
    }
    setRange(target, seedBar, last);
}

Bar myMovLookBack(Method method, int32 n) {
    if (method == TriangularMethod) {
        return 2 * static_cast<Bar>(triangularLength(n)) - 2;
    }
    return static_cast<Bar>(n) - 1;
}

BarRange myMovRange(const DataArrayRec &source, float period, Method method, const DataArrayRec &close) {
    const std::optional<int32> n = truncatedPeriod(period);
    if (!n || !usableForPeriod(source, *n, close)) {
        return kEmptyRange;
    }
    return usableMyMovRange(source, *n, method);
}

int32 triangularLength(int32 n) {
    return static_cast<int32>(roundHalfToEven(0.5 + (1.0 + n) / 2.0));
}

int32 movingAverage(const zpk::Call &call) { return movingAverageWith(call, chosenSlidingBlockForm()); }

int32 movingAverageWith(const zpk::Call &call, const SlidingBlockForm &blockForm) {
    DataArrayRec &output = *call.result->data;
    if (!countsFit(call, kMyMovArgs)) {
        return rejectCall(call.result, kWrongArgumentCount);
    }
    const DataArrayRec &source = *call.dataArgs->args[0];
    const std::optional<int32> period = truncatedPeriod(call.numericArgs->args[0]);
    const int32 method = call.customArgs->args[0];

    // An unusable period or range is no error, whatever the method says.
    if (!period || !usableForPeriod(source, *period, call.prices->close)) {
        return reportEmpty(output);
    }
    const int32 n = *period;
    switch (method) {
    case SimpleMethod:
        slidingWindowAverageWith(source, output, n, false, blockForm);
        break;
    case TriangularMethod:
        triangularAverage(source, output, n, blockForm);
        break;
    case WeightedMethod:
        slidingWindowAverageWith(source, output, n, true, blockForm);
        break;
    case ExponentialMethod:
        runningExponentialAverage(source, output, n);
        break;
    default:
        return rejectCall(call.result, kUndefinedMethod);
    }
    // The range the passes set, from the one rule that states it (myMovRange without its tests,
    // which this call has passed).
    const BarRange range = usableMyMovRange(source, n, static_cast<Method>(method));
    setRange(output, range.first, range.last);
    return StatusSuccess;
}

}  // namespace zenobar
