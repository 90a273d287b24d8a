// The chart written in the format its file name asks for: the SVG document as drawn, or that
// document rendered to a PNG picture or a PDF page by librsvg and cairo. A build without them
// (the Windows and 32-bit Linux cross builds) writes SVG only.
#ifndef ZPK_HOST_CHART_FILE_HPP
#define ZPK_HOST_CHART_FILE_HPP

#include <string>

namespace zpk::host {

enum class ChartFormat { Svg, Png, Pdf };

// The extensions this build writes, for help texts: ".svg, .png or .pdf", or ".svg".
std::string chartExtensions();

// The format that the extension of `path` names (in any letter case). Throws InputError for a
// name with another extension or none, and for a format this build cannot write.
ChartFormat chartFormatOf(const std::string &path);

// The bytes of the chart file: `svg` itself, or drawn in `format`. Throws InputError when the
// renderer refuses the document.
std::string chartFileBytes(const std::string &svg, ChartFormat format);

}  // namespace zpk::host

#endif
