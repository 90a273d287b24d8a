// The cycle-period engine as its thirteen steps read: fourteen whole series of doubles, one loop over
// the bars, steps 1 to 13 in order, each writing its series at bar i. The reference of the fast
// engine (hilbert_period.cpp), with which it shares the constants and the clamp only.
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

int32 CalcHilbertPeriodLiteral(const float32 *values, int32 firstValid, int32 lastValid,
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
            // 1
            smooth[b] = (kWeightOfBar * x(i) + kWeightTwoBarsBack * x(i - 2) + x(i - 3) +
                         kWeightOfPreviousBar * x(i - 1)) *
                        kSmoothingScale;
            // 2
            const double gain = kGainSlope * P(i - 1) + kGainIntercept;
            // 3
            detrender[b] = fourTap(smooth, i) * gain;
            // 4
            quadrature1[b] = fourTap(detrender, i) * gain;
            // 5
            inPhase1[b] = at(detrender, i - 3);
            // 6
            shiftedInPhase[b] = fourTap(inPhase1, i);
            // 7
            shiftedQuadrature[b] = fourTap(quadrature1, i);
            // 8a
            inPhase2[b] = ClampToFloatRange(kPhasorKeep * at(inPhase2, i - 1) +
                                            kPhasorTake * (inPhase1[b] - shiftedQuadrature[b]));
            // 8b
            quadrature2[b] = ClampToFloatRange(kPhasorKeep * at(quadrature2, i - 1) +
                                               kPhasorTake * (shiftedInPhase[b] + quadrature1[b]));
            // 9
            productII[b] = at(inPhase2, i - 1) * inPhase2[b];
            productQI[b] = at(quadrature2, i - 1) * inPhase2[b];
            productQQ[b] = at(quadrature2, i - 1) * quadrature2[b];
            productIQ[b] = at(inPhase2, i - 1) * quadrature2[b];
            // 10a
            homodyneRe[b] = ClampToFloatRange(kHomodyneKeep * at(homodyneRe, i - 1) +
                                              kHomodyneTake * (productII[b] + productQQ[b]));
            // 10b
            homodyneIm[b] = ClampToFloatRange(kHomodyneKeep * at(homodyneIm, i - 1) +
                                              kHomodyneTake * (productQI[b] - productIQ[b]));
            // 11
            if (homodyneIm[b] != 0.0 && homodyneRe[b] != 0.0) {
                period[i] = static_cast<float32>(ClampToFloatRange(
                    kDegreesPerCycle / (std::atan(homodyneIm[b] / homodyneRe[b]) * kDegreesPerRadian)));
            }
            // 12a
            if (kFastestRise * P(i - 1) < P(i)) {
                period[i] = static_cast<float32>(kFastestRise * P(i - 1));
            }
            // 12b
            if (kFastestFall * P(i - 1) > P(i)) {
                period[i] = static_cast<float32>(kFastestFall * P(i - 1));
            }
            // 12c
            if (P(i) < kShortestPeriod) {
                period[i] = static_cast<float32>(kShortestPeriod);
            }
            // 12d
            if (P(i) > kLongestPeriod) {
                period[i] = static_cast<float32>(kLongestPeriod);
            }
            // 13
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
