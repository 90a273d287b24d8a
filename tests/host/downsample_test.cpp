// Long spans drawn from a few points per pixel column: what is kept must still show every spike
// and every break of the line, and short spans keep every bar.
#include "output/downsample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace zpk::host {
namespace {

// A gently rising series with a one-bar spike up, a one-bar dip down and a stretch of missing
// values.
struct Series {
    std::size_t spikeBar, dipBar, gapFirst, gapLast;

    std::optional<double> operator()(std::size_t bar) const {
        if (bar >= gapFirst && bar <= gapLast) return std::nullopt;
        if (bar == spikeBar) return 1000.0;
        if (bar == dipBar) return -1000.0;
        return static_cast<double>(bar) * 1e-3;
    }
};

TEST(SampleLineTest, KeepsSpikesGapsAndAtMostFourPointsPerColumn) {
    const struct {
        const char *what;
        BarSpan span;
        std::size_t columns;
        Series series;
        bool everyBar;
    } cases[] = {
        {"a million bars over a thousand columns", {1, 1'000'000}, 1000, {123'457, 876'543, 500'000, 500'999}, false},
        {"a span not a multiple of the columns", {7, 99'999}, 997, {50'001, 50'002, 70'000, 70'500}, false},
        {"two bars per column: every bar", {1, 2000}, 1000, {17, 18, 100, 120}, true},
    };
    for (const auto &c : cases) {
        const ValueAt valueAt = c.series;
        const std::vector<SampledPoint> points = sampleLine(c.span, c.columns, valueAt);

        std::map<std::size_t, int> perColumn;
        bool spike = false, dip = false, breakAfterGap = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const SampledPoint &point = points[i];
            ASSERT_TRUE(c.span.contains(point.bar)) << c.what;
            if (i > 0) ASSERT_LT(points[i - 1].bar, point.bar) << c.what << ": points in bar order";
            EXPECT_EQ(valueAt(point.bar), point.value) << c.what;
            ++perColumn[(point.bar - c.span.first) * c.columns / c.span.count()];
            spike = spike || point.value == 1000.0;
            dip = dip || point.value == -1000.0;
            if (point.bar > c.series.gapLast && (i == 0 || points[i - 1].bar < c.series.gapFirst)) {
                breakAfterGap = point.penUp;
            }
            if (i > 0 && !(point.bar > c.series.gapLast && points[i - 1].bar < c.series.gapFirst)) {
                EXPECT_FALSE(point.penUp) << c.what << ": the line breaks only at the gap, bar " << point.bar;
            }
        }
        EXPECT_TRUE(spike) << c.what;
        EXPECT_TRUE(dip) << c.what;
        EXPECT_TRUE(breakAfterGap) << c.what;
        EXPECT_TRUE(points.front().penUp) << c.what;
        for (const auto &[column, count] : perColumn) EXPECT_LE(count, c.everyBar ? 2 : 4) << c.what << " column " << column;
        if (c.everyBar) {
            EXPECT_EQ(points.size(), c.span.count() - (c.series.gapLast - c.series.gapFirst + 1)) << c.what;
        } else {
            EXPECT_LE(points.size(), 4 * c.columns) << c.what;
        }
    }
}

TEST(ColumnExtremesTest, EachColumnReachesItsHighestAndLowestValue) {
    const Series series{500, 501, 900, 950};
    const ValueAt valueAt = series;
    const std::vector<ColumnExtremes> columns = columnExtremes(BarSpan{1, 10'000}, 100, valueAt);
    ASSERT_FALSE(columns.empty());
    EXPECT_LE(columns.size(), 100u);
    bool spike = false, dip = false;
    for (const ColumnExtremes &column : columns) {
        EXPECT_LE(column.firstBar, column.lastBar);
        EXPECT_LE(column.lowest, column.highest);
        spike = spike || column.highest == 1000.0;
        dip = dip || column.lowest == -1000.0;
    }
    EXPECT_TRUE(spike);
    EXPECT_TRUE(dip);
}

// 1,500 bars over 1,000 columns, +1 and -1 by turns: every column holds a bar of each or is reached
// into by one, so that every column reaches both ways, as the picture under it does; a gap of bars
// without values leaves its columns out, and no column outside the plot is named.
TEST(PixelColumnsTest, AColumnReachesTheValuesOfEveryBarInIt) {
    const BarSpan span{1, 1'500};
    const std::vector<PixelColumn> columns = pixelColumns(span, 1'000, [](std::size_t bar) -> std::optional<double> {
        if (bar >= 601 && bar <= 630) return std::nullopt;
        return bar % 2 == 0 ? 1.0 : -1.0;
    });
    ASSERT_FALSE(columns.empty());
    std::size_t previous = 0;
    for (const PixelColumn &column : columns) {
        EXPECT_LT(column.column, 1'000u);
        EXPECT_GE(column.column, previous);
        previous = column.column + 1;
        EXPECT_EQ(column.highest, 1.0) << column.column;
        EXPECT_EQ(column.lowest, -1.0) << column.column;
    }
    // Bars 601 to 630 cover columns 400 to 419 exactly, which the bars beside them do not reach.
    EXPECT_EQ(columns.size(), 1'000u - 20u);
}

}  // namespace
}  // namespace zpk::host
