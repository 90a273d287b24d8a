// The chart written in the format its file name asks for: the SVG document as drawn, or that
// document rendered to a PNG picture or a PDF page by librsvg and cairo. A build without them
// (the Windows and 32-bit Linux cross builds) writes SVG only. An .html chart is an interactive page
// (output/html_chart.hpp).
#ifndef ZPK_HOST_CHART_FILE_HPP
#define ZPK_HOST_CHART_FILE_HPP

#include <string>

namespace zpk::host {

enum class ChartFormat { Svg, Png, Pdf, Html };

// The extensions this build writes, for help texts: ".svg, .png, .pdf or .html", or fewer.
std::string chartExtensions();

// Whether the extension of `path` names a page (.html or .htm, in any letter case): an
// interactive chart, or a scan's report.
bool namesPage(const std::string &path);

// The format that the extension of `path` names (in any letter case). Throws InputError for a
// name with another extension or none, and for a format this build cannot write (.html in a build
// without the charting library, in one line that says how to build one with it).
ChartFormat chartFormatOf(const std::string &path);

// The bytes of the chart file: `svg` itself, or drawn in `format` (SVG, PNG or PDF: an HTML chart
// is a page of its own, output/html_chart.hpp). Throws InputError when the
// renderer refuses the document.
std::string chartFileBytes(const std::string &svg, ChartFormat format);

}  // namespace zpk::host

#endif
