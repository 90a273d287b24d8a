// What a chart writes along its axes, apart from where a picture puts it: the bars where the time
// axis marks a new period and the text it writes there, and the values a value axis marks with
// theirs. The SVG chart draws them; any other drawing of the same panes takes them from here.
#ifndef ZPK_HOST_AXIS_LABELS_HPP
#define ZPK_HOST_AXIS_LABELS_HPP

#include "output/bar_span.hpp"
#include "prices/price_file.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace zpk::host {

struct TimeMark {
    std::size_t bar;  // the first bar of its period
    int year;
    std::string text;          // "Feb", "Mar 4", "10:30", "2021"
    std::string textWithYear;  // the same with its year, for the first mark and where the year changes
};

// The marks of the time axis over `span`, at most `most` of them after the first: the first bar
// always, then each bar that starts a new period. Daily bars are marked by years, quarters,
// months or weeks, as many at a time as keep the marks few. Intraday bars over a few days are
// marked by times of day (09:30, 10:00, or 10:00:05 for bars seconds apart) and by the day where
// it changes; over more days by days, weeks and so on.
std::vector<TimeMark> timeMarks(const PriceTable &prices, BarSpan span, std::size_t most);

struct ValueMark {
    double value;
    std::string text;
};

// About `count` round values from `low` to `high` (1, 2, 2.5 or 5 times a power of ten apart),
// written with the decimals their step needs; millions and more as 2.5M.
std::vector<ValueMark> linearMarks(double low, double high, int count);

// The marks of a logarithmic axis from `low` to `high` (both above zero): 1, 2 and 5 times the
// powers of ten, or the powers alone (every second, fifth... one) where those are too many, or
// the round values of a linear axis where the range is too narrow to hold three of them.
std::vector<ValueMark> logarithmicMarks(double low, double high, int count);

// The marks of a signal's axis from `low` to `high`: its whole values (-1, 0 and 1) when there are
// at most five, else round values as linearMarks gives three.
std::vector<ValueMark> signalMarks(double low, double high);

// A value as a legend writes it: six significant digits, three for millions and more (2.42M).
std::string legendValue(double value);

// "2,000": a count with its thousands grouped.
std::string groupedCount(std::size_t count);

}  // namespace zpk::host

#endif
