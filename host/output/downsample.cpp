#include "output/downsample.hpp"

#include <algorithm>
#include <cstdint>

namespace zpk::host {

namespace {

// The group of bars a bar is drawn in: its own while there is room, else its pixel column.
struct Grouping {
    BarSpan span;
    std::size_t columns;

    bool perBar() const { return span.count() <= 2 * columns; }
    std::size_t groupOf(std::size_t bar) const {
        if (perBar()) return bar - span.first;
        return (bar - span.first) * columns / span.count();
    }
};

// One group's values as seen so far.
struct GroupValues {
    std::optional<SampledPoint> first, last, lowest, highest;
    bool gapBefore = false;

    bool empty() const { return !first; }
    void add(std::size_t bar, double value) {
        const SampledPoint point{bar, value, false};
        if (!first) first = point;
        last = point;
        if (!lowest || value < lowest->value) lowest = point;
        if (!highest || value > highest->value) highest = point;
    }
};

void flushLine(const GroupValues &group, std::vector<SampledPoint> &points) {
    if (group.empty()) return;
    std::vector<SampledPoint> kept = {*group.first, *group.lowest, *group.highest, *group.last};
    std::sort(kept.begin(), kept.end(), [](const SampledPoint &a, const SampledPoint &b) { return a.bar < b.bar; });
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [](const SampledPoint &a, const SampledPoint &b) { return a.bar == b.bar; }),
               kept.end());
    kept.front().penUp = group.gapBefore || points.empty();
    points.insert(points.end(), kept.begin(), kept.end());
}

// Calls `finish` with each group of `span` that has values, in order.
template <typename Finish>
void forEachGroup(BarSpan span, std::size_t columns, const ValueAt &valueAt, Finish finish) {
    const Grouping grouping{span, std::max<std::size_t>(columns, 1)};
    GroupValues group;
    std::size_t current = 0;
    bool gap = false;
    for (std::size_t bar = span.first; bar <= span.last; ++bar) {
        const std::size_t at = grouping.groupOf(bar);
        if (at != current) {
            if (!group.empty()) finish(group);
            group = GroupValues{};
            current = at;
        }
        std::optional<double> value = valueAt(bar);
        if (!value) {
            gap = true;
            continue;
        }
        if (group.empty()) group.gapBefore = gap;
        gap = false;
        group.add(bar, *value);
    }
    if (!group.empty()) finish(group);
}

}  // namespace

std::vector<SampledPoint> sampleLine(BarSpan span, std::size_t columns, const ValueAt &valueAt) {
    std::vector<SampledPoint> points;
    forEachGroup(span, columns, valueAt, [&](const GroupValues &group) { flushLine(group, points); });
    return points;
}

std::vector<ColumnExtremes> columnExtremes(BarSpan span, std::size_t columns, const ValueAt &valueAt) {
    std::vector<ColumnExtremes> extremes;
    forEachGroup(span, columns, valueAt, [&](const GroupValues &group) {
        extremes.push_back(ColumnExtremes{group.first->bar, group.last->bar, group.lowest->value,
                                          group.highest->value});
    });
    return extremes;
}

std::vector<PixelColumn> pixelColumns(BarSpan span, std::size_t columns, const ValueAt &valueAt) {
    columns = std::max<std::size_t>(columns, 1);
    const std::size_t bars = span.count();
    std::vector<std::optional<PixelColumn>> reached(columns);
    for (std::size_t k = 0; k < bars; ++k) {
        const std::optional<double> value = valueAt(span.first + k);
        if (!value) continue;
        // Bar k covers columns k * columns / bars up to (k + 1) * columns / bars, its right edge out.
        // In 64 bits: bars times columns outgrow a 32-bit size_t.
        const auto first = static_cast<std::size_t>(std::uint64_t{k} * columns / bars);
        const auto last = static_cast<std::size_t>(
            std::min<std::uint64_t>((std::uint64_t{k + 1} * columns - 1) / bars, columns - 1));
        for (std::size_t c = first; c <= last; ++c) {
            std::optional<PixelColumn> &column = reached[c];
            if (!column) column = PixelColumn{c, *value, *value};
            column->lowest = std::min(column->lowest, *value);
            column->highest = std::max(column->highest, *value);
        }
    }
    std::vector<PixelColumn> result;
    for (const std::optional<PixelColumn> &column : reached) {
        if (column) result.push_back(*column);
    }
    return result;
}

}  // namespace zpk::host
