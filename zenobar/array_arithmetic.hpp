// AddN and SumArrays: plain arithmetic on series.
#ifndef ZENOBAR_ARRAY_ARITHMETIC_HPP
#define ZENOBAR_ARRAY_ARITHMETIC_HPP

#include "numeric.hpp"
#include "zpk/plugin.hpp"

namespace zenobar {

// The price series a character of a SumArrays text selects (O H L C V I, either case), or null.
const DataArrayRec *seriesForLetter(const PriceDataRec &prices, char letter);

// The bars a successful AddN call reports: the data array's range when it is usable and not
// reversed, else the empty range.
BarRange addNumberRange(const DataArrayRec &source, const DataArrayRec &close);

// The bars a successful SumArrays call reports for its text: the close range narrowed by every
// series the text names, or the empty range when the close does not start and end at bar 1 or
// later or the text is null or empty.
BarRange sumArraysRange(const char *text, const PriceDataRec &prices);

// AddN: the increment added to every valid bar of the data array.
int32 addNumber(const zpk::Call &call);

// SumArrays: the sum of the price series a text names by their initials, over the bars on which
// the close and all of them are valid.
int32 sumArrays(const zpk::Call &call);

// The same two computations summing one bar after the other: the reference that the shipped forms,
// which sum by blocks, match bit for bit.
int32 addNumberReference(const zpk::Call &call);
int32 sumArraysReference(const zpk::Call &call);

}  // namespace zenobar

#endif
