// The numeric rules every ZENOBAR computation shares: how a computed value is kept inside what a
// float32 can hold, how reals become integers, how bar ranges are tested and reported, and how an
// error message reaches the host.
#ifndef ZENOBAR_NUMERIC_HPP
#define ZENOBAR_NUMERIC_HPP

#include "zpk/plugin.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace zenobar {

// Bar indexes and window offsets are counted in 64 bits: ranges reach the int32 limit and sums
// such as first + period - 1 must not wrap.
using Bar = std::int64_t;

// Bars first..last, both included; empty when last is below first.
struct BarRange {
    Bar first;
    Bar last;
};

// The range of the empty result.
constexpr BarRange kEmptyRange{0, -1};

// ZENOBAR writes every text as its characters and one NUL; bytes after the NUL keep the host's.
constexpr zpk::TextForm kTextForm = zpk::TextForm::Plain;

constexpr const char kWrongArgumentCount[] = "Wrong number of arguments";
constexpr const char kUndefinedMethod[] = "Undefined method argument";
constexpr const char kNotEnoughMemory[] = "Not enough memory";

// The largest and the smallest non-zero magnitude a stored value may have. Both are float32 values
// (bit patterns 0x7F7D9B19 and 0x038F722F), so rounding a clamped value to float32 can neither
// overflow nor become subnormal.
constexpr float kClampUpper = 0x1.FB3632p+127f;
constexpr float kClampLower = 0x1.1EE45Ep-120f;

// x confined to [kClampLower, kClampUpper] in magnitude, keeping its sign. A NaN and +inf give
// kClampUpper, -inf gives -kClampUpper; both zeros come back unchanged. Inline: every stored value
// of a short call passes here.
inline double clampToSingle(double x) {
    const double upper = kClampUpper;
    const double lower = kClampLower;
    if (x > 0.0 || std::isnan(x)) {
        if (!(x < upper)) {  // also a NaN
            return upper;
        }
        return x < lower ? lower : x;
    }
    if (x < 0.0) {
        if (x < -upper) {
            return -upper;
        }
        return x > -lower ? -lower : x;
    }
    return x;  // +0.0 or -0.0
}

// What is stored for a computed double: clamped, then rounded to the nearest float32.
inline float storedValue(double x) { return static_cast<float>(clampToSingle(x)); }

// The same, with the usual case inline: a value whose magnitude lies within the clamp's limits is
// kept as it is, so it is only rounded. Zeros, NaNs and values beyond the limits take the clamp.
inline float storedValueInline(double x) {
    const double magnitude = std::fabs(x);  // one instruction; a NaN stays a NaN and fails both tests
    if (magnitude >= static_cast<double>(kClampLower) && magnitude <= static_cast<double>(kClampUpper)) {
        return static_cast<float>(x);
    }
    return storedValue(x);
}

// x rounded to the nearest integer, halfway cases to the even neighbour. For finite x.
double roundHalfToEven(double x);

// A period argument truncated toward zero; nothing when it is a NaN or outside the int32 range.
// Inline: a short call asks for it twice, and a returned optional kept out of registers costs more
// than the rest of the test.
inline std::optional<int32> truncatedPeriod(float period) {
    // The floats whose truncation fits an int32 are exactly those from -2^31 up to, not including,
    // 2^31 (no float lies between 2^31 - 128 and 2^31); a NaN fails both comparisons. Inside them
    // the conversion truncates toward zero by itself.
    constexpr float kLowest = -2147483648.0f;
    constexpr float kBeyondHighest = 2147483648.0f;
    if (!(period >= kLowest && period < kBeyondHighest)) {
        return std::nullopt;
    }
    return static_cast<int32>(period);
}

// A data array is usable when it starts and ends at bar 1 or later, inside the close range.
inline bool usableRange(const DataArrayRec &source, const DataArrayRec &close) {
    return source.firstValid >= 1 && source.lastValid >= 1 && close.firstValid <= source.firstValid &&
           source.lastValid <= close.lastValid;
}

// The empty result 0..-1, reported with StatusSuccess.
inline int32 reportEmpty(DataArrayRec &output) {
    output.firstValid = 0;
    output.lastValid = -1;
    return StatusSuccess;
}

// A rejected call: the message, the empty result, StatusFailure.
int32 rejectCall(ResultRec *result, const char *message);

// Sets the output range first..last; a first bar beyond the int32 range can hold nothing and is
// reported as the empty result.
inline void setRange(DataArrayRec &output, Bar first, Bar last) {
    if (first > std::numeric_limits<int32>::max()) {
        reportEmpty(output);
        return;
    }
    output.firstValid = static_cast<int32>(first);
    output.lastValid = static_cast<int32>(last);
}

}  // namespace zenobar

#endif
