// A scan's rows as CSV or JSON. A value is printed as run prints it: outside the formula's range
// it is empty (CSV) or null (JSON); a bar without a value is nan (CSV) or null (JSON).
#ifndef ZPK_HOST_SCAN_REPORT_HPP
#define ZPK_HOST_SCAN_REPORT_HPP

#include "scan/scan.hpp"

#include <ostream>
#include <vector>

namespace zpk::host {

// "Symbol,Date,<formula>...,Error", then one line per row; the error is empty for a row without.
void writeScanCsv(std::ostream &out, const ScanSettings &settings, const std::vector<ScanRow> &rows);

// One JSON document: the formulas, the condition and the date asked for (null when not), how many
// securities failed, and one object per row with its symbol, file, date, values and error (null
// when none).
void writeScanJson(std::ostream &out, const ScanSettings &settings, const std::vector<ScanRow> &rows);

}  // namespace zpk::host

#endif
