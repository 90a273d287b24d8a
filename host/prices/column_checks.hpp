// The rows of a price file as its readers read them, and the checks that need whole columns: the
// order of the dates, missing values between values (--missing), the bars' valid ranges. Both
// readings end here, so that they make their tables alike.
#ifndef ZPK_HOST_COLUMN_CHECKS_HPP
#define ZPK_HOST_COLUMN_CHECKS_HPP

#include "prices/column_layout.hpp"
#include "prices/missing_values.hpp"
#include "prices/price_file.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zpk::host {

// A cell written as a missing value (N/A, -, ...) rather than left blank, for the message that
// refuses it: its bar and price column (0 for Open).
struct WrittenMissing {
    std::size_t bar = 0;
    std::size_t price = 0;
    std::string text;
};

// The rows of a file as read, before the checks that need the whole column: the dates, the price
// columns the file has (entry 0 of each the slot before bar 1, a missing value NaN; no entries for
// a column the file lacks), and the lines passed over for holding null in every price.
struct RawPrices {
    std::vector<Date> dates;
    std::array<std::vector<float>, kPriceCount> values;
    std::vector<std::size_t> lines;  // the line of each bar; kept only by the reference reading
    std::vector<std::size_t> holidays;
    std::vector<WrittenMissing> writtenMissing;  // kept only by the reference reading
    std::vector<std::string> unusedColumns;      // the header's names the host does not read
};

// The columns of `layout` with no rows yet: the slot before bar 1 in each price column it has.
RawPrices emptyColumns(const ColumnLayout &layout);

// The choice of options.missing; InputError for a word none of them.
MissingValues missingValuesOf(const PriceFileOptions &options);

// The table of rows read: their order checked (and turned round when the dates fall), their
// missing values settled, every column a series. The reference reading knows the line of every
// bar and throws InputError naming the line of a fault; the one-pass reading does not, and gets
// nothing back on a fault, for the reference reading to name it.
std::optional<PriceTable> tableOfRows(RawPrices &&raw, const std::string &source, const PriceFileOptions &options);

}  // namespace zpk::host

#endif
