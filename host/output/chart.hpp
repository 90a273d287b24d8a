// A chart of a run as an SVG picture: the prices (OHLC bars when few enough bars are drawn, else
// the close line) with every output series, over the prices or in a pane of its own below as the
// pane rule decides; dates along the bottom, a legend naming each series. Each series is drawn
// over its reported range only, long spans from a few points per pixel column.
#ifndef ZPK_HOST_CHART_HPP
#define ZPK_HOST_CHART_HPP

#include "output/bar_span.hpp"
#include "output/pane_rule.hpp"
#include "prices/price_file.hpp"
#include "runner/calculation.hpp"

#include <string>
#include <vector>

namespace zpk::host {

struct ChartSeries {
    std::string label;                 // the call as the user wrote it
    const CalculationResult *result;   // a successful call's output
    PanePlacement placement = PanePlacement::Automatic;
};

// The SVG document of the bars of `span`; `title` heads it.
std::string renderChart(const PriceTable &prices, BarSpan span,
                        const std::vector<ChartSeries> &series, const std::string &title);

}  // namespace zpk::host

#endif
