// The channel of ChannelHigh and ChannelLow when every bar has the same depth: a non-zero
// alternate length fixes it, at most 100 bars, and the cycle periods play no part.
#ifndef BREVANE_CHANNEL_FIXED_WINDOW_HPP
#define BREVANE_CHANNEL_FIXED_WINDOW_HPP

#include "channel_walk.hpp"
#include "zpk/zpk.h"

namespace brevane {

// The deepest fixed window: an alternate length is bounded to 100.
constexpr int32 kDeepestFixedWindow = 100;

// What walkChannel writes when every bar's depth is `depth` (1 .. kDeepestFixedWindow), value for
// value and bit for bit: entries firstValid .. lastValid of `out`.
//
// The window of bar i runs from bar i - FS back to max(i - depth, 1); both ends move one bar per
// bar. The walk keeps, of the window's values, the newest of those that no other one replaces
// (NaNs replace nothing), and then only if it replaces the start value. A queue of the window's
// bars whose value no newer bar of the window equals or beats holds that one at its front: a bar
// that enters removes from the back those it equals or beats, a bar that leaves the window leaves
// the front. Each bar enters and leaves at most once, and the queue, never longer than the window,
// lives in the call's own few hundred bytes: nothing is allocated.
void sweepFixedWindow(const ChannelTwin &twin, const DataArrayRec &series, int32 depth, float32 *out);

}  // namespace brevane

#endif
