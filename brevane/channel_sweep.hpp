// The channel of ChannelHigh and ChannelLow in one sweep over the bars, in constant time per bar
// whatever the shape of the prices, and its reference, which walks every window bar by bar.
#ifndef BREVANE_CHANNEL_SWEEP_HPP
#define BREVANE_CHANNEL_SWEEP_HPP

#include "channel_rules.hpp"
#include "zpk/zpk.h"

#include <cstddef>

namespace brevane {

// What sweepChannelReference(twin, series, periods, periodCount, lengths, out) writes, value for
// value and bit for bit: entries firstValid .. lastValid of `out`.
//
// The window of bar i runs from its newest bar i - FS back to its oldest, max(i - depth, 1), and the
// walk keeps the first candidate that no later one replaces. The newest bar advances by one bar
// per bar, so the candidates that can still win are kept in a stack ordered by bar: each one is
// replaced (by the walk's rule) by no candidate newer than it, and each one replaces all newer ones.
// The candidate the walk keeps for a window is then the first candidate at or after the window's
// oldest bar, found in a ring of bits with one set per candidate; it is the bar's value, and a
// window without one (no bar walked, or only NaNs) gives the start value. Each bar joins and leaves
// the stack at most once, and each search takes a few word operations: a summary word stands for
// 4096 bars, so one or two of them cover the deepest windows the engine's periods give (5000 bars).
// The memory grows with the deepest window, not with the bars; if it cannot be obtained, the
// reference runs instead.
//
// A fixed depth (a non-zero alternate length) is swept by sweepFixedWindow, which reads no period.
void sweepChannel(const ChannelTwin &twin, const DataArrayRec &series, const float32 *periods,
                  std::size_t periodCount, const LookBackLengths &lengths, float32 *out);

// Writes the channel value of every bar of `series`' valid range into `out` (entries firstValid ..
// lastValid; none when the range is reversed). `periods` holds the cycle period of bars 0 ..
// periodCount - 1; a bar at or beyond periodCount has period 0. The window of bar i holds the
// bars i - j for the offsets j from FS (the series' firstValid) up to the bar's depth, as long as
// j < i, met newest first: the first that is not a NaN starts the running value, and each later
// one that replaces it (channel_rules.hpp) takes its place. A window with no bar, or only NaNs,
// gives the twin's start value.
//
// The reference of sweepChannel: every bar visits its offsets one by one (up to 5000 of them).
// It is also what sweepChannel runs when its memory is not obtained.
void sweepChannelReference(const ChannelTwin &twin, const DataArrayRec &series, const float32 *periods,
                           std::size_t periodCount, const LookBackLengths &lengths, float32 *out);

}  // namespace brevane

#endif
