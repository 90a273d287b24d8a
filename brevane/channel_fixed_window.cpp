#include "channel_fixed_window.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace brevane {
namespace {

using Bar = std::int64_t;

// The values a window holds, as integers ordered as the walk orders its candidates: a larger key is
// a candidate that replaces a smaller one. For ChannelHigh the key is the value's own order, for
// ChannelLow the reverse. Both zeros have key 0, as they compare equal; every other key belongs to
// one float only. A NaN replaces nothing and gets the key below all others.
constexpr std::int32_t kNoCandidate = std::numeric_limits<std::int32_t>::min();

template <Extreme Kind>
std::int32_t keyOf(float32 value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) {
        return kNoCandidate;
    }
    const std::int32_t ordered = (bits >> 31) != 0 ? -static_cast<std::int32_t>(magnitude)
                                                   : static_cast<std::int32_t>(magnitude);
    return Kind == Extreme::Highest ? ordered : -ordered;
}

// The float of a key other than kNoCandidate and 0 (which stands for both zeros).
template <Extreme Kind>
float32 valueOf(std::int32_t key) {
    const std::int32_t ordered = Kind == Extreme::Highest ? key : -key;
    const std::uint32_t bits = ordered < 0 ? (0x80000000u | static_cast<std::uint32_t>(-ordered))
                                           : static_cast<std::uint32_t>(ordered);
    float32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The channel of bars first..last whose windows are bars max(i - depth, 1) .. i - first, first <=
// depth. The walk keeps the newest of the candidates with the largest key, which is the value of
// that key, or the start value when the window holds no candidate but NaNs; only a zero needs the
// window walked again for the newest of its zeros.
template <Extreme Kind>
class FixedWindowChannel {
public:
    FixedWindowChannel(const float32 *values, Bar first, int32 depth, float32 startValue, float32 *out)
        : values_(values), first_(first), depth_(depth), startValue_(startValue), out_(out) {}

    void sweep(Bar last) {
        // While the window still reaches back to bar 1 it only grows: a running best.
        std::int32_t best = kNoCandidate;
        Bar bar = first_;
        for (; bar <= last && bar - depth_ < 1; ++bar) {
            const Bar newest = bar - first_;
            if (newest >= 1) {
                best = std::max(best, keyOf<Kind>(values_[newest]));
            }
            out_[bar] = kept(best, 1, newest);
        }
        while (bar <= last) {
            bar = followNewBests(bar, last);
            if (bar <= last) {
                // The best left its window: prices that do this (falling, or noisy) are taken by
                // blocks for a stretch of windows, long enough to pay for walking the window once
                // and for the mispredicted branches of following them, then followed again.
                const Bar blockLast = std::min(last, bar + kBlocksPerStretch * (depth_ - first_ + 1) - 1);
                sweepFullWindows(bar, blockLast);
                bar = blockLast + 1;
            }
        }
    }

private:
    // Windows from the one of bar `from` on, as long as their best is the previous window's best
    // or the bar that enters: a comparison per bar, as long as the best does not leave its window.
    // Returns the first bar whose best left, or last + 1. The best is the newest of the largest
    // candidates, found once by walking the first window.
    Bar followNewBests(Bar from, Bar last) {
        float32 best = startValue_;
        Bar bestBar = kNoBar;
        for (Bar bar = from - first_; bar >= from - depth_; --bar) {
            if (bestBar == kNoBar ? values_[bar] == values_[bar] : replaces(Kind, best, values_[bar])) {
                best = values_[bar];
                bestBar = bar;
            }
        }
        out_[from] = bestBar != kNoBar ? best : startValue_;
        for (Bar bar = from + 1; bar <= last; ++bar) {
            const Bar newest = bar - first_;
            const float32 entering = values_[newest];
            // The entering bar takes over unless the best replaces it (equal values: the newer).
            if (entering == entering && (bestBar == kNoBar || !replaces(Kind, entering, best))) {
                best = entering;
                bestBar = newest;
            } else if (bestBar != kNoBar && bestBar < bar - depth_) {
                return bar;
            }
            out_[bar] = bestBar != kNoBar ? best : startValue_;
        }
        return last + 1;
    }

    static constexpr Bar kNoBar = -1;
    static constexpr Bar kBlocksPerStretch = 16;

    // Windows of width = depth - first + 1 bars, from the one of bar `from` to the one of `last`.
    // With the bars in blocks of that width, a window is the end of one block and the start of the
    // next: its best key is the larger of the block's suffix best and the next block's prefix best.
    void sweepFullWindows(Bar from, Bar last) {
        const Bar width = depth_ - first_ + 1;
        std::int32_t keys[kDeepestFixedWindow + 1];    // the keys of the current block
        std::int32_t suffix[kDeepestFixedWindow + 1];  // the best key from each bar to its block's end
        Bar start = from - depth_;                     // the oldest bar of the window of `from`
        const Bar lastStart = last - depth_;
        for (Bar k = 0; k < width; ++k) {
            keys[k] = keyOf<Kind>(values_[start + k]);
        }
        while (start <= lastStart) {
            std::int32_t best = kNoCandidate;
            for (Bar k = width - 1; k >= 0; --k) {
                best = std::max(best, keys[k]);
                suffix[k] = best;
            }
            // Windows from `start` on, each taking one more bar of the next block, whose keys are
            // kept for its own suffix pass.
            const Bar windows = std::min(width, lastStart - start + 1);
            std::int32_t prefix = kNoCandidate;
            for (Bar k = 0; k < windows; ++k) {
                if (k > 0) {
                    keys[k - 1] = keyOf<Kind>(values_[start + width + k - 1]);
                    prefix = std::max(prefix, keys[k - 1]);
                }
                const Bar oldest = start + k;
                out_[oldest + depth_] = kept(std::max(suffix[k], prefix), oldest, oldest + width - 1);
            }
            start += width;
            if (start <= lastStart) {
                keys[width - 1] = keyOf<Kind>(values_[start + width - 1]);  // the next block's last bar
            }
        }
    }

    // The walk's result for a window of bars oldest..newest whose best key is `best`.
    float32 kept(std::int32_t best, Bar oldest, Bar newest) const {
        if (best == kNoCandidate) {
            return startValue_;  // no candidate, or only NaNs
        }
        if (best != 0) {
            return valueOf<Kind>(best);
        }
        for (Bar bar = newest; bar >= oldest; --bar) {  // the newest zero: +0 or -0
            if (values_[bar] == 0.0f) {
                return values_[bar];
            }
        }
        return startValue_;  // not reached: a zero is in the window
    }

    const float32 *values_;
    Bar first_;
    Bar depth_;
    float32 startValue_;
    float32 *out_;
};

}  // namespace

void sweepFixedWindow(const ChannelTwin &twin, const DataArrayRec &series, int32 depth, float32 *out) {
    const Bar first = series.firstValid;
    const Bar last = series.lastValid;
    if (first > depth) {
        // No offset is walked (FS > depth): every bar keeps the start value (none when reversed).
        for (Bar bar = first; bar <= last; ++bar) {
            out[bar] = twin.startValue;
        }
        return;
    }
    // A reversed range sweeps no bar.
    if (twin.extreme == Extreme::Highest) {
        FixedWindowChannel<Extreme::Highest>(series.values, first, depth, twin.startValue, out).sweep(last);
    } else {
        FixedWindowChannel<Extreme::Lowest>(series.values, first, depth, twin.startValue, out).sweep(last);
    }
}

}  // namespace brevane
