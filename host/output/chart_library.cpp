#include "output/chart_library.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"

#include <fstream>
#include <iterator>

namespace zpk::host {

namespace {

constexpr const char *kScriptName = "lightweight-charts.standalone.production.js";
constexpr const char *kLicenseName = "LICENSE";

std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) text.clear();
    if (text.empty()) {
        throw InputError("cannot write the HTML chart: " + textOfPath(path) +
                         " is missing or empty (reinstall zpkhost, or build it again with npm on the PATH)");
    }
    return text;
}

}  // namespace

bool buildsHtmlCharts() { return ZPK_HTML_CHARTS != 0; }

std::string htmlChartsMissingText() {
    return "this zpkhost was built without lightweight-charts, which draws HTML charts: configure it with "
           "npm on the PATH and -DZPK_HTML_CHARTS=ON (the default), which takes lightweight-charts " ZPK_LIGHTWEIGHT_CHARTS_VERSION
           " from the npm registry";
}

std::filesystem::path chartLibraryFolder(const std::filesystem::path &programFolder) {
    return programFolder.parent_path() / "share" / "zpk" / "lightweight-charts";
}

ChartLibrary readChartLibrary(const std::filesystem::path &programFolder) {
    return readChartLibraryIn(chartLibraryFolder(programFolder));
}

ChartLibrary readChartLibraryIn(const std::filesystem::path &folder) {
    if (!buildsHtmlCharts()) throw InputError(htmlChartsMissingText());
    ChartLibrary library;
    library.version = ZPK_LIGHTWEIGHT_CHARTS_VERSION;
    library.script = fileText(folder / kScriptName);
    library.license = fileText(folder / kLicenseName);
    return library;
}

}  // namespace zpk::host
