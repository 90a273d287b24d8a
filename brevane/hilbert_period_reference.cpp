// The cycle-period engine written out as its steps read: fourteen whole series of doubles, one loop over the
// bars, every step in order writing its series at bar i. The reference of the fast engine
// (hilbert_period.cpp), with which it shares the constants and the clamp only.
#include "hilbert_constants.hpp"
#include "hilbert_period.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace brevane {

using namespace hilbert;

int32 CalcHilbertPeriodReference(const float32 *values, int32 firstValid, int32 lastValid,
                               float32 *period, int32 barCount) {
    using Series = std::vector<double>;
    using Bar = std::int64_t;
    const Bar first = static_cast<Bar>(firstValid) + kFirstComputedOffset;
    const Bar last = lastValid;
    if (first > last) {
        return kPeriodMeasured;  // too few bars: nothing to compute, nothing to allocate
    }
    try {
        const std::size_t bars = static_cast<std::size_t>(barCount);
        Series smooth(bars), detrender(bars), quadrature1(bars), inPhase1(bars), shiftedInPhase(bars),
            shiftedQuadrature(bars), inPhase2(bars), quadrature2(bars), productII(bars), productQI(bars),
            productQQ(bars), productIQ(bars), homodyneRe(bars), homodyneIm(bars);

        // A series read at a bar not computed yet holds its zero; below bar 0 it reads 0 as well.
        const auto at = [](const Series &s, Bar k) { return k < 0 ? 0.0 : s[static_cast<std::size_t>(k)]; };
        const auto fourTap = [&at](const Series &s, Bar i) {
            return kNearTap * at(s, i - 2) + kFarTap * at(s, i) - kNearTap * at(s, i - 4) - kFarTap * at(s, i - 6);
        };
        const auto x = [values](Bar k) { return static_cast<double>(values[k]); };
        const auto P = [period](Bar k) { return static_cast<double>(period[k]); };  // as stored

        for (Bar i = first; i <= last; ++i) {
            const std::size_t b = static_cast<std::size_t>(i);
            // The price smoothed over its last four bars.
            smooth[b] = (kWeightOfBar * x(i) + kWeightTwoBarsBack * x(i - 2) + x(i - 3) +
                         kWeightOfPreviousBar * x(i - 1)) *
                        kSmoothingScale;
            // The filters' gain, from the previous bar's period.
            const double gain = kGainSlope * P(i - 1) + kGainIntercept;
            // The detrended price: the smoothed price through the four-tap filter.
            detrender[b] = fourTap(smooth, i) * gain;
            // The first quadrature component: the detrended price through the filter again.
            quadrature1[b] = fourTap(detrender, i) * gain;
            // The first in-phase component: the detrended price three bars back.
            inPhase1[b] = at(detrender, i - 3);
            // Both components advanced by a quarter cycle: each through the filter.
            shiftedInPhase[b] = fourTap(inPhase1, i);
            shiftedQuadrature[b] = fourTap(quadrature1, i);
            // The phasor's in-phase and quadrature parts, each smoothed with its previous bar.
            inPhase2[b] = ClampToFloatRange(kPhasorKeep * at(inPhase2, i - 1) +
                                            kPhasorTake * (inPhase1[b] - shiftedQuadrature[b]));
            quadrature2[b] = ClampToFloatRange(kPhasorKeep * at(quadrature2, i - 1) +
                                               kPhasorTake * (shiftedInPhase[b] + quadrature1[b]));
            // The products of the phasor's parts with those of its previous bar.
            productII[b] = at(inPhase2, i - 1) * inPhase2[b];
            productQI[b] = at(quadrature2, i - 1) * inPhase2[b];
            productQQ[b] = at(quadrature2, i - 1) * quadrature2[b];
            productIQ[b] = at(inPhase2, i - 1) * quadrature2[b];
            // The homodyne product's real and imaginary parts, each smoothed with its previous bar.
            homodyneRe[b] = ClampToFloatRange(kHomodyneKeep * at(homodyneRe, i - 1) +
                                              kHomodyneTake * (productII[b] + productQQ[b]));
            homodyneIm[b] = ClampToFloatRange(kHomodyneKeep * at(homodyneIm, i - 1) +
                                              kHomodyneTake * (productQI[b] - productIQ[b]));
            // The raw period: a whole cycle over the phase the phasor turned by since the previous
            // bar. A bar on which either part is zero is not measured and keeps the caller's value.
            if (homodyneIm[b] != 0.0 && homodyneRe[b] != 0.0) {
                period[i] = static_cast<float32>(ClampToFloatRange(
                    kDegreesPerCycle / (std::atan(homodyneIm[b] / homodyneRe[b]) * kDegreesPerRadian)));
            }
            // The raw period limited against the previous bar's: a rise of at most kFastestRise,
            // a fall to no less than kFastestFall of it; then bounded to the shortest and longest
            // period. Each limit stores its result in single precision and the next reads it back.
            if (kFastestRise * P(i - 1) < P(i)) {
                period[i] = static_cast<float32>(kFastestRise * P(i - 1));
            }
            if (kFastestFall * P(i - 1) > P(i)) {
                period[i] = static_cast<float32>(kFastestFall * P(i - 1));
            }
            if (P(i) < kShortestPeriod) {
                period[i] = static_cast<float32>(kShortestPeriod);
            }
            if (P(i) > kLongestPeriod) {
                period[i] = static_cast<float32>(kLongestPeriod);
            }
            // The period smoothed with the previous bar's.
            period[i] = static_cast<float32>(kPeriodKeep * P(i - 1) + kPeriodTake * P(i));
        }
    } catch (const std::bad_alloc &) {
        return kScratchNotObtained;
    } catch (const std::length_error &) {  // more bars than a vector can hold on this target
        return kScratchNotObtained;
    }
    return kPeriodMeasured;
}

}  // namespace brevane
