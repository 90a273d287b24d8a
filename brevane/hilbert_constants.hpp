// The constants of the cycle-period engine, shared by its fast form and its reference. The precision
// of each constant is part of the results: a single-precision constant is the float nearest to its
// decimal value, used as that exact value in double arithmetic.
#ifndef BREVANE_HILBERT_CONSTANTS_HPP
#define BREVANE_HILBERT_CONSTANTS_HPP

#include <cstdint>
#include <limits>

namespace brevane::hilbert {

constexpr double single(float value) { return static_cast<double>(value); }

// Smoothing of the input: weights 4, 3, 2, 1 for bars i, i-1, i-2, i-3, scaled by 0.1f.
constexpr double kWeightOfBar = single(4.0f);
constexpr double kWeightOfPreviousBar = single(3.0f);
constexpr double kWeightTwoBarsBack = 2.0;
constexpr double kSmoothingScale = single(0.1f);

// The gain of the filter follows the previous period.
constexpr double kGainSlope = single(0.046f);
constexpr double kGainIntercept = single(0.332f);

// The four-tap filter.
constexpr double kNearTap = 0.75;
constexpr double kFarTap = 0.25;

// Exponential smoothing of the phasor components and of the homodyne product.
constexpr double kPhasorKeep = 0.85;
constexpr double kPhasorTake = 0.15;
constexpr double kHomodyneKeep = 0.8;
constexpr double kHomodyneTake = 0.2;

constexpr double kDegreesPerCycle = 360.0;
// 180 over the single-precision pi, not over the double one.
constexpr double kDegreesPerRadian = 57.29577791868205;
static_assert(kDegreesPerRadian == 180.0 / single(3.14159265358979323846f),
              "degrees per radian come from the single-precision pi");

// Limits on the period: its rate of change from bar to bar, its range, and its final smoothing.
constexpr double kFastestRise = single(1.5f);
constexpr double kFastestFall = single(0.67f);
constexpr double kShortestPeriod = single(6.0f);
constexpr double kLongestPeriod = single(50.0f);
constexpr double kPeriodKeep = single(0.8f);
constexpr double kPeriodTake = single(0.2f);

constexpr double kLargestFloat = static_cast<double>(std::numeric_limits<float>::max());
constexpr double kSmallestNormalFloat = static_cast<double>(std::numeric_limits<float>::min());

// The first bar the engine computes is this far after firstValid: the filters reach back six bars,
// the input smoothing three, and bars firstValid and firstValid + 1 never enter.
constexpr std::int64_t kFirstComputedOffset = 5;

}  // namespace brevane::hilbert

#endif
