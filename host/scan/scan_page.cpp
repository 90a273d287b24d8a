#include "scan/scan_page.hpp"

#include "base/float_text.hpp"
#include "base/input_error.hpp"
#include "output/chart.hpp"
#include "output/html_chart.hpp"
#include "prices/price_file.hpp"
#include "runner/evaluation.hpp"
#include "runner/expression.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zpk::host {

namespace {

using nlohmann::json;

// The chart of one security: the scan's formulas over its last `bars` bars, as JSON for the page's
// code; nothing when its file no longer reads or a formula fails on it.
std::optional<std::string> rowChart(const ScanSettings &settings, const ScanRow &row, std::size_t bars,
                                    std::vector<std::string> &blobs) {
    try {
        const PriceTable prices = readPriceFile(row.security.path, settings.priceFile);
        if (prices.barCount() == 0) return std::nullopt;
        std::vector<Evaluation> evaluations;
        for (const FormulaExpression &formula : settings.columns) {
            evaluations.push_back(evaluateExpression(bindExpression(formula, *settings.libraries, prices), prices));
            if (!evaluations.back().succeeded()) return std::nullopt;
        }
        std::vector<ChartSeries> series;
        for (std::size_t c = 0; c < settings.columns.size(); ++c) {
            series.push_back(ChartSeries{settings.columns[c].text, &evaluations[c].result});
        }
        const BarSpan span{std::max(prices.lastBar() + 1 - std::min(bars, prices.barCount()), kFirstBar), prices.lastBar()};
        return chartDataText(prices, span, series, chartTitle(row.security.symbol, prices, span), blobs);
    } catch (const InputError &) {
        return std::nullopt;
    }
}

// A value as zpkhost scan prints it, and the number the table sorts it by (null where none).
json valueCell(const std::optional<float> &value) {
    if (!value) return {{"text", ""}, {"number", nullptr}};
    const std::string text = formatValue(*value);
    if (std::isnan(*value)) return {{"text", text}, {"number", nullptr}};
    return {{"text", text}, {"number", std::strtod(text.c_str(), nullptr)}};
}

std::string scriptSafe(const std::string &jsonText) {
    std::string text;
    for (char c : jsonText) text += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return text;
}

const char *const kScanStyle =
#include "scan_page.css.inc"
    ;
const char *const kScanScript =
#include "scan_page.js.inc"
    ;

}  // namespace

std::string renderScanPage(const ScanSettings &settings, const std::vector<ScanRow> &rows,
                           const ScanPageOptions &options, const ChartLibrary &library) {
    std::vector<std::string> blobs;
    std::vector<std::string> charts;
    json report;
    report["formulas"] = json::array();
    for (const FormulaExpression &formula : settings.columns) report["formulas"].push_back(formula.text);
    report["rows"] = json::array();
    for (const ScanRow &row : rows) {
        json line{{"symbol", row.security.symbol},
                  {"date", row.date ? isoDate(*row.date) : ""},
                  {"error", row.error},
                  {"chart", nullptr}};
        line["values"] = json::array();
        for (const std::optional<float> &value : row.values) line["values"].push_back(valueCell(value));
        if (!row.failed() && charts.size() < options.charts) {
            if (std::optional<std::string> chart = rowChart(settings, row, options.bars, blobs)) {
                line["chart"] = charts.size();
                charts.push_back(std::move(*chart));
            }
        }
        report["rows"].push_back(std::move(line));
    }
    std::size_t failed = 0;
    for (const ScanRow &row : rows) failed += row.failed() ? 1 : 0;
    const std::string title = "Scan  \xC2\xB7  " + std::to_string(rows.size()) + (rows.size() == 1 ? " security" : " securities") +
                              (failed ? "  \xC2\xB7  " + std::to_string(failed) + " could not be scanned" : "");
    std::string chartList = "[";
    for (std::size_t c = 0; c < charts.size(); ++c) chartList += (c ? "," : "") + charts[c];
    chartList += "]";

    std::string page = chartPageHead(title, kScanStyle);
    page += "<header class=\"scan-head\"><h1>" + title + "</h1>\n"
            "<input type=\"search\" id=\"filter\" placeholder=\"Filter rows\" aria-label=\"Filter rows\"></header>\n";
    page += "<div id=\"table-box\"><table id=\"rows\"><thead></thead><tbody></tbody></table></div>\n";
    page += "<section id=\"chart-view\" hidden>" + chartViewHtml("") + "</section>\n";
    page += chartPageFooter(library);
    page += chartPageScripts(library, blobs);
    page += "<script type=\"application/json\" id=\"zpk-scan-data\">" + scriptSafe(report.dump()) + "</script>\n";
    page += "<script type=\"application/json\" id=\"zpk-scan-charts\">" + chartList + "</script>\n";
    page += chartPageCode();
    page += "<script>" + std::string(kScanScript) + "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace zpk::host
