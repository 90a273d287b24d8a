// A scan: the same formulas on every security of a list, each security's value at one bar, the
// securities a condition keeps, in a chosen order. Every security is read and evaluated on its
// own, by any of the workers, all sharing the one loaded copy of each module; what one security
// gets never depends on how many workers there are.
#ifndef ZPK_HOST_SCAN_HPP
#define ZPK_HOST_SCAN_HPP

#include "prices/dates.hpp"
#include "prices/price_file.hpp"
#include "runner/formula.hpp"
#include "runner/library_set.hpp"
#include "scan/security_files.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zpk::host {

struct ScanSettings {
    const LibrarySet *libraries = nullptr;
    PriceFileOptions priceFile;              // how every file is read
    std::vector<FormulaExpression> columns;  // one value per security each
    std::optional<FormulaExpression> where;  // keeps the securities where it is non-zero
    // The bar looked at: the last one on or before `at` (on its day, when `at` has no time of
    // day); else the last.
    std::optional<Date> at;
};

// A security's line of the scan.
struct ScanRow {
    SecurityFile security;
    std::optional<Date> date;  // of the bar looked at
    // Per column: nothing where the bar lies outside the formula's range; NaN where it has no
    // value there (a division by zero, a missing value).
    std::vector<std::optional<float>> values;
    bool kept = false;  // the condition holds (always, without one)
    std::string error;  // what is wrong with this security, one line; empty when nothing is
    std::vector<std::string> notes;  // what the reader of its file passed over

    bool failed() const { return !error.empty(); }
};

// Throws InputError, naming the formula, for a formula that fits no price file: an unknown
// function, arguments that do not fit. What depends on a file (a Volume column) is left to it.
void checkScanFormulas(const ScanSettings &settings);

// One security: its file read, the formulas bound and evaluated, the values at the bar looked at.
// Never throws: whatever goes wrong is the row's error.
ScanRow scanSecurity(const ScanSettings &settings, const SecurityFile &security);

// The same for a security whose prices are read already (`security.path` only names it).
ScanRow scanSecurity(const ScanSettings &settings, const SecurityFile &security, const PriceTable &prices);

// Every security, on `workers` threads; rows in the order of `securities`. `progress` gets the
// number of securities done from time to time (see runOnWorkers).
std::vector<ScanRow> scanSecurities(const ScanSettings &settings, const std::vector<SecurityFile> &securities,
                                    unsigned workers, const std::function<void(std::size_t)> &progress = {});

struct ScanOrder {
    std::optional<std::size_t> column;  // sort by this column's value; by symbol when empty
    bool ascending = false;             // values largest first unless set
    std::optional<std::size_t> top;     // keep the first N
};

// The column `name` names: its number (1 for the first formula) or its formula as written.
// Throws InputError when it names none; "symbol" gives nothing (the order by symbol).
std::optional<std::size_t> sortColumn(const std::string &name, const std::vector<FormulaExpression> &columns);

// The rows the condition kept, sorted (ties and rows without a value go by symbol, the latter
// last), cut to the top N; then every failed row, by symbol.
std::vector<ScanRow> selectRows(std::vector<ScanRow> rows, const ScanOrder &order);

}  // namespace zpk::host

#endif
