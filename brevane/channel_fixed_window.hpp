// The channel of ChannelHigh and ChannelLow when every bar has the same depth: a non-zero
// alternate length fixes it, at most 100 bars, and the cycle periods play no part.
#ifndef BREVANE_CHANNEL_FIXED_WINDOW_HPP
#define BREVANE_CHANNEL_FIXED_WINDOW_HPP

#include "channel_rules.hpp"
#include "zpk/zpk.h"

namespace brevane {

// The deepest fixed window: an alternate length is bounded to 100.
constexpr int32 kDeepestFixedWindow = 100;

// What sweepChannelReference writes when every bar's depth is `depth` (1 .. kDeepestFixedWindow),
// value for value and bit for bit: entries firstValid .. lastValid of `out` (none when reversed).
//
// The window of bar i runs from bar i - FS back to max(i - depth, 1). The walk keeps the newest of
// the window's largest candidates (NaNs are no candidates), or the start value when it holds none.
// Two ways to find it, taken in turn:
//  - following: the best of a window is the bar that enters, unless the previous window's best
//    replaces it and is still inside; one comparison per bar on prices that keep making new
//    extremes (rising for ChannelHigh);
//  - by blocks, once a best leaves its window: with the candidates as integers in the walk's order
//    and the bars in blocks of the window's width, each window is a block's end and the next
//    block's start, its best the larger of a suffix best and a prefix best: three comparisons per
//    bar whatever the prices. A stretch of blocks, then following again.
// Both live in the call's own few hundred bytes: nothing is allocated.
void sweepFixedWindow(const ChannelTwin &twin, const DataArrayRec &series, int32 depth, float32 *out);

}  // namespace brevane

#endif
