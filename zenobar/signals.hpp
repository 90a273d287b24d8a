// The argument-free Signal computations. Each is exported under two or three names; all share one
// frame: the bars on which both high and low are valid, one value written per bar.
#ifndef ZENOBAR_SIGNALS_HPP
#define ZENOBAR_SIGNALS_HPP

#include "numeric.hpp"
#include "zpk/plugin.hpp"

namespace zenobar {

// The bars every Signal computation writes and reports: those on which high and low are both
// valid. A range that starts before bar 0 starts at bar 0: nothing is written before the host's
// array. (SignalVolume reports the empty result instead when its close gate fails.)
BarRange signalRange(const PriceDataRec &prices);

// The bars SignalVolume reports: signalRange, or the empty range when it has bars to write and the
// close does not start and end after bar 0 (the close gate).
BarRange countedVolumeRange(const PriceDataRec &prices);

// Whether a bar lets its volume through, by where it opened and closed within its range.
bool volumeBarCounts(double open, double high, double low, double close);

// ln(current / previous), or 0 when the ratio is not a positive finite number.
float logarithmicChange(float previous, float current);

// The computations, each named by what it writes at every bar of its range.
int32 countedVolume(const zpk::Call &call);    // the volume of the bars that count, else 0
int32 rootOf252Series(const zpk::Call &call);  // the square root of 252
int32 closeLogChanges(const zpk::Call &call);  // the logarithmic change of the close
int32 highCopy(const zpk::Call &call);         // the high
int32 lowCopy(const zpk::Call &call);          // the low
int32 openCopy(const zpk::Call &call);         // the open
int32 closeCopy(const zpk::Call &call);        // the close

}  // namespace zenobar

#endif
