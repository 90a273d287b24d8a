#include "channel_rules.hpp"

#include <cmath>
#include <limits>

namespace brevane {
namespace {

constexpr double kLongestLength = 100.0;
constexpr double kShortestLookBack = 1.0;

double boundLength(double length) {
    if (length > kLongestLength) {
        length = kLongestLength;
    }
    if (length < 0.0 || std::isnan(length)) {
        length = 0.0;
    }
    return length;
}

// A length of at least 1 truncated toward zero. Lengths from the engine's periods stay at or below
// 5000; a longer one walks the same offsets as the int32 limit, since no offset reaches bar 0.
int32 truncateToDepth(double length) {
    constexpr double kDeepest = std::numeric_limits<int32>::max();
    return length >= kDeepest ? std::numeric_limits<int32>::max() : static_cast<int32>(length);
}

}  // namespace

LookBackLengths boundLookBackLengths(float32 multiplier, float32 alternate) {
    // Both are limited to 100 first, then anything below 0 (or not a number) becomes 0.
    return LookBackLengths{boundLength(multiplier), boundLength(alternate)};
}

int32 lookBackDepth(const LookBackLengths &lengths, float32 period) {
    double length = lengths.alternate != 0.0 ? lengths.alternate
                                             : static_cast<double>(period) * lengths.multiplier;
    if (length < kShortestLookBack || std::isnan(length)) {
        length = kShortestLookBack;
    }
    return truncateToDepth(length);
}

}  // namespace brevane
