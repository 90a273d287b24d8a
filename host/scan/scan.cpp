#include "scan/scan.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"
#include "prices/price_file.hpp"
#include "runner/expression.hpp"
#include "scan/worker_pool.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <tuple>

namespace zpk::host {

namespace {

// One bar with every series a formula may name, for binding formulas before any file is read.
PriceTable everySeries() {
    PriceTable prices;
    prices.dates.push_back(Date{});
    for (PriceSeries *series : {&prices.open, &prices.high, &prices.low, &prices.close, &prices.volume,
                                &prices.openInterest}) {
        *series = PriceSeries{{0.0f, 1.0f}, 1, 1};
    }
    return prices;
}

// The bar looked at: the last one, or the last dated on or before `at`.
std::optional<std::size_t> barLookedAt(const PriceTable &prices, const std::optional<Date> &at) {
    if (prices.barCount() == 0) return std::nullopt;
    if (!at) return prices.lastBar();
    // A date without a time of day takes in every bar of its day.
    const auto after = std::partition_point(prices.dates.begin(), prices.dates.end(), [&](const Date &date) {
        return !(*at < (at->hasTime() ? date : dayOf(date)));
    });
    if (after == prices.dates.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - prices.dates.begin()) - 1 + kFirstBar;
}

std::optional<float> valueAt(const CalculationResult &result, std::size_t bar) {
    if (!result.reports(bar) || bar >= result.values.size()) return std::nullopt;
    return result.values[bar];
}

bool holds(const std::optional<float> &value) { return value && !std::isnan(*value) && *value != 0.0f; }

void addError(ScanRow &row, const std::string &error) {
    row.error += (row.error.empty() ? "" : "; ") + error;
}

// The value of `formula` at `bar`, or the failure of a call inside it noted on the row.
std::optional<float> evaluateAt(const BoundExpression &formula, const PriceTable &prices, std::size_t bar,
                                ScanRow &row) {
    Evaluation evaluation = evaluateExpression(formula, prices);
    if (!evaluation.succeeded()) {
        addError(row, evaluation.failure);
        return std::nullopt;
    }
    return valueAt(evaluation.result, bar);
}

void scanInto(ScanRow &row, const ScanSettings &settings, const PriceTable &prices) {
    std::vector<BoundExpression> columns;
    for (const FormulaExpression &formula : settings.columns) {
        columns.push_back(bindExpression(formula, *settings.libraries, prices));
    }
    std::optional<BoundExpression> where;
    if (settings.where) where = bindExpression(*settings.where, *settings.libraries, prices);

    const std::optional<std::size_t> bar = barLookedAt(prices, settings.at);
    if (!bar) {
        row.error = row.security.path + ": no bar dated on or before " + isoDate(*settings.at);
        return;
    }
    row.date = prices.dateOfBar(*bar);
    for (const BoundExpression &column : columns) row.values.push_back(evaluateAt(column, prices, *bar, row));
    row.kept = !where || holds(evaluateAt(*where, prices, *bar, row));
}

bool bySymbol(const ScanRow &a, const ScanRow &b) {
    return std::tie(a.security.symbol, a.security.path) < std::tie(b.security.symbol, b.security.path);
}

}  // namespace

void checkScanFormulas(const ScanSettings &settings) {
    const PriceTable prices = everySeries();
    for (const FormulaExpression &formula : settings.columns) bindExpression(formula, *settings.libraries, prices);
    if (settings.where) bindExpression(*settings.where, *settings.libraries, prices);
}

namespace {

// The row of `security` with what `scan` did to it, or whatever went wrong as its error.
template <class Scan>
ScanRow scannedRow(const ScanSettings &settings, const SecurityFile &security, Scan &&scan) {
    ScanRow row;
    row.security = security;
    try {
        scan(row);
    } catch (const InputError &e) {
        row.error = e.what();
    } catch (const std::bad_alloc &) {
        row.error = row.security.path + ": not enough memory to scan it";
    } catch (const std::exception &e) {
        row.error = row.security.path + ": " + e.what();
    }
    if (row.failed()) {
        row.values.assign(settings.columns.size(), std::nullopt);
        row.kept = false;
    }
    return row;
}

}  // namespace

ScanRow scanSecurity(const ScanSettings &settings, const SecurityFile &security) {
    return scannedRow(settings, security, [&](ScanRow &row) {
        const PriceTable prices = readPriceFile(row.security.path, settings.priceFile);
        row.notes = prices.notes;
        scanInto(row, settings, prices);
    });
}

ScanRow scanSecurity(const ScanSettings &settings, const SecurityFile &security, const PriceTable &prices) {
    return scannedRow(settings, security, [&](ScanRow &row) { scanInto(row, settings, prices); });
}

std::vector<ScanRow> scanSecurities(const ScanSettings &settings, const std::vector<SecurityFile> &securities,
                                    unsigned workers, const std::function<void(std::size_t)> &progress) {
    // Each worker writes only the rows of the securities it takes.
    std::vector<ScanRow> rows(securities.size());
    runOnWorkers(
        securities.size(), workers,
        [&](std::size_t index) { rows[index] = scanSecurity(settings, securities[index]); }, progress);
    return rows;
}

std::optional<std::size_t> sortColumn(const std::string &name, const std::vector<FormulaExpression> &columns) {
    const std::string_view wanted = trimmed(name);
    if (equalsIgnoringCase(wanted, "symbol")) return std::nullopt;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (std::to_string(c + 1) == wanted || columns[c].text == wanted) return c;
    }
    throw InputError("--sort " + name + ": no such column (symbol, a formula's number from 1 to " +
                     std::to_string(columns.size()) + ", or a formula as written)");
}

std::vector<ScanRow> selectRows(std::vector<ScanRow> rows, const ScanOrder &order) {
    std::vector<ScanRow> kept, failed;
    for (ScanRow &row : rows) {
        if (row.failed()) {
            failed.push_back(std::move(row));
        } else if (row.kept) {
            kept.push_back(std::move(row));
        }
    }
    std::sort(failed.begin(), failed.end(), bySymbol);
    if (order.column) {
        const std::size_t c = *order.column;
        auto sortable = [c](const ScanRow &row) { return row.values[c] && !std::isnan(*row.values[c]); };
        std::sort(kept.begin(), kept.end(), [&](const ScanRow &a, const ScanRow &b) {
            if (sortable(a) != sortable(b)) return sortable(a);
            if (sortable(a) && *a.values[c] != *b.values[c]) {
                return order.ascending ? *a.values[c] < *b.values[c] : *a.values[c] > *b.values[c];
            }
            return bySymbol(a, b);
        });
    } else {
        std::sort(kept.begin(), kept.end(), bySymbol);
    }
    if (order.top && kept.size() > *order.top) kept.resize(*order.top);
    kept.insert(kept.end(), std::make_move_iterator(failed.begin()), std::make_move_iterator(failed.end()));
    return kept;
}

}  // namespace zpk::host
