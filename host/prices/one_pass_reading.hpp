// The one-pass reading of a price file: the files of one form throughout, which most files are,
// read in one pass over their text with no copy of it. The fields are found in place, the dates
// read by the one form the first of them has, the numbers straight from their digits. Anything
// out of the way, a fault above all, is left to the reference reading (reference_reading.hpp),
// which gives the same table for every file both read.
#ifndef ZPK_HOST_ONE_PASS_READING_HPP
#define ZPK_HOST_ONE_PASS_READING_HPP

#include "prices/column_layout.hpp"
#include "prices/one_pass_tricks.hpp"
#include "prices/price_file.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zpk::host {

// The rows of a file after its header line, as the one-pass reading takes them.
struct RowsText {
    std::string_view body;    // the text after the header line
    std::size_t firstLine;    // the number of its first line in the file
    bool mapped = false;      // it lies in a file mapped for this reading, whose passed pages may go
};

// The table of the rows, or nothing for the reference reading to read the file. The options are
// checked, `layout` is the header's.
using OnePassReader = std::optional<PriceTable>(const RowsText &rows, const ColumnLayout &layout,
                                                const std::string &source, const PriceFileOptions &options);

inline namespace ZPK_ONE_PASS_VARIANT {
OnePassReader pricesInOnePass;
}  // namespace ZPK_ONE_PASS_VARIANT

}  // namespace zpk::host

#endif
