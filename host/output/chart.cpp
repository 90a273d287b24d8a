#include "output/chart.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"
#include "output/axis_labels.hpp"
#include "output/downsample.hpp"
#include "output/report.hpp"
#include "output/svg.hpp"
#include "runner/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace zpk::host {

namespace {

// ---- layout --------------------------------------------------------------------------------------

constexpr double kPlotLeft = 14;
constexpr double kValueLabelRoom = 82;  // right of the plot, for the value labels
constexpr double kTitleHeight = 36;
constexpr double kPricePaneHeight = 400;
constexpr double kPaneHeight = 130;
constexpr double kSignalPaneHeight = 96;
constexpr double kVolumePaneHeight = 96;
// The least heights a --size may leave the panes: room for a few value labels.
constexpr double kLeastPricePaneHeight = 120;
constexpr double kLeastPaneHeight = 40;
constexpr double kPaneGap = 14;
constexpr double kDateAxisHeight = 30;
// The room a label of the time axis is given on average: the marks stay as few as that allows.
constexpr double kTimeMarkRoom = 85;
// Up to this many bars the prices are drawn as OHLC bars, beyond as the close line.
constexpr std::size_t kMostOhlcBars = 260;

// A qualitative palette: twelve hues told apart at a glance, none of them the up and down colours
// of the price bars.
const char *const kSeriesColours[] = {"#1f6fd1", "#e8730c", "#8a3fc8", "#0f9d9a", "#d6338a", "#7a5230",
                                      "#9aa800", "#5b6472", "#e6b400", "#00a9e0", "#8c1d40", "#f28e9b"};
constexpr const char *kGridColour = "#ebedf0";
constexpr const char *kFrameColour = "#c9cdd3";
constexpr const char *kZeroColour = "#9aa0a8";
constexpr const char *kLabelColour = "#4a4f57";

const char *colourOf(std::size_t series) { return seriesColour(series); }

// The bars of `span` spread over the plot's width, each in a slot of its own.
struct TimeAxis {
    BarSpan span;
    double width;  // the picture's
    double left() const { return kPlotLeft; }
    double right() const { return width - kValueLabelRoom; }
    double slot() const { return (right() - left()) / static_cast<double>(span.count()); }
    double x(std::size_t bar) const { return left() + (static_cast<double>(bar - span.first) + 0.5) * slot(); }
    // Pixel columns of the plot: long spans are drawn from a few points per column.
    std::size_t columns() const { return static_cast<std::size_t>(right() - left()); }
};

struct ValueScale {
    double low = 0, high = 1;
    double top = 0, height = 0;
    bool logarithmic = false;
    double position(double value) const { return logarithmic ? std::log(value) : value; }
    double y(double value) const {
        return top + (position(high) - position(value)) / (position(high) - position(low)) * height;
    }
    // Whether the axis has a place for `value`: a logarithmic one has none for zero and below.
    bool shows(double value) const { return !logarithmic || value > 0; }
};

// One pane: its place, its scale and the series drawn in it.
struct Pane : ChartPane {
    ValueScale scale;
};

// ---- the values to draw ----------------------------------------------------------------------------

bool inRange(const PriceSeries &series, std::size_t bar) {
    const long long b = static_cast<long long>(bar);
    return series.firstValid <= b && b <= series.lastValid && std::isfinite(series.values[bar]);
}

std::optional<double> volumeValue(const PriceTable &prices, std::size_t bar) {
    if (!inRange(prices.volume, bar)) return std::nullopt;
    return prices.volume.values[bar];
}

std::optional<double> seriesValue(const ChartSeries &series, std::size_t bar) {
    const SeriesView bars = reportedBars(*series.result);
    const long long b = static_cast<long long>(bar);
    if (b < bars.firstValid || b > bars.lastValid) return std::nullopt;
    const float value = series.result->values[bar];
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Whether the prices are drawn as OHLC bars: the file has them, and few enough bars are shown to
// tell them apart. Else the close is drawn as a line.
bool drawsPriceBars(const PriceTable &prices, BarSpan span) {
    return prices.hasBars() && span.count() <= kMostOhlcBars;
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
        // The open too, which lies between the low and the high in a sound file and must not be
        // left off the axis in another.
        for (const PriceSeries *series : {&prices.low, &prices.high, &prices.open, &prices.close}) {
            if (inRange(*series, bar)) extent.add(series->values[bar]);
        }
    }
    return extent;
}

Extent volumeExtent(const PriceTable &prices, BarSpan span) {
    Extent extent;
    for (std::size_t bar = span.first; bar <= span.last; ++bar) {
        if (std::optional<double> value = volumeValue(prices, bar)) extent.add(*value);
    }
    return extent;
}

// The values of `series` over `span` that an axis `logarithmic` or not has a place for.
Extent seriesExtent(const ChartSeries &series, BarSpan span, bool logarithmic) {
    Extent extent;
    for (std::size_t bar = span.first; bar <= span.last; ++bar) {
        std::optional<double> value = seriesValue(series, bar);
        if (value && (!logarithmic || *value > 0)) extent.add(*value);
    }
    return extent;
}

// ---- scales and their marks ---------------------------------------------------------------------------

enum class PaneKind { Prices, Volume, Series, Signal };

ValueScale scaleFor(Extent extent, double top, double height, PaneKind kind, bool logarithmic) {
    if (extent.empty()) extent = Extent{0, 1};
    if (logarithmic) {
        double low = std::log(extent.low), high = std::log(extent.high);
        if (high - low < 1e-9) {
            low -= std::log(1.1);
            high += std::log(1.1);
        }
        const double pad = (high - low) * 0.06;
        return ValueScale{std::exp(low - pad), std::exp(high + pad), top, height, true};
    }
    // Volumes stand on zero, the bottom of their axis.
    if (kind == PaneKind::Volume) {
        extent.add(0.0);
        if (extent.high <= 0) extent.high = 1;
        return ValueScale{extent.low, extent.high * 1.06, top, height, false};
    }
    // A signal's columns stand on zero, its axis runs from its least value to its greatest.
    if (kind == PaneKind::Signal) extent.add(0.0);
    if (extent.high - extent.low < 1e-12) extent = Extent{extent.low - 1, extent.high + 1};
    const double pad = (extent.high - extent.low) * (kind == PaneKind::Signal ? 0.1 : 0.06);
    return ValueScale{extent.low - pad, extent.high + pad, top, height, false};
}

std::vector<ValueMark> marksOf(const Pane &pane) {
    const ValueScale &scale = pane.scale;
    if (pane.signal) return signalMarks(scale.low, scale.high);
    if (scale.logarithmic) return logarithmicMarks(scale.low, scale.high, 8);
    return linearMarks(scale.low, scale.high, pane.prices ? 8 : pane.volume ? 3 : 4);
}

void drawValueAxis(SvgDocument &svg, const TimeAxis &axis, const Pane &pane) {
    for (const ValueMark &mark : marksOf(pane)) {
        const double y = pane.scale.y(mark.value);
        svg.line(axis.left(), y, axis.right(), y, kGridColour, 1);
        svg.text(axis.right() + 6, y + 4, mark.text, "start", 11, kLabelColour);
    }
}

// The line through zero of a pane whose values lie on both sides of it or touch it.
void drawZeroLine(SvgDocument &svg, const TimeAxis &axis, const Pane &pane) {
    if (pane.prices || pane.scale.logarithmic || !(pane.scale.low < 0 && 0 < pane.scale.high)) return;
    const double y = pane.scale.y(0.0);
    svg.line(axis.left(), y, axis.right(), y, kZeroColour, 1);
}

// ---- the time axis -------------------------------------------------------------------------------------

// Where labels go along the bottom, each clear of the one before and of the picture's edges.
class TimeLabels {
public:
    TimeLabels(SvgDocument &svg, double y, double width) : svg_(svg), y_(y), width_(width) {}

    // Draws `label` centred at `x`, moved right as far as `leftmost` asks, if it fits; whether it did.
    bool place(double x, const std::string &label, double leftmost) {
        const double width = static_cast<double>(label.size()) * 6.8;
        const double left = std::max(x - width / 2, leftmost);
        if (left < lastRight_ + 8 || left + width > width_ - 4) return false;
        if (left > x - width / 2) {
            svg_.text(left, y_, label, "start", 11, kLabelColour);
        } else {
            svg_.text(x, y_, label, "middle", 11, kLabelColour);
        }
        lastRight_ = left + width;
        return true;
    }

private:
    SvgDocument &svg_;
    double y_;
    double width_;
    double lastRight_ = -1e9;
};

void drawTimeAxis(SvgDocument &svg, const PriceTable &prices, const TimeAxis &axis, const std::vector<Pane> &panes) {
    const double bottom = panes.back().scale.top + panes.back().scale.height;
    const std::size_t most = std::max<std::size_t>(4, static_cast<std::size_t>((axis.right() - axis.left()) / kTimeMarkRoom));
    const std::vector<TimeMark> marks = timeMarks(prices, axis.span, most);
    TimeLabels labels(svg, bottom + 18, axis.width);
    // The first bar's label stands under it, or starts at the plot's edge when the bar is nearer.
    labels.place(axis.x(axis.span.first), marks.front().text, axis.left());
    int lastYear = marks.front().year;
    for (std::size_t i = 1; i < marks.size(); ++i) {
        const TimeMark &mark = marks[i];
        const double x = axis.x(mark.bar) - axis.slot() / 2;
        for (const Pane &pane : panes) {
            svg.line(x, pane.scale.top, x, pane.scale.top + pane.scale.height, kGridColour, 1);
        }
        svg.line(x, bottom, x, bottom + 5, kFrameColour, 1);
        if (labels.place(x, mark.year != lastYear ? mark.textWithYear : mark.text, 0)) lastYear = mark.year;
    }
}

// ---- drawing -------------------------------------------------------------------------------------

void drawFrame(SvgDocument &svg, const TimeAxis &axis, const Pane &pane) {
    svg.rect(axis.left(), pane.scale.top, axis.right() - axis.left(), pane.scale.height, "none",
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
    const std::vector<SampledPoint> points = sampleLine(axis.span, axis.columns(), [&](std::size_t bar) {
        std::optional<double> value = valueAt(bar);
        return value && scale.shows(*value) ? value : std::nullopt;
    });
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

void fillPath(SvgDocument &svg, const std::string &d, const char *colour) {
    if (!d.empty()) svg.raw("<path d=\"" + d + "\" fill=\"" + colour + "\" fill-opacity=\"0.85\"/>\n");
}

// The colours of columns up from zero and down from it.
struct ColumnColours {
    const char *up, *down;
};

// No more bars than pixel columns: a column per bar (apart where they are two pixels wide or more),
// up from zero for a positive value and down for a negative one.
void drawColumns(SvgDocument &svg, const std::vector<ColumnExtremes> &bars, const TimeAxis &axis,
                 const ValueScale &scale, ColumnColours colours) {
    const double zero = scale.y(0.0);
    const double inset = axis.slot() >= 2 ? axis.slot() * 0.15 : 0;
    std::string up, down;
    auto column = [&](std::string &d, double left, double right, double value) {
        d += "M" + coordinate(left) + " " + coordinate(zero) + "V" + coordinate(scale.y(value)) + "H" +
             coordinate(right) + "V" + coordinate(zero) + "Z ";
    };
    for (const ColumnExtremes &bar : bars) {
        const double left = axis.x(bar.firstBar) - axis.slot() / 2 + inset;
        const double right = axis.x(bar.lastBar) + axis.slot() / 2 - inset;
        if (bar.highest > 0) column(up, left, right, bar.highest);
        if (bar.lowest < 0) column(down, left, right, bar.lowest);
    }
    fillPath(svg, up, colours.up);
    fillPath(svg, down, colours.down);
}

// More bars than pixel columns: the area between zero and the values as filled steps, one outline
// for each run of columns with values, so that no seam between neighbours shows. A column reaches
// up to the highest and down to the lowest value of the bars in it.
void drawSteps(SvgDocument &svg, const ValueAt &valueAt, const TimeAxis &axis, const ValueScale &scale,
               ColumnColours colours) {
    const std::vector<PixelColumn> columns = pixelColumns(axis.span, axis.columns(), valueAt);
    const double width = (axis.right() - axis.left()) / static_cast<double>(axis.columns());
    const std::string zero = coordinate(scale.y(0.0));
    auto outline = [&](auto level) {
        std::string d;
        std::size_t next = 0;
        for (const PixelColumn &column : columns) {
            const bool joined = !d.empty() && column.column == next;
            if (!d.empty() && !joined) d += "V" + zero + "Z ";
            if (!joined) d += "M" + coordinate(axis.left() + static_cast<double>(column.column) * width) + " " + zero;
            d += "V" + coordinate(scale.y(level(column))) + "H" +
                 coordinate(axis.left() + static_cast<double>(column.column + 1) * width);
            next = column.column + 1;
        }
        if (!d.empty()) d += "V" + zero + "Z";
        return d;
    };
    fillPath(svg, outline([](const PixelColumn &c) { return std::max(c.highest, 0.0); }), colours.up);
    fillPath(svg, outline([](const PixelColumn &c) { return std::min(c.lowest, 0.0); }), colours.down);
}

// Values drawn filled from zero: a column per bar, or steps where bars outnumber pixel columns.
void drawFilled(SvgDocument &svg, const ValueAt &valueAt, const TimeAxis &axis, const ValueScale &scale,
                ColumnColours colours) {
    if (axis.span.count() > axis.columns()) {
        drawSteps(svg, valueAt, axis, scale, colours);
        return;
    }
    drawColumns(svg, columnExtremes(axis.span, axis.columns(), valueAt), axis, scale, colours);
}

void drawSignal(SvgDocument &svg, const ChartSeries &series, const TimeAxis &axis, const ValueScale &scale) {
    drawFilled(svg, [&](std::size_t bar) { return seriesValue(series, bar); }, axis, scale, {kUpColour, kDownColour});
}

void drawVolumes(SvgDocument &svg, const PriceTable &prices, const TimeAxis &axis, const ValueScale &scale) {
    drawFilled(svg, [&](std::size_t bar) { return volumeValue(prices, bar); }, axis, scale, {kVolumeColour, kVolumeColour});
}

// The value of the last bar of `span` that has one, for the legend.
std::string lastValueText(const ChartSeries &series, BarSpan span) {
    for (std::size_t bar = span.last + 1; bar-- > span.first;) {
        if (std::optional<double> value = seriesValue(series, bar)) return legendValue(*value);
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

std::vector<PlacedEntry> placeLegend(const std::vector<LegendEntry> &entries, const TimeAxis &axis) {
    std::vector<PlacedEntry> placed;
    double x = axis.left();
    int row = 0;
    for (const LegendEntry &entry : entries) {
        const double width = 24 + textWidth(entry.text) + 22;
        if (x > axis.left() && x + width > axis.right()) {
            x = axis.left();
            ++row;
        }
        placed.push_back({x, row});
        x += width;
    }
    return placed;
}

double legendHeight(const std::vector<LegendEntry> &entries, const TimeAxis &axis) {
    if (entries.empty()) return 0;
    return kLegendRowHeight * (placeLegend(entries, axis).back().row + 1);
}

void drawLegend(SvgDocument &svg, const std::vector<LegendEntry> &entries, const TimeAxis &axis, double paneTop) {
    const std::vector<PlacedEntry> placed = placeLegend(entries, axis);
    const double top = paneTop - legendHeight(entries, axis);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double y = top + kLegendRowHeight * placed[i].row + 13;
        svg.line(placed[i].x + 2, y - 4, placed[i].x + 20, y - 4, entries[i].colour, 3);
        svg.text(placed[i].x + 26, y, entries[i].text, "start", 12, "#1d2127");
    }
}

std::string volumeLegendText(const PriceTable &prices, BarSpan span) {
    for (std::size_t bar = span.last + 1; bar-- > span.first;) {
        if (std::optional<double> value = volumeValue(prices, bar)) return "Volume  " + legendValue(*value);
    }
    return "Volume  (no values in these bars)";
}

std::string priceLegendText(const PriceTable &prices, BarSpan span) {
    std::string text = drawsPriceBars(prices, span) ? "Open, high, low, close" : "Close";
    for (std::size_t bar = span.last + 1; bar-- > span.first;) {
        if (inRange(prices.close, bar)) return text + "  " + legendValue(prices.close.values[bar]);
    }
    return text;
}

std::vector<LegendEntry> legendOf(const PriceTable &prices, BarSpan span, const Pane &pane,
                                  const std::vector<ChartSeries> &series) {
    std::vector<LegendEntry> legend;
    if (pane.prices) legend.push_back({priceLegendText(prices, span), drawsPriceBars(prices, span) ? kUpColour : kCloseColour});
    if (pane.volume) legend.push_back({volumeLegendText(prices, span), kVolumeColour});
    for (std::size_t s : pane.series) {
        legend.push_back({series[s].label + "  " + lastValueText(series[s], span),
                          pane.signal ? kUpColour : colourOf(s)});
    }
    for (std::size_t s : pane.unseen) legend.push_back({series[s].label + "  (no bar computed)", kFrameColour});
    return legend;
}

std::vector<Pane> panesOf(const PriceTable &prices, const std::vector<ChartSeries> &series) {
    std::vector<Pane> panes;
    for (ChartPane &pane : chartPanes(prices, series)) panes.push_back(Pane{std::move(pane), {}});
    return panes;
}

PaneKind kindOf(const Pane &pane) {
    return pane.prices ? PaneKind::Prices : pane.volume ? PaneKind::Volume : pane.signal ? PaneKind::Signal : PaneKind::Series;
}

double naturalHeight(const Pane &pane) {
    return pane.prices ? kPricePaneHeight : pane.volume ? kVolumePaneHeight : pane.signal ? kSignalPaneHeight : kPaneHeight;
}

double leastHeight(const Pane &pane) { return pane.prices ? kLeastPricePaneHeight : kLeastPaneHeight; }

// The height of each pane: as drawn by default, or shared out in the same proportions so that the
// picture is `size` high.
std::vector<double> paneHeights(const std::vector<Pane> &panes, double around, const std::optional<ChartSize> &size) {
    std::vector<double> heights;
    double natural = 0;
    for (const Pane &pane : panes) {
        heights.push_back(naturalHeight(pane));
        natural += naturalHeight(pane);
    }
    if (!size) return heights;
    const double room = size->height - around;
    double needed = 0;  // the least room that leaves every pane its least height
    for (const Pane &pane : panes) needed = std::max(needed, leastHeight(pane) * natural / naturalHeight(pane));
    if (room < needed) {
        throw InputError("--size " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                         " is too low for the " + std::to_string(panes.size()) + " panes of this chart: it needs a height of at least " +
                         std::to_string(static_cast<long long>(std::ceil(needed + around))));
    }
    for (double &height : heights) height = std::floor(height * room / natural);
    return heights;
}

std::vector<Pane> assignPanes(const PriceTable &prices, const TimeAxis &axis, const std::vector<ChartSeries> &series,
                              const ChartStyle &style) {
    std::vector<Pane> panes = panesOf(prices, series);
    const Extent price = priceExtent(prices, axis.span);
    if (style.logarithmicPrices && !price.empty() && price.low <= 0) {
        throw InputError("--log: the prices of these bars go down to " + legendValue(price.low) +
                         ", and a logarithmic axis has no place for zero or less");
    }
    double around = kTitleHeight + kDateAxisHeight + kPaneGap * static_cast<double>(panes.size() - 1);
    for (const Pane &pane : panes) around += legendHeight(legendOf(prices, axis.span, pane, series), axis);
    const std::vector<double> heights = paneHeights(panes, around, style.size);
    double top = kTitleHeight;
    for (std::size_t p = 0; p < panes.size(); ++p) {
        Pane &pane = panes[p];
        const bool logarithmic = pane.prices && style.logarithmicPrices;
        top += legendHeight(legendOf(prices, axis.span, pane, series), axis);
        Extent extent = pane.prices ? price : pane.volume ? volumeExtent(prices, axis.span) : Extent{};
        for (std::size_t s : pane.series) {
            // A signal's pane runs over every value it takes, as its pane is chosen: a 0/1 flag
            // runs 0..1 also where the bars drawn are all 0.
            Extent own = seriesExtent(series[s], pane.signal ? allBars(prices) : axis.span, logarithmic);
            if (!own.empty()) {
                extent.add(own.low);
                extent.add(own.high);
            }
        }
        pane.scale = scaleFor(extent, top, heights[p], kindOf(pane), logarithmic);
        top += heights[p] + kPaneGap;
    }
    return panes;
}

void drawPane(SvgDocument &svg, const PriceTable &prices, const TimeAxis &axis, const Pane &pane,
              const std::vector<ChartSeries> &series) {
    drawValueAxis(svg, axis, pane);
    if (pane.prices) {
        if (drawsPriceBars(prices, axis.span)) {
            drawOhlcBars(svg, prices, axis, pane.scale);
        } else {
            drawCloseLine(svg, prices, axis, pane.scale);
        }
    }
    if (pane.volume) drawVolumes(svg, prices, axis, pane.scale);
    for (std::size_t s : pane.series) {
        if (pane.signal) {
            drawSignal(svg, series[s], axis, pane.scale);
        } else {
            drawSeriesLine(svg, series[s], axis, pane.scale, colourOf(s));
        }
    }
    drawZeroLine(svg, axis, pane);
    drawFrame(svg, axis, pane);
    drawLegend(svg, legendOf(prices, axis.span, pane, series), axis, pane.scale.top);
}

// A whole number of pixels from 1 to 5 digits.
std::optional<int> pixels(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoi(std::string(text));
}

}  // namespace

const char *seriesColour(std::size_t series) { return kSeriesColours[series % std::size(kSeriesColours)]; }

std::vector<ChartPane> chartPanes(const PriceTable &prices, const std::vector<ChartSeries> &series) {
    std::vector<ChartPane> panes(1);
    panes[0].prices = true;
    if (prices.hasVolumes()) {
        ChartPane volumes;
        volumes.volume = true;
        panes.push_back(volumes);
    }
    for (std::size_t s = 0; s < series.size(); ++s) {
        const PaneChoice choice = choosePane(prices, *series[s].result, series[s].placement);
        if (choice == PaneChoice::Prices) {
            panes[0].series.push_back(s);
        } else if (choice == PaneChoice::Nowhere) {
            panes[0].unseen.push_back(s);
        } else {
            ChartPane pane;
            pane.signal = choice == PaneChoice::Signal;
            pane.series.push_back(s);
            panes.push_back(pane);
        }
    }
    return panes;
}

ChartSize parseChartSize(const std::string &text) {
    const std::size_t x = text.find_first_of("xX");
    const std::optional<int> width = x == std::string::npos ? std::nullopt : pixels(std::string_view(text).substr(0, x));
    const std::optional<int> height = x == std::string::npos ? std::nullopt : pixels(std::string_view(text).substr(x + 1));
    if (!width || !height) {
        throw InputError("--size " + excerpt(text) + " is not WIDTHxHEIGHT in pixels, such as 1600x900");
    }
    if (*width < kLeastChartWidth || *width > kMostChartSide || *height < kLeastChartHeight || *height > kMostChartSide) {
        throw InputError("--size " + text + ": the width must be " + std::to_string(kLeastChartWidth) + " to " +
                         std::to_string(kMostChartSide) + " pixels, the height " + std::to_string(kLeastChartHeight) +
                         " to " + std::to_string(kMostChartSide));
    }
    return ChartSize{*width, *height};
}

std::string chartTitle(const std::string &pricesName, const PriceTable &prices, BarSpan span) {
    return pricesName + "  \xC2\xB7  " + isoDate(prices.dateOfBar(span.first)) + " to " +
           isoDate(prices.dateOfBar(span.last)) + "  \xC2\xB7  " + groupedCount(span.count()) +
           (span.count() == 1 ? " bar" : " bars");
}

std::string renderChart(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                        const std::string &title, const ChartStyle &style) {
    const TimeAxis axis{span, style.size ? static_cast<double>(style.size->width) : kDefaultChartWidth};
    const std::vector<Pane> panes = assignPanes(prices, axis, series, style);
    const double plotBottom = panes.back().scale.top + panes.back().scale.height;
    SvgDocument svg(axis.width, style.size ? static_cast<double>(style.size->height) : plotBottom + kDateAxisHeight);
    svg.text(kPlotLeft, 25, title, "start", 15, "#1d2127", "font-weight=\"bold\"");
    drawTimeAxis(svg, prices, axis, panes);
    for (const Pane &pane : panes) drawPane(svg, prices, axis, pane, series);
    return svg.finish();
}

}  // namespace zpk::host
