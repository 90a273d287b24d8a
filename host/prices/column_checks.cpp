#include "prices/column_checks.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"
#include "prices/number_dialect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zpk::host {

namespace {

// Lines for a note: the first ten, and how many more.
std::string linesText(const std::vector<std::size_t> &lines) {
    std::string text = lines.size() == 1 ? "line " : "lines ";
    constexpr std::size_t kMostNamed = 10;
    for (std::size_t i = 0; i < lines.size() && i < kMostNamed; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
    }
    if (lines.size() > kMostNamed) text += " and " + std::to_string(lines.size() - kMostNamed) + " more";
    return text;
}

// Which way the dates of a file run, and whether they keep to it.
struct DateOrder {
    bool kept = true;      // every date after the one before, or every one before it
    bool falling = false;  // before it: the newest bar first
};

// The checks of a column's whole and the work they call for. The reference reading knows the line
// of every bar and throws a fault with its line; the one-pass reading does not, and gives up on a
// fault for the reference reading to name it.
class ColumnChecks {
public:
    ColumnChecks(RawPrices &raw, const std::string &source, MissingValues missing)
        : raw_(raw), source_(source), missing_(missing) {}

    DateOrder datesInOrder() const {
        const std::vector<Date> &dates = raw_.dates;
        const bool falling = dates.size() >= 2 && dates[1] < dates[0];
        for (std::size_t i = 1; i < dates.size(); ++i) {
            const Date &before = dates[i - 1];
            const Date &date = dates[i];
            if (falling ? date < before : before < date) continue;
            if (!knowsLines()) return DateOrder{false, falling};
            throw InputError(Place{source_, raw_.lines[i]}.text() + ": " + (date.hasTime() ? "the time " : "Date ") +
                             isoDate(date) +
                             (date == before ? " repeats the date before it"
                                             : std::string(" breaks the order of the ") +
                                                   (falling ? "falling" : "rising") + " dates before it"));
        }
        return DateOrder{true, falling};
    }

    // Missing values between the values of a column dealt with as --missing says; the bars of the
    // rows skipped for them are taken out.
    bool missingValuesSettled(std::vector<std::string> &notes) {
        std::vector<bool> skipped;
        for (std::size_t c = 0; c < kPriceCount; ++c) {
            std::vector<float> &values = raw_.values[c];
            if (values.empty()) continue;
            switch (missing_) {
            case MissingValues::Refuse:
                if (const std::optional<std::size_t> bar =
                        firstMissingBetweenValues(values.data(), kFirstBar, values.size())) {
                    if (!knowsLines()) return false;
                    throw InputError(Place{source_, raw_.lines[*bar - kFirstBar]}.text() + ": " + missingText(*bar, c));
                }
                break;
            case MissingValues::Previous: carryPrevious(values.data(), kFirstBar, values.size()); break;
            case MissingValues::Nan: break;
            case MissingValues::Skip:
                if (markMissingBetweenValues(values.data(), kFirstBar, values.size(), skipped) && !knowsLines()) {
                    return false;
                }
                break;
            }
        }
        if (!skipped.empty()) takeOutBars(skipped, notes);
        return true;
    }

    // The first bar with a value and the bar after the last (kFirstBar and kFirstBar when none).
    static std::pair<std::size_t, std::size_t> validRange(const std::vector<float> &values) {
        std::size_t first = kFirstBar, last = values.size();
        while (first < last && std::isnan(values[first])) ++first;
        while (last > first && std::isnan(values[last - 1])) --last;
        return first == last ? std::pair<std::size_t, std::size_t>{kFirstBar, kFirstBar} : std::pair{first, last};
    }

private:
    bool knowsLines() const { return !raw_.lines.empty() || raw_.dates.empty(); }

    // Why the cell of price column `price` at `bar` is refused: blank (or null), or written as a
    // missing value.
    std::string missingText(std::size_t bar, std::size_t price) const {
        const char *const name = kColumnNames[price + kFirstPrice];
        const auto written = std::find_if(raw_.writtenMissing.begin(), raw_.writtenMissing.end(),
                                          [&](const WrittenMissing &w) { return w.bar == bar && w.price == price; });
        const std::string options = " only at its start or end; --missing skip, previous or nan reads the file)";
        if (written == raw_.writtenMissing.end()) {
            return std::string("the ") + name + " cell is blank between " + name +
                   " values (a column may have blank cells" + options;
        }
        return std::string("the ") + name + " cell " + excerpt(written->text) + " is a missing value between " + name +
               " values (a column may have missing values" + options;
    }

    void takeOutBars(const std::vector<bool> &skipped, std::vector<std::string> &notes) {
        std::vector<std::size_t> lines;
        for (std::size_t bar = kFirstBar; bar < skipped.size(); ++bar) {
            if (skipped[bar]) lines.push_back(raw_.lines[bar - kFirstBar]);
        }
        // The dates and lines are numbered from bar 1, the values from the slot before it.
        const std::vector<bool> skippedRows(skipped.begin() + kFirstBar, skipped.end());
        takeOutMarked(raw_.dates, skippedRows);
        takeOutMarked(raw_.lines, skippedRows);
        for (std::vector<float> &values : raw_.values) {
            if (!values.empty()) takeOutMarked(values, skipped);
        }
        notes.push_back(source_ + ": " + linesText(lines) + " skipped for a missing value (--missing skip)");
    }

    RawPrices &raw_;
    const std::string &source_;
    MissingValues missing_;
};

PriceSeries seriesOf(std::vector<float> &&values) {
    PriceSeries series;
    const auto [first, last] = ColumnChecks::validRange(values);
    if (first < last) {
        series.firstValid = static_cast<int32>(first);
        series.lastValid = static_cast<int32>(last - 1);
    }
    series.values = std::move(values);
    return series;
}

}  // namespace

RawPrices emptyColumns(const ColumnLayout &layout) {
    RawPrices raw;
    raw.unusedColumns = layout.unused;
    for (int c = kFirstPrice; c <= kLastPrice; ++c) {
        if (layout.has(c)) raw.values[c - kFirstPrice].push_back(kBlankValue);
    }
    return raw;
}

MissingValues missingValuesOf(const PriceFileOptions &options) {
    if (options.missing.empty()) return MissingValues::Refuse;
    if (equalsIgnoringCase(options.missing, "skip")) return MissingValues::Skip;
    if (equalsIgnoringCase(options.missing, "previous")) return MissingValues::Previous;
    if (equalsIgnoringCase(options.missing, "nan")) return MissingValues::Nan;
    throw InputError("--missing " + excerpt(options.missing) + " is none of skip, previous, nan");
}

std::optional<PriceTable> tableOfRows(RawPrices &&raw, const std::string &source, const PriceFileOptions &options) {
    if (raw.dates.empty()) throw InputError(source + ": no price rows after the header");
    std::vector<std::string> notes;
    if (!raw.holidays.empty()) {
        notes.push_back(source + ": " + linesText(raw.holidays) + " skipped: null in every price (a holiday)");
    }
    ColumnChecks checks(raw, source, missingValuesOf(options));
    const DateOrder order = checks.datesInOrder();
    if (!order.kept || !checks.missingValuesSettled(notes)) return std::nullopt;
    if (raw.dates.size() + kFirstBar > static_cast<std::size_t>(std::numeric_limits<int32>::max())) {
        throw InputError(source + ": more bars than a series can number");
    }
    if (order.falling) {
        std::reverse(raw.dates.begin(), raw.dates.end());
        for (std::vector<float> &values : raw.values) {
            if (!values.empty()) std::reverse(values.begin() + kFirstBar, values.end());
        }
    }
    PriceTable table;
    table.dates = std::move(raw.dates);
    PriceSeries *series[] = {&table.open, &table.high, &table.low, &table.close, &table.volume, &table.openInterest};
    for (std::size_t c = 0; c < kPriceCount; ++c) *series[c] = seriesOf(std::move(raw.values[c]));
    table.notes = std::move(notes);
    table.unusedColumns = std::move(raw.unusedColumns);
    return table;
}

}  // namespace zpk::host
