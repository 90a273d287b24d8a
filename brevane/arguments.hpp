// The argument lists of Brevane's functions, from its table: what the host is told (ZPKNthArg) and
// what every call is checked against.
#ifndef BREVANE_ARGUMENTS_HPP
#define BREVANE_ARGUMENTS_HPP

#include "zpk/plugin.hpp"

namespace brevane {

#define ZPK_TABLE_PASS LISTS
#include "functions.inc"
#undef ZPK_TABLE_PASS

// Where ChannelHigh's and ChannelLow's numbers arrive in NumericArgs.
constexpr int kMultiplierEntry = 0;
constexpr int kAlternateEntry = 1;

}  // namespace brevane

#endif
