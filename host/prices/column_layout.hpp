// The header row of a price file: which of its fields hold the columns the host reads, and how
// its rows are cut into fields.
#ifndef ZPK_HOST_COLUMN_LAYOUT_HPP
#define ZPK_HOST_COLUMN_LAYOUT_HPP

#include "prices/price_file.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zpk::host {

// The columns the host reads, in the order of PriceTable's series, then the time of intraday bars.
enum Column { DateColumn, Open, High, Low, Close, Volume, OpenInterest, TimeColumn, ColumnCount };

inline constexpr std::array<const char *, ColumnCount> kColumnNames = {
    "Date", "Open", "High", "Low", "Close", "Volume", "OpenInterest", "Time"};

inline constexpr int kFirstPrice = Open;
inline constexpr int kLastPrice = OpenInterest;
inline constexpr std::size_t kPriceCount = kLastPrice - kFirstPrice + 1;

// How a file writes its rows: the separator, where each known column sits, and how lines end.
struct ColumnLayout {
    char separator = ',';
    char lineEnd = '\n';  // '\r' in a file of old Macintosh line ends, which has no '\n' at all
    std::array<std::optional<std::size_t>, ColumnCount> position;
    std::size_t fieldCount = 0;
    std::vector<std::string> unused;  // the header's other names, as written (Adj Close)

    // The column whose cells are the fields at `index`, if the host reads them.
    std::optional<Column> columnAt(std::size_t index) const {
        for (int c = 0; c < ColumnCount; ++c) {
            if (position[c] == index) return static_cast<Column>(c);
        }
        return std::nullopt;
    }
    bool has(int column) const { return position[column].has_value(); }
};

// Where a fault lies, for messages: the file and the line. Spelled out only when a message needs
// it, not for every row read.
struct Place {
    const std::string &source;
    std::size_t line;

    std::string text() const { return source + " line " + std::to_string(line); }
};

// The layout the header line `text` (line `lineNumber` of `source`) gives, the columns named as
// options.columns maps them; its lineEnd is left to the caller. Throws InputError for a header
// without a Date or Close column, a column named twice, or a --columns name the header lacks.
ColumnLayout layoutFromHeader(std::string_view text, std::size_t lineNumber, const std::string &source,
                              const PriceFileOptions &options);

// Throws InputError when --columns is not a list of COLUMN=NAME naming columns the host reads.
void checkColumnsOption(const std::string &text);

// `line` cut at every `separator` outside double quotes, each field handed to take(index, field)
// in order; returns how many fields there are. A quoted field loses its quotes, and a doubled quote
// inside it stands for one. The line is unquoted in place, over its own bytes (a field only ever
// shrinks by it), so that every field is a view into the line and nothing is copied; the line's
// bytes past the last field are left over.
template <typename Take>
std::size_t splitRow(char *begin, char *end, char separator, Take &&take) {
    std::size_t count = 0;
    char *field = begin;  // where the field being cut starts
    char *out = begin;    // where its next character goes
    bool quoted = false;
    for (char *at = begin; at < end; ++at) {
        const char c = *at;
        if (quoted) {
            if (c == '"' && at + 1 < end && at[1] == '"') {
                *out++ = '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                *out++ = c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            take(count++, std::string_view(field, static_cast<std::size_t>(out - field)));
            field = out;
        } else {
            *out++ = c;
        }
    }
    take(count++, std::string_view(field, static_cast<std::size_t>(out - field)));
    return count;
}

}  // namespace zpk::host

#endif
