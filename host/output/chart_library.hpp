// The charting library that draws interactive HTML charts in the browser (lightweight-charts, from
// npm): its standalone script and its license text, read from where the build or the install put
// them, bin/../share/zpk/lightweight-charts beside zpkhost. A page carries both inside it, so that it
// opens from disk with no network.
#ifndef ZPK_HOST_CHART_LIBRARY_HPP
#define ZPK_HOST_CHART_LIBRARY_HPP

#include <filesystem>
#include <string>

namespace zpk::host {

struct ChartLibrary {
    std::string version;  // "5.3.0"
    std::string script;   // lightweight-charts.standalone.production.js
    std::string license;  // its LICENSE file
};

// Whether this build writes HTML charts: it took the library from npm when it was configured.
bool buildsHtmlCharts();

// The one line that says why this build writes no HTML chart and how to get one that does.
std::string htmlChartsMissingText();

// The folder the library's files are read from, for a zpkhost in `programFolder`.
std::filesystem::path chartLibraryFolder(const std::filesystem::path &programFolder);

// The library's files in chartLibraryFolder(programFolder). Throws InputError naming the file that
// is missing or unreadable (and htmlChartsMissingText() in a build without the library).
ChartLibrary readChartLibrary(const std::filesystem::path &programFolder);

// The library's files in `folder` itself, for a program that carries them elsewhere (the Python
// package, in its own folder). Throws as readChartLibrary does.
ChartLibrary readChartLibraryIn(const std::filesystem::path &folder);

}  // namespace zpk::host

#endif
