#include "output/html_chart.hpp"

#include "base/xml_text.hpp"
#include "prices/dates.hpp"
#include "runner/evaluation.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zpk::host {

namespace {

using nlohmann::json;

// ---- the series as bytes -------------------------------------------------------------------------

std::string base64(const std::vector<unsigned char> &bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[group >> shift & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t group = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
        text += kDigits[group >> 18 & 63];
        text += kDigits[group >> 12 & 63];
        text += two ? kDigits[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

// Numbers as the little-endian bytes a browser's typed arrays read on every machine it runs on.
template <typename Number>
void appendLittleEndian(std::vector<unsigned char> &bytes, Number number) {
    unsigned char raw[sizeof number];
    std::memcpy(raw, &number, sizeof number);
    const std::uint16_t probe = 1;
    const bool little = *reinterpret_cast<const unsigned char *>(&probe) == 1;
    for (std::size_t i = 0; i < sizeof number; ++i) bytes.push_back(raw[little ? i : sizeof number - 1 - i]);
}

// The values of `span` as float32 in base64: `valueAt(bar)`, NaN where there is none.
template <typename ValueAt>
std::string floatsOf(BarSpan span, ValueAt valueAt) {
    std::vector<unsigned char> bytes;
    bytes.reserve(span.count() * 4);
    for (std::size_t bar = span.first; bar <= span.last; ++bar) appendLittleEndian(bytes, valueAt(bar));
    return base64(bytes);
}

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

std::string priceFloats(const PriceSeries &series, BarSpan span) {
    return floatsOf(span, [&](std::size_t bar) {
        const long long b = static_cast<long long>(bar);
        return series.firstValid <= b && b <= series.lastValid ? series.values[bar] : kNoValue;
    });
}

std::string seriesFloats(const ChartSeries &series, BarSpan span) {
    const SeriesView reported = reportedBars(*series.result);
    return floatsOf(span, [&](std::size_t bar) {
        const long long b = static_cast<long long>(bar);
        return reported.firstValid <= b && b <= reported.lastValid ? series.result->values[bar] : kNoValue;
    });
}

// ---- the dates -------------------------------------------------------------------------------------

// A bar's date and time as seconds since 1970-01-01 00:00 of the file's own clock, which the page
// hands the library as UTC so that the browser shows it unshifted. (Milliseconds within a second
// are not kept: the library's time scale counts whole seconds.)
long long clockSeconds(const Date &date) {
    return dayNumber(date) * 86400 + (date.hasTime() ? date.secondOfDay : 0);
}

struct BarTimes {
    long long base = 0;    // the first bar's clockSeconds
    long long unit = 1;    // seconds per offset: a day for daily bars, a second for intraday ones
    std::string offsets;   // int32 per bar, in base64
    bool intraday = false;
    bool seconds = false;  // some bar has a time that is not a whole minute
};

BarTimes barTimes(const PriceTable &prices, BarSpan span) {
    BarTimes times;
    times.base = clockSeconds(prices.dateOfBar(span.first));
    times.intraday = prices.dateOfBar(span.first).hasTime();
    times.unit = times.intraday ? 1 : 86400;
    std::vector<unsigned char> bytes;
    bytes.reserve(span.count() * 4);
    for (std::size_t bar = span.first; bar <= span.last; ++bar) {
        const Date &date = prices.dateOfBar(bar);
        if (date.hasTime() && date.secondOfDay % 60 != 0) times.seconds = true;
        appendLittleEndian(bytes, static_cast<std::int32_t>((clockSeconds(date) - times.base) / times.unit));
    }
    times.offsets = base64(bytes);
    return times;
}

// ---- the page ----------------------------------------------------------------------------------------

// The series' bytes in base64 go each into an element of its own beside the chart's JSON, which
// names them by number: the browser reads each as it is, with no JSON string to parse and copy first.
std::size_t addBlob(std::vector<std::string> &blobs, std::string text) {
    blobs.push_back(std::move(text));
    return blobs.size() - 1;
}

json chartData(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series, const std::string &title,
               std::vector<std::string> &blobs) {
    BarTimes times = barTimes(prices, span);
    json data;
    data["title"] = title;
    data["bars"] = span.count();
    data["intraday"] = times.intraday;
    data["seconds"] = times.seconds;
    data["timeBase"] = times.base;
    data["timeUnit"] = times.unit;
    data["times"] = addBlob(blobs, std::move(times.offsets));
    json priceData;
    priceData["close"] = addBlob(blobs, priceFloats(prices.close, span));
    if (prices.hasBars()) {
        priceData["open"] = addBlob(blobs, priceFloats(prices.open, span));
        priceData["high"] = addBlob(blobs, priceFloats(prices.high, span));
        priceData["low"] = addBlob(blobs, priceFloats(prices.low, span));
    }
    if (prices.hasVolumes()) priceData["volume"] = addBlob(blobs, priceFloats(prices.volume, span));
    priceData["up"] = kUpColour;
    priceData["down"] = kDownColour;
    priceData["colour"] = kCloseColour;
    priceData["volumeColour"] = kVolumeColour;
    data["prices"] = priceData;
    data["series"] = json::array();
    for (std::size_t s = 0; s < series.size(); ++s) {
        data["series"].push_back({{"label", series[s].label},
                                  {"colour", seriesColour(s)},
                                  {"values", addBlob(blobs, seriesFloats(series[s], span))}});
    }
    data["panes"] = json::array();
    for (const ChartPane &pane : chartPanes(prices, series)) {
        data["panes"].push_back(
            {{"prices", pane.prices}, {"volume", pane.volume}, {"signal", pane.signal}, {"series", pane.series}, {"unseen", pane.unseen}});
    }
    return data;
}

// JSON inside a <script> element: no "<" may appear in it, or a label holding "</script>" would end
// the element. In JSON a "<" stands only inside strings, where \u003c says the same.
std::string scriptSafe(const std::string &jsonText) {
    std::string text;
    text.reserve(jsonText.size());
    for (char c : jsonText) {
        if (c == '<') {
            text += "\\u003c";
        } else {
            text += c;
        }
    }
    return text;
}

// Text inside a <script> element, which ends at the first "</script": written "<\/script" there,
// which a script reads the same (and a license read as text shows almost so).
std::string rawText(const std::string &text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        safe += text[i];
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') safe += '\\';
    }
    return safe;
}

// The page's look and its own code (host/output/chart_page.css and chart_page.js), embedded by the
// build as raw string literals.
const char *const kStyle =
#include "chart_page.css.inc"
    ;
const char *const kPageScript =
#include "chart_page.js.inc"
    ;

}  // namespace

std::string chartDataText(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                          const std::string &title, std::vector<std::string> &blobs, bool logarithmicPrices) {
    json chart = chartData(prices, span, series, title, blobs);
    chart["logarithmic"] = logarithmicPrices;
    return scriptSafe(chart.dump());
}

std::string chartPageHead(const std::string &title, const std::string &style) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + xmlEscaped(title) + "</title>\n<style>" + kStyle + style + "</style>\n</head>\n<body>\n";
}

std::string chartViewHtml(const std::string &title) {
    return "<header><h1>" + xmlEscaped(title) + "</h1>\n<nav>"
           "<button data-days=\"31\">1M</button><button data-days=\"183\">6M</button>"
           "<button data-days=\"366\">1Y</button><button data-days=\"0\">All</button></nav></header>\n"
           "<div class=\"chart-box\" id=\"chart-box\"><div class=\"chart\" id=\"chart\"></div></div>\n";
}

std::string chartPageFooter(const ChartLibrary &library) {
    return "<footer>Wheel to zoom, drag to pan, double-click to see everything. Drawn with lightweight-charts " +
           xmlEscaped(library.version) + " (Apache License 2.0, whose text this page carries in its source).</footer>\n";
}

std::string chartPageScripts(const ChartLibrary &library, const std::vector<std::string> &blobs) {
    std::size_t size = library.script.size() + library.license.size() + 1024;
    for (const std::string &blob : blobs) size += blob.size() + 64;
    std::string scripts;
    scripts.reserve(size);
    // The license's text as the library's package gives it, in an element no browser runs or shows.
    scripts += "<script type=\"text/plain\" id=\"lightweight-charts-license\">\n" + rawText(library.license) + "</script>\n";
    scripts += "<script>\n" + rawText(library.script) + "\n</script>\n";
    for (std::size_t b = 0; b < blobs.size(); ++b) {
        scripts += "<script type=\"application/octet-stream\" id=\"zpk-blob-" + std::to_string(b) + "\">" + blobs[b] +
                   "</script>\n";
    }
    return scripts;
}

std::string chartPageCode() { return "<script>" + std::string(kPageScript) + "</script>\n"; }

std::string renderHtmlChart(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                            const std::string &title, const ChartLibrary &library, bool logarithmicPrices) {
    std::vector<std::string> blobs;
    const std::string data = chartDataText(prices, span, series, title, blobs, logarithmicPrices);
    return chartPageHead(title) + chartViewHtml(title) + chartPageFooter(library) + chartPageScripts(library, blobs) +
           "<script type=\"application/json\" id=\"zpk-chart-data\">" + data + "</script>\n" + chartPageCode() +
           "</body>\n</html>\n";
}

}  // namespace zpk::host
