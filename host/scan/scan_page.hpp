// A scan's rows as one page to explore: a table of every row (sortable by any column, filtered by
// text, each error in its row) and, for the first rows of its order, the interactive chart of the
// scan's formulas over the security's last bars, shown when the row is chosen.
#ifndef ZPK_HOST_SCAN_PAGE_HPP
#define ZPK_HOST_SCAN_PAGE_HPP

#include "output/chart_library.hpp"
#include "scan/scan.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace zpk::host {

struct ScanPageOptions {
    std::size_t bars = 500;    // --report-bars: the last bars each chart shows
    std::size_t charts = 100;  // --report-charts: the rows, from the first, that get a chart
};

// The page of `rows` in their order. A row's chart comes from its file read again and its
// formulas evaluated again; a row whose file no longer reads gets none.
std::string renderScanPage(const ScanSettings &settings, const std::vector<ScanRow> &rows,
                           const ScanPageOptions &options, const ChartLibrary &library);

}  // namespace zpk::host

#endif
