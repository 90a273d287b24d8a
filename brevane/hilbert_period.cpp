#include "hilbert_period.hpp"

#include "hilbert_constants.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace brevane {
namespace {

using namespace hilbert;

// A series of the engine kept for its last eight bars only. No step reads a series more than six
// bars back, so the entry of bar b is overwritten by bar b + 8 only after its last read, and a slot
// not written yet reads 0 exactly where the whole series would (a bar not computed yet, or below
// 0): the values read, and so every result, are those of the reference's whole series.
class RecentBars {
public:
    double operator[](std::int64_t bar) const { return values_[slotOf(bar)]; }
    void set(std::int64_t bar, double value) { values_[slotOf(bar)] = value; }

private:
    static constexpr std::uint64_t kSlots = 8;  // a power of two above the deepest read, six
    static std::size_t slotOf(std::int64_t bar) {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(bar) & (kSlots - 1));
    }
    double values_[kSlots] = {};
};

// The series of one call that a later bar reads, kept for their last bars. The shifted components
// and the four products are read on their own bar only and live in locals.
struct HilbertScratch {
    using Series = RecentBars;
    Series detrender;
    Series quadrature1;
    Series inPhase1;
    Series inPhase2;
    Series quadrature2;
    Series homodyneRe;
    Series homodyneIm;
};

// 0.75·s[i-2] + 0.25·s[i] - 0.75·s[i-4] - 0.25·s[i-6], left to right; `current` is s[i], just
// computed.
double fourTapFilter(const RecentBars &s, std::int64_t i, double current) {
    return kNearTap * s[i - 2] + kFarTap * current - kNearTap * s[i - 4] - kFarTap * s[i - 6];
}

double smoothedInput(const float32 *values, std::int64_t i) {
    const double x0 = values[i];
    const double x1 = values[i - 1];
    const double x2 = values[i - 2];
    const double x3 = values[i - 3];
    return (kWeightOfBar * x0 + kWeightTwoBarsBack * x2 + x3 + kWeightOfPreviousBar * x1) *
           kSmoothingScale;
}

// The raw period of a bar from its homodyne product, in bars. Only called when both parts are
// non-zero; a quotient near zero gives a huge period, which the clamp bounds.
float32 rawPeriod(double homodyneRe, double homodyneIm) {
    const double degrees = std::atan(homodyneIm / homodyneRe) * kDegreesPerRadian;
    return static_cast<float32>(ClampToFloatRange(kDegreesPerCycle / degrees));
}

// Parts of opposite signs give a negative arctangent, so a negative raw period. Against a positive
// previous period the lower rate limit then replaces it, whatever its value, and the upper one
// cannot apply (1.5·P > 0 > raw, 0.67·P > 0 > raw): its arctangent changes nothing.
bool rawPeriodIsOverruled(double homodyneRe, double homodyneIm, float32 previousPeriod) {
    return previousPeriod > 0.0f && (homodyneRe < 0.0) != (homodyneIm < 0.0);
}

// What stands for an overruled raw period: any negative value gives the same result.
constexpr float32 kOverruledRawPeriod = -1.0f;

// The raw period limited against the previous period, bounded to 6..50 and smoothed; each step
// stores its result in single precision and the next reads it back.
float32 finalPeriod(float32 raw, float32 previousPeriod) {
    const double previous = previousPeriod;
    float32 p = raw;
    if (kFastestRise * previous < p) {
        p = static_cast<float32>(kFastestRise * previous);
    }
    if (kFastestFall * previous > p) {
        p = static_cast<float32>(kFastestFall * previous);
    }
    if (p < kShortestPeriod) {
        p = static_cast<float32>(kShortestPeriod);
    }
    if (p > kLongestPeriod) {
        p = static_cast<float32>(kLongestPeriod);
    }
    return static_cast<float32>(kPeriodKeep * previous + kPeriodTake * static_cast<double>(p));
}

// The smoothed input and its four-tap filter before the gain: the part of a bar that reads the
// input only, and no earlier period.
double filteredSmooth(const float32 *values, RecentBars &smoothSeries, std::int64_t i) {
    const double smooth = smoothedInput(values, i);
    smoothSeries.set(i, smooth);
    return fourTapFilter(smoothSeries, i, smooth);
}

// The rest of the engine's steps for one bar, from its filtered smooth: everything that depends on
// the previous period, carried in locals from step to step (and stored for the later bars). `previousPeriod` is
// period[i - 1] as stored. Returns period[i] as stored.
float32 carriedSteps(float32 *period, HilbertScratch &s, std::int64_t i, double smoothFilter,
                     float32 previousPeriod) {
    const double gain = kGainSlope * static_cast<double>(previousPeriod) + kGainIntercept;
    const double detrender = smoothFilter * gain;
    s.detrender.set(i, detrender);
    const double quadrature1 = fourTapFilter(s.detrender, i, detrender) * gain;
    s.quadrature1.set(i, quadrature1);
    const double inPhase1 = s.detrender[i - 3];
    s.inPhase1.set(i, inPhase1);
    const double shiftedInPhase = fourTapFilter(s.inPhase1, i, inPhase1);
    const double shiftedQuadrature = fourTapFilter(s.quadrature1, i, quadrature1);

    const double previousInPhase2 = s.inPhase2[i - 1];
    const double previousQuadrature2 = s.quadrature2[i - 1];
    const double inPhase2 = ClampToFloatRange(kPhasorKeep * previousInPhase2 +
                                              kPhasorTake * (inPhase1 - shiftedQuadrature));
    s.inPhase2.set(i, inPhase2);
    const double quadrature2 = ClampToFloatRange(kPhasorKeep * previousQuadrature2 +
                                                 kPhasorTake * (shiftedInPhase + quadrature1));
    s.quadrature2.set(i, quadrature2);

    const double productII = previousInPhase2 * inPhase2;
    const double productQI = previousQuadrature2 * inPhase2;
    const double productQQ = previousQuadrature2 * quadrature2;
    const double productIQ = previousInPhase2 * quadrature2;

    const double homodyneRe = ClampToFloatRange(kHomodyneKeep * s.homodyneRe[i - 1] +
                                                kHomodyneTake * (productII + productQQ));
    s.homodyneRe.set(i, homodyneRe);
    const double homodyneIm = ClampToFloatRange(kHomodyneKeep * s.homodyneIm[i - 1] +
                                                kHomodyneTake * (productQI - productIQ));
    s.homodyneIm.set(i, homodyneIm);

    // A bar on which either part is zero is not measured: its raw period is the caller's zero.
    float32 raw = period[i];
    if (homodyneIm != 0.0 && homodyneRe != 0.0) {
        raw = rawPeriodIsOverruled(homodyneRe, homodyneIm, previousPeriod)
                  ? kOverruledRawPeriod
                  : rawPeriod(homodyneRe, homodyneIm);
    }
    period[i] = finalPeriod(raw, previousPeriod);
    return period[i];
}

// The bars of a call, first .. last; `filterOf(i)` gives the filtered smooth of bar i.
template <class FilterOf>
void measureBars(float32 *period, std::int64_t first, std::int64_t last, FilterOf filterOf) {
    HilbertScratch recent;
    float32 previousPeriod = first <= last ? period[first - 1] : 0.0f;
    for (std::int64_t i = first; i <= last; ++i) {
        previousPeriod = carriedSteps(period, recent, i, filterOf(i), previousPeriod);
    }
}

// In 64 bits: firstValid + 5 must not wrap when firstValid lies near the int32 limit.
std::int64_t firstComputedBar(int32 firstValid) {
    return static_cast<std::int64_t>(firstValid) + kFirstComputedOffset;
}

}  // namespace

double ClampToFloatRange(double x) {
    if (x > 0.0) {
        if (x >= kLargestFloat) return kLargestFloat;
        if (x <= kSmallestNormalFloat) return kSmallestNormalFloat;
        return x;
    }
    if (x == 0.0) {
        return x;
    }
    if (x < 0.0) {
        if (x <= -kLargestFloat) return -kLargestFloat;
        if (x >= -kSmallestNormalFloat) return -kSmallestNormalFloat;
        return x;
    }
    return -kLargestFloat;  // NaN
}

int32 CalcHilbertPeriod(const float32 *values, int32 firstValid, int32 lastValid, float32 *period,
                        int32 barCount) {
    static_cast<void>(barCount);  // sizes whole series only; the recent bars do not depend on it
    RecentBars smoothSeries;
    measureBars(period, firstComputedBar(firstValid), lastValid,
                [&](std::int64_t i) { return filteredSmooth(values, smoothSeries, i); });
    return kPeriodMeasured;
}

void filterSmoothedInput(const float32 *values, int32 firstValid, int32 lastValid, double *filters) {
    RecentBars smoothSeries;
    for (std::int64_t i = firstComputedBar(firstValid); i <= lastValid; ++i) {
        filters[i] = filteredSmooth(values, smoothSeries, i);
    }
}

void carryPeriods(const double *filters, int32 firstValid, int32 lastValid, float32 *period) {
    measureBars(period, firstComputedBar(firstValid), lastValid, [filters](std::int64_t i) { return filters[i]; });
}

}  // namespace brevane
