// The rules of the channel of ChannelHigh and ChannelLow, which its sweep and its reference share:
// for every bar of a price series, the highest (or lowest) value over a look-back window whose depth
// comes from a fixed length or from the bar's cycle period times a multiplier. The two functions are
// one algorithm; what differs is one row of data.
#ifndef BREVANE_CHANNEL_RULES_HPP
#define BREVANE_CHANNEL_RULES_HPP

#include "zpk/zpk.h"

#include <cstddef>
#include <cstdint>

namespace brevane {

// Which candidate replaces the running value of a bar.
enum class Extreme {
    Highest,  // a candidate above the running value
    Lowest,   // a candidate below the running value
};

// Everything in which ChannelHigh and ChannelLow differ.
struct ChannelTwin {
    DataArrayRec PriceDataRec::*series;  // the price series the channel is taken over
    float32 startValue;                  // the value of a bar whose window holds no candidate
    Extreme extreme;
};

inline constexpr ChannelTwin kHighChannel{&PriceDataRec::high, 0.0f, Extreme::Highest};
inline constexpr ChannelTwin kLowChannel{&PriceDataRec::low, 100000.0f, Extreme::Lowest};

// True if `candidate` replaces the running value of a bar: strictly above it (Highest) or strictly
// below it (Lowest). A NaN candidate never does, and of equal values the one met first stays.
inline bool replaces(Extreme extreme, float32 running, float32 candidate) {
    return extreme == Extreme::Highest ? running < candidate : running > candidate;
}

// The two numeric arguments, widened and bounded to 0..100 (a NaN counts as 0).
struct LookBackLengths {
    double multiplier;
    double alternate;  // a fixed length; 0 when the period and the multiplier decide
};

LookBackLengths boundLookBackLengths(float32 multiplier, float32 alternate);

// True when the depth of a bar follows its cycle period: no alternate length is given. Otherwise
// every bar has the same depth and the periods are not read.
inline bool depthFollowsPeriods(const LookBackLengths &lengths) { return lengths.alternate == 0.0; }

// The window depth of a bar whose cycle period is `period`: the alternate length if it is not 0,
// else the period times the multiplier; at least 1 (a NaN counts as 1), truncated toward zero.
int32 lookBackDepth(const LookBackLengths &lengths, float32 period);

}  // namespace brevane

#endif
