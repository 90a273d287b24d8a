#include "output/chart.hpp"

#include "output/downsample.hpp"
#include "output/report.hpp"
#include "output/svg.hpp"
#include "runner/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace zpk::host {

namespace {

// ---- layout --------------------------------------------------------------------------------------

constexpr double kWidth = 1200;
constexpr double kPlotLeft = 14;
constexpr double kPlotRight = 1118;  // the value labels sit to the right
constexpr double kTitleHeight = 36;
constexpr double kPricePaneHeight = 400;
constexpr double kPaneHeight = 130;
constexpr double kSignalPaneHeight = 96;
constexpr double kPaneGap = 14;
constexpr double kDateAxisHeight = 30;
// Up to this many bars the prices are drawn as OHLC bars, beyond as the close line.
constexpr std::size_t kMostOhlcBars = 260;

// A qualitative palette: twelve hues told apart at a glance, none of them the up and down colours
// of the price bars.
const char *const kSeriesColours[] = {"#1f6fd1", "#e8730c", "#8a3fc8", "#0f9d9a", "#d6338a", "#7a5230",
                                      "#9aa800", "#5b6472", "#e6b400", "#00a9e0", "#8c1d40", "#f28e9b"};
constexpr const char *kUpColour = "#1a8f55";
constexpr const char *kDownColour = "#cc3333";
constexpr const char *kCloseColour = "#2b3440";
constexpr const char *kGridColour = "#ebedf0";
constexpr const char *kFrameColour = "#c9cdd3";
constexpr const char *kLabelColour = "#4a4f57";

const char *colourOf(std::size_t series) { return kSeriesColours[series % std::size(kSeriesColours)]; }

// The bars of `span` spread over the plot's width, each in a slot of its own.
struct TimeAxis {
    BarSpan span;
    double slot() const { return (kPlotRight - kPlotLeft) / static_cast<double>(span.count()); }
    double x(std::size_t bar) const { return kPlotLeft + (static_cast<double>(bar - span.first) + 0.5) * slot(); }
};

// Pixel columns of the plot: long spans are drawn from a few points per column.
constexpr std::size_t kPlotColumns = static_cast<std::size_t>(kPlotRight - kPlotLeft);

struct ValueScale {
    double low = 0, high = 1;
    double top = 0, height = 0;
    double y(double value) const { return top + (high - value) / (high - low) * height; }
};

// One pane: its place, its scale and the series drawn in it.
struct Pane {
    bool prices = false;
    bool signal = false;  // a series of a few values (+1/-1 and the like), drawn as columns
    std::vector<std::size_t> series;
    std::vector<std::size_t> unseen;  // series without a value, named in the legend only
    ValueScale scale;
};

// ---- the values to draw ----------------------------------------------------------------------------

bool inRange(const PriceSeries &series, std::size_t bar) {
    const long long b = static_cast<long long>(bar);
    return series.firstValid <= b && b <= series.lastValid && std::isfinite(series.values[bar]);
}

std::optional<double> seriesValue(const ChartSeries &series, std::size_t bar) {
    const SeriesView bars = reportedBars(*series.result);
    const long long b = static_cast<long long>(bar);
    if (b < bars.firstValid || b > bars.lastValid) return std::nullopt;
    const float value = series.result->values[bar];
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

struct Extent {
    double low = INFINITY, high = -INFINITY;
    bool empty() const { return low > high; }
    void add(double value) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

Extent priceExtent(const PriceTable &prices, BarSpan span) {
    Extent extent;
    for (std::size_t bar = span.first; bar <= span.last; ++bar) {
        for (const PriceSeries *series : {&prices.low, &prices.high, &prices.close}) {
            if (inRange(*series, bar)) extent.add(series->values[bar]);
        }
    }
    return extent;
}

Extent seriesExtent(const ChartSeries &series, BarSpan span) {
    Extent extent;
    for (std::size_t bar = span.first; bar <= span.last; ++bar) {
        if (std::optional<double> value = seriesValue(series, bar)) extent.add(*value);
    }
    return extent;
}

// ---- scales and ticks -------------------------------------------------------------------------------

double niceStep(double range, int ticks) {
    const double raw = range / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= factor * magnitude) return factor * magnitude;
    }
    return 10.0 * magnitude;
}

ValueScale scaleFor(Extent extent, double top, double height, bool signal) {
    if (extent.empty()) extent = Extent{0, 1};
    if (signal) {
        extent.add(0.0);
        const double reach = std::max(std::fabs(extent.low), std::fabs(extent.high));
        extent = Extent{-reach, reach};
    }
    if (extent.high - extent.low < 1e-12) extent = Extent{extent.low - 1, extent.high + 1};
    const double pad = (extent.high - extent.low) * 0.06;
    return ValueScale{extent.low - pad, extent.high + pad, top, height};
}

// Millions and more as people write them: 2.42M, 1.5B.
std::optional<std::string> humanNumber(double value, int significant) {
    constexpr struct {
        double size;
        const char *suffix;
    } kScales[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}};
    for (const auto &scale : kScales) {
        if (std::fabs(value) < scale.size) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%.*g%s", significant, value / scale.size, scale.suffix);
        return std::string(text);
    }
    return std::nullopt;
}

std::string tickText(double value, double step) {
    if (step >= 1e5) {
        if (std::optional<std::string> human = humanNumber(value, 4)) return *human;
    }
    int decimals = 0;
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9) {
        ++decimals;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-9 ? 0.0 : value);
    return text;
}

void drawValueAxis(SvgDocument &svg, const ValueScale &scale, int ticks) {
    const double step = niceStep(scale.high - scale.low, ticks);
    for (double value = std::ceil(scale.low / step) * step; value <= scale.high; value += step) {
        const double y = scale.y(value);
        svg.line(kPlotLeft, y, kPlotRight, y, kGridColour, 1);
        svg.text(kPlotRight + 6, y + 4, tickText(value, step), "start", 11, kLabelColour);
    }
}

// ---- the date axis -------------------------------------------------------------------------------------

// The spacing of the date axis: days for a few days of intraday bars, weeks, months, quarters,
// and years, as many at a time as keep the ticks few however long the span.
enum class DateUnit { Day, Week, Month, Quarter, Year };

struct DateStep {
    DateUnit unit;
    long long years = 1;  // with DateUnit::Year: the years between ticks
};

constexpr long long kMostYearTicks = 12;

DateStep dateStepFor(const PriceTable &prices, BarSpan span) {
    const long long days = dayNumber(prices.dateOfBar(span.last)) - dayNumber(prices.dateOfBar(span.first));
    if (days > 4 * 365) {
        const long long years = days / 365;
        for (long long every : {1LL, 2LL, 5LL, 10LL, 20LL, 50LL, 100LL, 200LL, 500LL, 1000LL}) {
            if (years / every <= kMostYearTicks) return DateStep{DateUnit::Year, every};
        }
        return DateStep{DateUnit::Year, 1000};
    }
    if (days > 540) return DateStep{DateUnit::Quarter};
    if (days > 100) return DateStep{DateUnit::Month};
    if (days < 14 && prices.dateOfBar(span.first).hasTime()) return DateStep{DateUnit::Day};
    return DateStep{DateUnit::Week};
}

// The period a date falls in: a new one starts a tick.
long long periodOf(const Date &date, DateStep step) {
    switch (step.unit) {
    case DateUnit::Year: return date.year / step.years;
    case DateUnit::Quarter: return date.year * 4 + (date.month - 1) / 3;
    case DateUnit::Month: return date.year * 12 + date.month - 1;
    case DateUnit::Day: return dayNumber(date);
    default: return (dayNumber(date) + 3) / 7;  // weeks from Monday to Sunday
    }
}

// A tick's label; the year is written on the first label and wherever it changes.
std::string dateLabel(const Date &date, DateStep step, bool withYear) {
    char text[32];
    switch (step.unit) {
    case DateUnit::Year: std::snprintf(text, sizeof text, "%d", date.year); break;
    case DateUnit::Quarter:
    case DateUnit::Month:
        if (withYear) {
            std::snprintf(text, sizeof text, "%s %d", monthAbbreviation(date.month), date.year);
        } else {
            std::snprintf(text, sizeof text, "%s", monthAbbreviation(date.month));
        }
        break;
    default:
        if (withYear) {
            std::snprintf(text, sizeof text, "%s %d, %d", monthAbbreviation(date.month), date.day, date.year);
        } else {
            std::snprintf(text, sizeof text, "%s %d", monthAbbreviation(date.month), date.day);
        }
    }
    return text;
}

// Where labels go along the bottom, each clear of the one before and of the picture's edges.
class DateLabels {
public:
    DateLabels(SvgDocument &svg, double y) : svg_(svg), y_(y) {}

    // Draws `label` centred at `x` (from the left edge when `atStart`) if it fits; whether it did.
    bool place(double x, const std::string &label, bool atStart) {
        const double width = static_cast<double>(label.size()) * 6.8;
        const double left = atStart ? x : x - width / 2;
        if (left < lastRight_ + 8 || left + width > kWidth - 4) return false;
        svg_.text(x, y_, label, atStart ? "start" : "middle", 11, kLabelColour);
        lastRight_ = left + width;
        return true;
    }

private:
    SvgDocument &svg_;
    double y_;
    double lastRight_ = -1e9;
};

void drawDateAxis(SvgDocument &svg, const PriceTable &prices, const TimeAxis &axis, const std::vector<Pane> &panes) {
    const double bottom = panes.back().scale.top + panes.back().scale.height;
    const DateStep step = dateStepFor(prices, axis.span);
    DateLabels labels(svg, bottom + 18);
    // The first bar is always named, whatever the span: a chart without a date says nothing of when.
    const Date &first = prices.dateOfBar(axis.span.first);
    int lastYear = first.year;
    const std::string firstLabel = step.unit == DateUnit::Year ? std::to_string(first.year) : dateLabel(first, step, true);
    labels.place(kPlotLeft, firstLabel, true);
    for (std::size_t bar = axis.span.first + 1; bar <= axis.span.last; ++bar) {
        const Date &date = prices.dateOfBar(bar);
        if (periodOf(date, step) == periodOf(prices.dateOfBar(bar - 1), step)) continue;
        const double x = axis.x(bar) - axis.slot() / 2;
        for (const Pane &pane : panes) {
            svg.line(x, pane.scale.top, x, pane.scale.top + pane.scale.height, kGridColour, 1);
        }
        svg.line(x, bottom, x, bottom + 5, kFrameColour, 1);
        if (labels.place(x, dateLabel(date, step, date.year != lastYear), false)) lastYear = date.year;
    }
}

// ---- drawing -------------------------------------------------------------------------------------

void drawFrame(SvgDocument &svg, const Pane &pane) {
    svg.rect(kPlotLeft, pane.scale.top, kPlotRight - kPlotLeft, pane.scale.height, "none",
             std::string("stroke=\"") + kFrameColour + "\" stroke-width=\"1\"");
}

void drawOhlcBars(SvgDocument &svg, const PriceTable &prices, const TimeAxis &axis, const ValueScale &scale) {
    const double tick = std::clamp(axis.slot() * 0.36, 1.0, 5.0);
    const double width = axis.slot() > 5 ? 1.4 : 1.0;
    std::string up, down;
    for (std::size_t bar = axis.span.first; bar <= axis.span.last; ++bar) {
        if (!inRange(prices.open, bar) || !inRange(prices.high, bar) || !inRange(prices.low, bar) ||
            !inRange(prices.close, bar)) {
            continue;
        }
        const double x = axis.x(bar);
        const double open = prices.open.values[bar], close = prices.close.values[bar];
        std::string &d = close >= open ? up : down;
        d += "M" + coordinate(x) + " " + coordinate(scale.y(prices.high.values[bar])) + "V" +
             coordinate(scale.y(prices.low.values[bar])) + "M" + coordinate(x - tick) + " " +
             coordinate(scale.y(open)) + "H" + coordinate(x) + "M" + coordinate(x) + " " +
             coordinate(scale.y(close)) + "H" + coordinate(x + tick) + " ";
    }
    if (!up.empty()) svg.path(up, kUpColour, width, "stroke-linecap=\"butt\"");
    if (!down.empty()) svg.path(down, kDownColour, width, "stroke-linecap=\"butt\"");
}

// A line through `valueAt`'s values over the bars of `axis`. A value with no neighbour to join (the
// only bar shown, or one between gaps) is a dot: a line of one point would draw nothing.
void drawLine(SvgDocument &svg, const TimeAxis &axis, const ValueScale &scale, const ValueAt &valueAt,
              const char *colour, double width) {
    const std::vector<SampledPoint> points = sampleLine(axis.span, kPlotColumns, valueAt);
    PathBuilder line;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = axis.x(points[i].bar), y = scale.y(points[i].value);
        const bool joinedBefore = i > 0 && !points[i].penUp;
        const bool joinedAfter = i + 1 < points.size() && !points[i + 1].penUp;
        if (!joinedBefore && !joinedAfter) {
            svg.circle(x, y, width + 1.4, colour);
            continue;
        }
        if (!joinedBefore) line.gap();
        line.point(x, y);
    }
    if (!line.empty()) svg.path(line.d(), colour, width);
}

void drawCloseLine(SvgDocument &svg, const PriceTable &prices, const TimeAxis &axis, const ValueScale &scale) {
    drawLine(svg, axis, scale, [&](std::size_t bar) -> std::optional<double> {
        if (!inRange(prices.close, bar)) return std::nullopt;
        return prices.close.values[bar];
    }, kCloseColour, 1.3);
}

void drawSeriesLine(SvgDocument &svg, const ChartSeries &series, const TimeAxis &axis, const ValueScale &scale,
                    const char *colour) {
    drawLine(svg, axis, scale, [&](std::size_t bar) { return seriesValue(series, bar); }, colour, 1.6);
}

// Columns up from zero for positive values and down for negative ones; over a long span one column
// per pixel column, reaching the highest and the lowest value of its bars.
void drawSignalColumns(SvgDocument &svg, const ChartSeries &series, const TimeAxis &axis, const ValueScale &scale) {
    const double zero = scale.y(0.0);
    std::string up, down;
    auto column = [&](std::string &d, double left, double right, double value) {
        d += "M" + coordinate(left) + " " + coordinate(zero) + "V" + coordinate(scale.y(value)) + "H" +
             coordinate(right) + "V" + coordinate(zero) + "Z ";
    };
    const double inset = axis.slot() >= 2 ? axis.slot() * 0.15 : 0;
    for (const ColumnExtremes &bars : columnExtremes(axis.span, kPlotColumns, [&](std::size_t bar) {
             return seriesValue(series, bar);
         })) {
        double left = axis.x(bars.firstBar) - axis.slot() / 2 + inset;
        double right = axis.x(bars.lastBar) + axis.slot() / 2 - inset;
        if (right - left < 1) right = left + 1;
        if (bars.highest > 0) column(up, left, right, bars.highest);
        if (bars.lowest < 0) column(down, left, right, bars.lowest);
    }
    if (!up.empty()) svg.raw("<path d=\"" + up + "\" fill=\"" + kUpColour + "\" fill-opacity=\"0.85\"/>\n");
    if (!down.empty()) svg.raw("<path d=\"" + down + "\" fill=\"" + kDownColour + "\" fill-opacity=\"0.85\"/>\n");
    svg.line(kPlotLeft, zero, kPlotRight, zero, kFrameColour, 1);
}

// A value as a legend shows it: six significant digits are enough to read, three for millions.
std::string shortValue(double value) {
    if (std::optional<std::string> human = humanNumber(value, 3)) return *human;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The value of the last bar of `span` that has one, for the legend.
std::string lastValueText(const ChartSeries &series, BarSpan span) {
    for (std::size_t bar = span.last + 1; bar-- > span.first;) {
        if (std::optional<double> value = seriesValue(series, bar)) return shortValue(*value);
    }
    return "(no values in these bars)";
}

struct LegendEntry {
    std::string text;
    std::string colour;
};

constexpr double kLegendRowHeight = 18;

// Where each entry of a legend goes: rows of entries side by side above the pane, a new row when
// the plot's width is full.
struct PlacedEntry {
    double x;
    int row;
};

double textWidth(const std::string &text) { return static_cast<double>(text.size()) * 6.7; }

std::vector<PlacedEntry> placeLegend(const std::vector<LegendEntry> &entries) {
    std::vector<PlacedEntry> placed;
    double x = kPlotLeft;
    int row = 0;
    for (const LegendEntry &entry : entries) {
        const double width = 24 + textWidth(entry.text) + 22;
        if (x > kPlotLeft && x + width > kPlotRight) {
            x = kPlotLeft;
            ++row;
        }
        placed.push_back({x, row});
        x += width;
    }
    return placed;
}

double legendHeight(const std::vector<LegendEntry> &entries) {
    if (entries.empty()) return 0;
    return kLegendRowHeight * (placeLegend(entries).back().row + 1);
}

void drawLegend(SvgDocument &svg, const std::vector<LegendEntry> &entries, double paneTop) {
    const std::vector<PlacedEntry> placed = placeLegend(entries);
    const double top = paneTop - legendHeight(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double y = top + kLegendRowHeight * placed[i].row + 13;
        svg.line(placed[i].x + 2, y - 4, placed[i].x + 20, y - 4, entries[i].colour, 3);
        svg.text(placed[i].x + 26, y, entries[i].text, "start", 12, "#1d2127");
    }
}

std::string priceLegendText(const PriceTable &prices, BarSpan span, bool ohlc) {
    std::string text = ohlc ? "Open, high, low, close" : "Close";
    for (std::size_t bar = span.last + 1; bar-- > span.first;) {
        if (inRange(prices.close, bar)) return text + "  " + shortValue(prices.close.values[bar]);
    }
    return text;
}

std::vector<LegendEntry> legendOf(const PriceTable &prices, BarSpan span, const Pane &pane,
                                  const std::vector<ChartSeries> &series) {
    std::vector<LegendEntry> legend;
    if (pane.prices) {
        const bool ohlc = span.count() <= kMostOhlcBars;
        legend.push_back({priceLegendText(prices, span, ohlc), ohlc ? kUpColour : kCloseColour});
    }
    for (std::size_t s : pane.series) {
        legend.push_back({series[s].label + "  " + lastValueText(series[s], span),
                          pane.signal ? kUpColour : colourOf(s)});
    }
    for (std::size_t s : pane.unseen) legend.push_back({series[s].label + "  (no bar computed)", kFrameColour});
    return legend;
}

std::vector<Pane> assignPanes(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series) {
    const Extent price = priceExtent(prices, span);
    std::vector<Pane> panes(1);
    panes[0].prices = true;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const PaneChoice choice = choosePane(prices, *series[s].result, series[s].placement);
        if (choice == PaneChoice::Prices) {
            panes[0].series.push_back(s);
        } else if (choice == PaneChoice::Nowhere) {
            panes[0].unseen.push_back(s);
        } else {
            Pane pane;
            pane.signal = choice == PaneChoice::Signal;
            pane.series.push_back(s);
            panes.push_back(pane);
        }
    }
    double top = kTitleHeight;
    for (Pane &pane : panes) {
        top += legendHeight(legendOf(prices, span, pane, series));
        Extent extent = pane.prices ? price : Extent{};
        for (std::size_t s : pane.series) {
            Extent own = seriesExtent(series[s], span);
            if (!own.empty()) {
                extent.add(own.low);
                extent.add(own.high);
            }
        }
        const double height = pane.prices ? kPricePaneHeight : pane.signal ? kSignalPaneHeight : kPaneHeight;
        pane.scale = scaleFor(extent, top, height, pane.signal);
        top += height + kPaneGap;
    }
    return panes;
}

void drawPane(SvgDocument &svg, const PriceTable &prices, const TimeAxis &axis, const Pane &pane,
              const std::vector<ChartSeries> &series) {
    drawValueAxis(svg, pane.scale, pane.prices ? 8 : pane.signal ? 3 : 4);
    if (pane.prices) {
        // A file of closing prices alone has no bars to draw: its closes are the line.
        const bool bars = prices.open.present() && prices.high.present() && prices.low.present();
        if (bars && axis.span.count() <= kMostOhlcBars) {
            drawOhlcBars(svg, prices, axis, pane.scale);
        } else {
            drawCloseLine(svg, prices, axis, pane.scale);
        }
    }
    for (std::size_t s : pane.series) {
        if (pane.signal) {
            drawSignalColumns(svg, series[s], axis, pane.scale);
        } else {
            drawSeriesLine(svg, series[s], axis, pane.scale, colourOf(s));
        }
    }
    drawFrame(svg, pane);
    drawLegend(svg, legendOf(prices, axis.span, pane, series), pane.scale.top);
}

}  // namespace

std::string renderChart(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                        const std::string &title) {
    const std::vector<Pane> panes = assignPanes(prices, span, series);
    const double plotBottom = panes.back().scale.top + panes.back().scale.height;
    SvgDocument svg(kWidth, plotBottom + kDateAxisHeight);
    svg.text(kPlotLeft, 25, title, "start", 15, "#1d2127", "font-weight=\"bold\"");
    const TimeAxis axis{span};
    drawDateAxis(svg, prices, axis, panes);
    for (const Pane &pane : panes) drawPane(svg, prices, axis, pane, series);
    return svg.finish();
}

}  // namespace zpk::host
