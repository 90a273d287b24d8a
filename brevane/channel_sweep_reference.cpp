// The channel written out as its rule reads: every bar walks its window's offsets one by one. The
// reference of the sweep (channel_sweep.cpp), with which it shares the twin table and the depth
// rule only.
#include "channel_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace brevane {
namespace {

// The channel value of `bar` over the candidates S[bar - j] for the offsets j from `firstOffset`
// (the price series' firstValid) up to `depth`, as long as j < bar, met in that order (newest bar
// first). The first candidate that is not a NaN becomes the running value and each later one
// replaces it when `replaces` says so: the window's extreme, the newest of equal ones (of +0 and
// -0, the newer). A window that holds no candidate, or only NaNs, gives the twin's start value:
// starting from the start value instead would put a line of 0 above highs that are all negative
// and one of 100000 below lows that are all higher.
float32 channelValue(const ChannelTwin &twin, const float32 *series, int32 firstOffset,
                     std::int64_t bar, int32 depth) {
    float32 running = twin.startValue;
    bool met = false;  // whether a candidate other than a NaN has been met
    // Offsets at or beyond the bar are skipped: bar 0 and anything before it is never read.
    const std::int64_t lastOffset = std::min<std::int64_t>(depth, bar - 1);
    for (std::int64_t j = firstOffset; j <= lastOffset; ++j) {
        const float32 candidate = series[bar - j];
        if (std::isnan(candidate)) {
            continue;
        }
        if (!met || replaces(twin.extreme, running, candidate)) {
            running = candidate;
            met = true;
        }
    }
    return running;
}

}  // namespace

void sweepChannelReference(const ChannelTwin &twin, const DataArrayRec &series, const float32 *periods,
                           std::size_t periodCount, const LookBackLengths &lengths, float32 *out) {
    // In 64 bits, so that a range ending at the int32 limit still ends.
    for (std::int64_t bar = series.firstValid; bar <= series.lastValid; ++bar) {
        const auto index = static_cast<std::size_t>(bar);
        const float32 period = index < periodCount ? periods[index] : 0.0f;
        out[index] = channelValue(twin, series.values, series.firstValid, bar,
                                  lookBackDepth(lengths, period));
    }
}

}  // namespace brevane
