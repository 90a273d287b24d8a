// A chart of a run as an SVG picture: the prices (OHLC bars when few enough bars are drawn and the
// file has them, else the close line) and their volumes, with every output series, over the prices
// or in a pane of its own below as the pane rule decides; dates (and times of day) along the bottom, a legend
// naming each series. Each series is drawn over its reported range only, long spans from a few
// points per pixel column.
#ifndef ZPK_HOST_CHART_HPP
#define ZPK_HOST_CHART_HPP

#include "output/bar_span.hpp"
#include "output/pane_rule.hpp"
#include "prices/price_file.hpp"
#include "runner/calculation.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zpk::host {

struct ChartSeries {
    std::string label;                 // the call as the user wrote it
    const CalculationResult *result;   // a successful call's output
    PanePlacement placement = PanePlacement::Automatic;
};

// The panes of a chart, top to bottom: the prices first, with the series that overlay them, the
// volumes below them where the file gives any, then one pane for each other series, as the pane
// rule places it. Every drawing of a chart (the SVG picture, the interactive page) has these panes.
struct ChartPane {
    bool prices = false;
    bool volume = false;  // the file's volumes, drawn as columns up from zero
    bool signal = false;  // a series of a few whole values (+1/-1, 0/1 and the like), drawn filled
    std::vector<std::size_t> series;  // indices into the chart's series
    std::vector<std::size_t> unseen;  // series without a value, named in the legend only
};
std::vector<ChartPane> chartPanes(const PriceTable &prices, const std::vector<ChartSeries> &series);

// The colours every drawing of a chart uses: the up and down colours of price bars and signals,
// the close line's, and each series' own (series `series` of the chart).
inline constexpr const char *kUpColour = "#1a8f55";
inline constexpr const char *kDownColour = "#cc3333";
inline constexpr const char *kCloseColour = "#2b3440";
inline constexpr const char *kVolumeColour = "#8e9aab";
const char *seriesColour(std::size_t series);

// A picture's size in pixels, as --size WIDTHxHEIGHT gives it.
struct ChartSize {
    int width = 0, height = 0;
};

inline constexpr int kDefaultChartWidth = 1200;
inline constexpr int kLeastChartWidth = 400, kLeastChartHeight = 300, kMostChartSide = 8000;

// `text` read as WIDTHxHEIGHT (1600x900). Throws InputError naming --size for any other text and
// for a side out of kLeastChartWidth or kLeastChartHeight to kMostChartSide.
ChartSize parseChartSize(const std::string &text);

// How a chart is drawn beyond what it shows.
struct ChartStyle {
    std::optional<ChartSize> size;  // by default kDefaultChartWidth wide and as tall as its panes need
    bool logarithmicPrices = false;  // the price pane's axis logarithmic, so equal ratios look alike
};

// "prices.csv  ·  2018-01-02 to 2025-09-01  ·  2,000 bars": the file, the dates and the bars drawn.
std::string chartTitle(const std::string &pricesName, const PriceTable &prices, BarSpan span);

// The SVG document of the bars of `span`; `title` heads it. Throws InputError when `style` cannot
// be met: a size too low for the panes, a logarithmic axis for prices at or below zero.
std::string renderChart(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                        const std::string &title, const ChartStyle &style = {});

}  // namespace zpk::host

#endif
