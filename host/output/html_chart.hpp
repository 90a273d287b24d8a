// A chart of a run as one self-contained HTML page that people explore: the panes of the SVG chart
// drawn by lightweight-charts in the browser, with a crosshair whose legend gives every series'
// value at the bar under it (written as zpkhost run writes values), zoom, pan, a double-click that
// fits everything and buttons for the last month, six months, year and all. The series go in as
// float32 in base64 with the dates as offsets, every bar of the span; a value outside a call's
// reported range is NaN, a gap in its line. Dates are shown as the file gives them, in its own
// clock: the page counts them as UTC, which the browser shifts by no time zone.
#ifndef ZPK_HOST_HTML_CHART_HPP
#define ZPK_HOST_HTML_CHART_HPP

#include "output/bar_span.hpp"
#include "output/chart.hpp"
#include "output/chart_library.hpp"
#include "prices/price_file.hpp"

#include <string>
#include <vector>

namespace zpk::host {

// The page of the bars of `span`; `title` heads it, `library` draws it and is carried inside it
// with its license. `logarithmicPrices` puts the price pane on a logarithmic axis.
std::string renderHtmlChart(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                            const std::string &title, const ChartLibrary &library, bool logarithmicPrices = false);

// The parts of such a page, for a page of several charts (the scan report):
//   chartPageHead(title, style)   the document's head, with the charts' style and `style` after it
//   chartViewHtml(title)          the title, range buttons and chart box one chart is drawn in
//   chartPageFooter(library)      the line on using the chart and the library's license
//   chartPageScripts(library, blobs)  the license's text, the library and the series' bytes
//   chartPageCode()               the page's code (zpkDrawChart), after the elements it reads
// chartDataText gives a chart's JSON for zpkDrawChart, appending its series' bytes to `blobs`.
std::string chartDataText(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                          const std::string &title, std::vector<std::string> &blobs, bool logarithmicPrices = false);
std::string chartPageHead(const std::string &title, const std::string &style = "");
std::string chartViewHtml(const std::string &title);
std::string chartPageFooter(const ChartLibrary &library);
std::string chartPageScripts(const ChartLibrary &library, const std::vector<std::string> &blobs);
std::string chartPageCode();

}  // namespace zpk::host

#endif
