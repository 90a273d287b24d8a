// Long spans drawn from what a screen can show: a chart of a million bars has about a thousand
// pixel columns, and a line through every bar would make a file no viewer opens. Per pixel column
// the first, the last, the lowest and the highest value are kept, so the line still enters and
// leaves each column where it did and no spike disappears.
#ifndef ZPK_HOST_DOWNSAMPLE_HPP
#define ZPK_HOST_DOWNSAMPLE_HPP

#include "output/bar_span.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace zpk::host {

// A bar's value, or nothing where the series has none.
using ValueAt = std::function<std::optional<double>(std::size_t bar)>;

struct SampledPoint {
    std::size_t bar;
    double value;
    bool penUp;  // the line breaks before this point: values are missing since the one before
};

// The points to draw of the values of `span` over `columns` pixel columns: every bar with a value
// while the span has at most two bars per column, else at most four points per column (the first,
// lowest, highest and last, in the order of their bars).
std::vector<SampledPoint> sampleLine(BarSpan span, std::size_t columns, const ValueAt &valueAt);

// The bars of `span` grouped by pixel column (one bar per group while the span has at most two
// bars per column), each with its lowest and highest value.
struct ColumnExtremes {
    std::size_t firstBar, lastBar;
    double lowest, highest;
};
std::vector<ColumnExtremes> columnExtremes(BarSpan span, std::size_t columns, const ValueAt &valueAt);

// For a span of more bars than columns: each pixel column that a bar with a value reaches into,
// with the lowest and highest value of those bars. A bar narrower than a column may reach into two,
// so that a column is never emptier than the picture under it.
struct PixelColumn {
    std::size_t column;
    double lowest, highest;
};
std::vector<PixelColumn> pixelColumns(BarSpan span, std::size_t columns, const ValueAt &valueAt);

}  // namespace zpk::host

#endif
