// The number dialect of a price file: its decimal mark and the mark that may group thousands,
// told from the file's cells (or given by --decimal-comma), cells that stand for no value, and a
// price cell read in that dialect.
#ifndef ZPK_HOST_NUMBER_DIALECT_HPP
#define ZPK_HOST_NUMBER_DIALECT_HPP

#include "base/text.hpp"
#include "prices/price_file.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zpk::host {

// The value of a cell that holds none: blank, null, or written as a missing value.
inline constexpr float kBlankValue = std::numeric_limits<float>::quiet_NaN();

// How a file writes its numbers: the decimal mark, and the mark that may group thousands.
struct NumberStyle {
    char decimal = '.';
    char grouping = ',';

    friend bool operator==(NumberStyle a, NumberStyle b) { return a.decimal == b.decimal; }
    friend bool operator!=(NumberStyle a, NumberStyle b) { return !(a == b); }
};
inline constexpr NumberStyle kDecimalPoints{'.', ','};
inline constexpr NumberStyle kDecimalCommas{',', '.'};

// What the numbers of a file say about their comma: a decimal mark (100,25 or 1.234,5), a mark
// grouping thousands (1,234.5 or 1,234,567, or in a file whose points are decimal marks, as 1.25
// shows), or either (1,234).
class CommaEvidence {
public:
    void see(std::string_view cell, std::size_t line);

    // The style the evidence calls for in a file separated by `separator`, or nothing when every
    // comma reads both ways in a comma-separated file (where commas are rare and grouping as
    // likely as decimal). Elsewhere a comma is a decimal mark unless a cell shows it grouping.
    std::optional<NumberStyle> style(char separator) const;

    // A number read straight from its digits had a decimal point followed by other than three.
    void seeDecimalPoint() { grouping_ = true; }

    // The style, or InputError naming `source` and --decimal-comma when every comma reads both ways.
    NumberStyle decide(char separator, const std::string &source) const;

private:
    bool sawComma() const { return decimal_ || grouping_ || either_; }

    bool decimal_ = false, grouping_ = false;
    std::optional<std::size_t> either_;
    std::string eitherText_;
};

// The style options.decimalComma gives, if it gives one; InputError for a word other than yes or no.
std::optional<NumberStyle> styleOfOption(const PriceFileOptions &options);

// A cell written null: no value, and in every price of a row a day the market was shut.
bool isNull(std::string_view cell);

// A cell that spreadsheets and data frames write for a value they lack (N/A, NA, #N/A, -): read as
// a blank cell is.
bool isMissingMark(std::string_view cell);

// A price cell (trimmed, neither blank, null nor a missing mark) read in `style`: currency signs
// before the digits dropped, thousands groups joined.
ParsedFloat readNumber(std::string_view cell, NumberStyle style);

}  // namespace zpk::host

#endif
