#include "prices/price_file.hpp"
#include "prices/missing_values.hpp"

#include "base/encoding.hpp"
#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "prices/date_reading.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZPK_MAPPED_PRICE_FILES 1
#endif

namespace zpk::host {

namespace {

// The columns the host reads, in the order of PriceTable's series, then the time of intraday bars.
enum Column { DateColumn, Open, High, Low, Close, Volume, OpenInterest, TimeColumn, ColumnCount };

constexpr std::array<const char *, ColumnCount> kColumnNames = {
    "Date", "Open", "High", "Low", "Close", "Volume", "OpenInterest", "Time"};

// The columns a file must have; the others may be missing.
constexpr Column kRequired[] = {DateColumn, Close};

constexpr int kFirstPrice = Open;
constexpr int kLastPrice = OpenInterest;
constexpr std::size_t kPriceCount = kLastPrice - kFirstPrice + 1;

// The header names each column goes by, reduced as columnKey() reduces them: English, and German
// as brokers there write it (Eröffnung in UTF-8 and in Windows-1252, and spelt without the umlaut).
struct ColumnSpelling {
    const char *key;
    Column column;
};
constexpr ColumnSpelling kColumnSpellings[] = {
    {"date", DateColumn},   {"datetime", DateColumn}, {"timestamp", DateColumn}, {"time", TimeColumn},
    {"open", Open},         {"high", High},           {"low", Low},              {"close", Close},
    {"volume", Volume},     {"vol", Volume},          {"openinterest", OpenInterest},
    {"openint", OpenInterest}, {"oi", OpenInterest},
    {"datum", DateColumn},  {"zeit", TimeColumn},     {"er\xC3\xB6" "ffnung", Open}, {"er\xC3\x96" "ffnung", Open},
    {"er\xF6" "ffnung", Open}, {"er\xD6" "ffnung", Open}, {"eroeffnung", Open},      {"hoch", High},
    {"tief", Low},          {"schluss", Close},       {"schlusskurs", Close},     {"volumen", Volume}};

constexpr float kBlankValue = std::numeric_limits<float>::quiet_NaN();

// How a file writes its rows: the separator, where each known column sits, and how lines end.
struct ColumnLayout {
    char separator = ',';
    char lineEnd = '\n';  // '\r' in a file of old Macintosh line ends, which has no '\n' at all
    std::array<std::optional<std::size_t>, ColumnCount> position;
    std::size_t fieldCount = 0;
    std::vector<std::string> unused;  // the header's other names, as written

    // The column whose cells are the fields at `index`, if the host reads them.
    std::optional<Column> columnAt(std::size_t index) const {
        for (int c = 0; c < ColumnCount; ++c) {
            if (position[c] == index) return static_cast<Column>(c);
        }
        return std::nullopt;
    }
    bool has(int column) const { return position[column].has_value(); }
};

// How a file writes its numbers: the decimal mark, and the mark that may group thousands.
struct NumberStyle {
    char decimal = '.';
    char grouping = ',';

    friend bool operator==(NumberStyle a, NumberStyle b) { return a.decimal == b.decimal; }
    friend bool operator!=(NumberStyle a, NumberStyle b) { return !(a == b); }
};
constexpr NumberStyle kDecimalPoints{'.', ','};
constexpr NumberStyle kDecimalCommas{',', '.'};

// Where a fault lies, for messages: the file and the line. Spelled out only when a message needs
// it, not for every row read.
struct Place {
    const std::string &source;
    std::size_t line;

    std::string text() const { return source + " line " + std::to_string(line); }
};

// The rows of a file as read, before the checks that need the whole column: the dates, the price
// columns the file has (entry 0 of each the slot before bar 1, a missing value NaN), and the lines
// passed over for holding null in every price.
struct RawPrices {
    std::vector<Date> dates;
    std::array<std::vector<float>, kPriceCount> values;
    std::vector<std::size_t> lines;  // the line of each bar; kept only by the row-by-row reading
    std::vector<std::size_t> holidays;
};

// A header name reduced to what tells columns apart: letters and digits in lower case, without
// the angle brackets some exports put round every name.
std::string columnKey(std::string_view name) {
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>') name = name.substr(1, name.size() - 2);
    std::string key;
    for (char c : lowerCase(name)) {
        if (c != ' ' && c != '_' && c != '-') key += c;
    }
    return key;
}

std::optional<Column> knownColumn(std::string_view header) {
    const std::string key = columnKey(header);
    for (const ColumnSpelling &spelling : kColumnSpellings) {
        if (key == spelling.key) return spelling.column;
    }
    return std::nullopt;
}

// --columns Date=NAME,Close=NAME,...: the header name of each column it maps, as written and as
// columnKey reduces it; empty for the others.
struct ColumnName {
    std::string written, key;
};
using ColumnNames = std::array<ColumnName, ColumnCount>;

ColumnNames namesOfColumnsOption(const std::string &text) {
    ColumnNames names;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view entry = std::string_view(text).substr(start, comma - start);
        const std::size_t equals = entry.find('=');
        const std::string_view column = trimmed(entry.substr(0, equals));
        const std::string_view name = equals == std::string_view::npos ? std::string_view() : trimmed(entry.substr(equals + 1));
        if (name.empty()) {
            throw InputError("--columns " + excerpt(entry) + " is not COLUMN=NAME (e.g. --columns Date=Tag,Close=Kurs)");
        }
        const auto known = std::find_if(kColumnNames.begin(), kColumnNames.end(),
                                        [&](const char *n) { return equalsIgnoringCase(n, column); });
        if (known == kColumnNames.end()) {
            std::vector<std::string> choices(kColumnNames.begin(), kColumnNames.end());
            throw InputError("--columns: " + excerpt(column) + " is none of " + joinNames(choices));
        }
        names[static_cast<std::size_t>(known - kColumnNames.begin())] = ColumnName{std::string(name), columnKey(name)};
        start = comma + 1;
    }
    return names;
}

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

char separatorOf(std::string_view header) {
    if (header.find('\t') != std::string_view::npos) return '\t';
    const bool commas = header.find(',') != std::string_view::npos;
    const bool semicolons = header.find(';') != std::string_view::npos;
    return semicolons && !commas ? ';' : ',';
}

ColumnLayout layoutFromHeader(std::string_view text, std::size_t lineNumber, const std::string &source,
                              const PriceFileOptions &options) {
    const std::string where = Place{source, lineNumber}.text();
    const ColumnNames mapped = namesOfColumnsOption(options.columns);
    ColumnLayout layout;
    layout.separator = separatorOf(text);
    std::string line(text);
    std::vector<std::string_view> fields;
    splitRow(line.data(), line.data() + line.size(), layout.separator,
             [&](std::size_t, std::string_view field) { fields.push_back(trimmed(field)); });
    layout.fieldCount = fields.size();
    auto columnOf = [&](std::string_view field) -> std::optional<Column> {
        const std::string key = columnKey(field);
        for (int c = 0; c < ColumnCount; ++c) {
            if (!mapped[c].key.empty() && mapped[c].key == key) return static_cast<Column>(c);
        }
        const std::optional<Column> known = knownColumn(field);
        if (known && mapped[*known].key.empty()) return known;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::optional<Column> column = columnOf(fields[i]);
        if (!column) {
            if (!fields[i].empty()) layout.unused.emplace_back(fields[i]);
            continue;
        }
        if (layout.position[*column]) {
            throw InputError(where + ": the header names column " + kColumnNames[*column] + " twice (" +
                             excerpt(fields[*layout.position[*column]]) + " and " + excerpt(fields[i]) + ")");
        }
        layout.position[*column] = i;
    }
    for (int c = 0; c < ColumnCount; ++c) {
        if (!mapped[c].key.empty() && !layout.position[c]) {
            throw InputError(where + ": --columns gives " + kColumnNames[c] + " as " + excerpt(mapped[c].written) +
                             ", and the header has no such column");
        }
    }
    for (Column c : kRequired) {
        if (!layout.position[c]) {
            throw InputError(where + ": the header has no " + kColumnNames[c] + " column (--columns " +
                             kColumnNames[c] + "=NAME names it)");
        }
    }
    return layout;
}

// ---- numbers ----------------------------------------------------------------------------------

// The digits at `text[from]` on, up to the first other character.
std::size_t digitsFrom(std::string_view text, std::size_t from) {
    std::size_t digits = 0;
    while (from + digits < text.size() && text[from + digits] >= '0' && text[from + digits] <= '9') ++digits;
    return digits;
}

// What the numbers of a file say about their comma: a decimal mark (100,25 or 1.234,5), a mark
// grouping thousands (1,234.5 or 1,234,567, or in a file whose points are decimal marks, as 1.25
// shows), or either (1,234).
class CommaEvidence {
public:
    void see(std::string_view cell, std::size_t line) {
        const std::size_t comma = cell.find(',');
        if (comma == std::string_view::npos) {
            const std::size_t point = cell.find('.');
            if (point != std::string_view::npos && digitsFrom(cell, point + 1) != 3) grouping_ = true;
            return;
        }
        const std::size_t point = cell.find('.');
        if (point != std::string_view::npos) {
            (point < comma ? decimal_ : grouping_) = true;
            return;
        }
        if (cell.find(',', comma + 1) != std::string_view::npos) {
            grouping_ = true;
            return;
        }
        if (digitsFrom(cell, comma + 1) != 3) {
            decimal_ = true;
        } else if (!either_) {
            either_ = line;
            eitherText_ = std::string(cell);
        }
    }

    // The style the evidence calls for in a file separated by `separator`, or nothing when every
    // comma reads both ways in a comma-separated file (where commas are rare and grouping as
    // likely as decimal). Elsewhere a comma is a decimal mark unless a cell shows it grouping.
    std::optional<NumberStyle> style(char separator) const {
        if (separator != ',') return grouping_ && !decimal_ ? kDecimalPoints : sawComma() ? kDecimalCommas : kDecimalPoints;
        if (grouping_) return kDecimalPoints;
        if (decimal_) return kDecimalCommas;
        if (either_) return std::nullopt;
        return kDecimalPoints;
    }

    // A number read straight from its digits had a decimal point followed by other than three.
    void seeDecimalPoint() { grouping_ = true; }

    NumberStyle decide(char separator, const std::string &source) const {
        if (std::optional<NumberStyle> decided = style(separator)) return *decided;
        throw InputError(source + ": every number with a comma reads as a decimal comma and as thousands alike (line " +
                         std::to_string(*either_) + " has " + excerpt(eitherText_) +
                         "); give --decimal-comma yes or --decimal-comma no");
    }

private:
    bool sawComma() const { return decimal_ || grouping_ || either_; }

    bool decimal_ = false, grouping_ = false;
    std::optional<std::size_t> either_;
    std::string eitherText_;
};

// The style options.decimalComma gives, if it gives one.
std::optional<NumberStyle> styleOfOption(const PriceFileOptions &options) {
    if (options.decimalComma.empty()) return std::nullopt;
    if (equalsIgnoringCase(options.decimalComma, "yes")) return kDecimalCommas;
    if (equalsIgnoringCase(options.decimalComma, "no")) return kDecimalPoints;
    throw InputError("--decimal-comma " + excerpt(options.decimalComma) + " is none of yes, no");
}

// `text` as the number reader takes it: the thousands groups joined, a point for the decimal
// mark. Nothing when a grouping mark stands where it groups no thousands (1.5 in a file of decimal
// commas is no number).
std::optional<std::string> plainNumber(std::string_view text, NumberStyle style) {
    const std::size_t decimal = text.find(style.decimal);
    std::string_view whole = text.substr(0, decimal);
    const std::string_view fraction = decimal == std::string_view::npos ? std::string_view() : text.substr(decimal + 1);
    if (fraction.find(style.grouping) != std::string_view::npos) return std::nullopt;
    std::string plain;
    if (!whole.empty() && (whole[0] == '-' || whole[0] == '+')) {
        plain += whole[0];
        whole.remove_prefix(1);
    }
    if (whole.find(style.grouping) == std::string_view::npos) {
        plain += whole;
    } else {
        for (std::size_t start = 0;;) {
            const std::size_t end = whole.find(style.grouping, start);
            const std::string_view group = whole.substr(start, end == std::string_view::npos ? end : end - start);
            const bool sized = start == 0 ? !group.empty() && group.size() <= 3 : group.size() == 3;
            if (!sized || group.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
            plain += group;
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    if (decimal != std::string_view::npos) plain += "." + std::string(fraction);
    return plain;
}

// A number already written as the number reader takes it: no grouping mark, and no decimal mark
// other than the point. Most cells are; they are read as they stand.
bool isPlainNumber(std::string_view text, NumberStyle style) {
    return text.find(style.grouping) == std::string_view::npos &&
           (style.decimal == '.' || text.find(style.decimal) == std::string_view::npos);
}

// `text` without a currency sign before its digits ($12.50, -€3, € 12): the sign of the number is
// kept, the currency's dropped.
std::string withoutCurrency(std::string_view text) {
    static constexpr std::string_view kSigns[] = {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"};  // $ € £ ¥
    std::string sign;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        sign = text[0];
        text.remove_prefix(1);
    }
    for (std::string_view currency : kSigns) {
        if (text.substr(0, currency.size()) == currency) {
            text = trimmed(text.substr(currency.size()));
            if (sign.empty() && !text.empty() && (text[0] == '-' || text[0] == '+')) {
                sign = text[0];
                text.remove_prefix(1);
            }
            return sign + std::string(text);
        }
    }
    return sign + std::string(text);
}

bool isNull(std::string_view cell) { return equalsIgnoringCase(cell, "null"); }

// A price cell (trimmed, neither blank nor null) read in `style`.
ParsedFloat readNumber(std::string_view cell, NumberStyle style) {
    const std::string text = withoutCurrency(cell);
    if (isPlainNumber(text, style)) return parseFloat(text);
    std::optional<std::string> plain = plainNumber(text, style);
    return plain ? parseFloat(*plain) : ParsedFloat{std::nullopt, "is not a number"};
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr std::size_t kMostQuickDigits = 15;

// The run of digits at `next` appended to `digits` (which wraps past 19 digits), `next` left past
// it; returns how many there were.
std::size_t digitRunAt(const char *&next, const char *const end, std::uint64_t &digits) {
    const char *const first = next;
    for (unsigned digit; next < end && (digit = static_cast<unsigned char>(*next) - '0') <= 9; ++next) {
        digits = digits * 10 + digit;
    }
    return static_cast<std::size_t>(next - first);
}

// The digits of a number as quickNumberAt reads them: the runs before and after its decimal mark.
struct DigitRuns {
    std::uint64_t digits = 0;  // all of them as one integer; wraps past 19 digits
    std::size_t whole = 0, fraction = 0;
    bool point = false;
};

// The runs at `next`, one digit at a time: the plain reading.
DigitRuns digitRunsAt(const char *&next, const char *const end, char decimal) {
    DigitRuns runs;
    runs.whole = digitRunAt(next, end, runs.digits);
    runs.point = runs.whole > 0 && next < end && *next == decimal;
    if (runs.point) {
        ++next;
        runs.fraction = digitRunAt(next, end, runs.digits);
    }
    return runs;
}

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZPK_DIGITS_IN_WORDS 1
#else
#define ZPK_DIGITS_IN_WORDS 0
#endif

// Where a function is called for every cell, and its call would cost more than its work.
#if defined(__GNUC__)
#define ZPK_INLINE_CELL_READING __attribute__((always_inline)) inline
#else
#define ZPK_INLINE_CELL_READING inline
#endif

#if ZPK_DIGITS_IN_WORDS
// The runs of a number that ends within the eight characters at `next` (all eight readable), as
// digitRunsAt reads them, found in one word: the first character that is no digit told from the
// bits of all eight, the decimal mark taken out, the digits turned into their number by three
// multiplications. False, with `next` unmoved, for a number that may go on past the word (or has
// no digit before its mark, or none after it): digitRunsAt reads those.
ZPK_INLINE_CELL_READING bool digitRunsInWord(const char *&next, char decimal, DigitRuns &runs) {
    std::uint64_t word;
    std::memcpy(&word, next, sizeof word);  // the first character in the lowest byte
    // A byte is a digit when it and the byte 6 above it both lie in 0x30..0x3F. A carry out of a
    // byte of 0xFA or more disturbs only the bytes after it, which that byte, no digit, already
    // ends the number before.
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0, kZeros = 0x3030303030303030, kSixes = 0x0606060606060606;
    const std::uint64_t notDigits = ((word & kHighNibbles) ^ kZeros) | (((word + kSixes) & kHighNibbles) ^ kZeros);
    if (notDigits == 0) return false;
    const unsigned whole = static_cast<unsigned>(__builtin_ctzll(notDigits)) / 8;
    if (whole == 0) return false;
    unsigned count = whole, fraction = 0;
    const bool point = static_cast<char>(word >> (8 * whole)) == decimal;
    if (point) {
        if (whole == 7) return false;
        const std::uint64_t after = notDigits >> (8 * (whole + 1));
        if (after == 0) return false;
        fraction = static_cast<unsigned>(__builtin_ctzll(after)) / 8;
        if (fraction == 0) return false;
        const std::uint64_t wholeBytes = (std::uint64_t{1} << (8 * whole)) - 1;
        word = (word & wholeBytes) | ((word >> 8) & ~wholeBytes);  // the mark taken out
        count = whole + fraction;
    }
    // The digits moved to the top bytes, zeros (as digits) below them, then paired, paired again
    // and again: each step joins two numbers of 1, 2, then 4 digits.
    std::uint64_t value = (word << (8 * (8 - count))) & 0x0F0F0F0F0F0F0F0F;
    value = (value * 2561) >> 8 & 0x00FF00FF00FF00FF;
    value = (value * 6553601) >> 16 & 0x0000FFFF0000FFFF;
    runs.digits = (value * 42949672960001) >> 32;
    runs.whole = whole;
    runs.fraction = fraction;
    runs.point = point;
    next += count + (point ? 1 : 0);
    return true;
}
#endif

// The common price, [-+]digits[<decimal>digits] with at most 15 digits in all, read straight from its
// digits at `at`, which is left at the first character past it: the digits make an integer below
// 2^53 and the power of ten is exact, so one division rounds to the double nearest the decimal
// value, as parseFloat's reading does, and that double rounds to the same float. False for any
// other start, which parseFloat then reads. `marked` tells whether the number had a decimal mark
// (its value depends on the file's style), `decimalPoint` whether that mark was a point followed
// by other than three digits (a point no thousands grouping writes).
ZPK_INLINE_CELL_READING bool quickNumberAt(const char *&at, const char *const end, char decimal, float &value,
                                           bool &marked, bool &decimalPoint) {
    const char *next = at;
    const bool negative = next < end && *next == '-';
    if (next < end && (negative || *next == '+')) ++next;
    DigitRuns runs;
    bool read = false;
#if ZPK_DIGITS_IN_WORDS
    // A number read from one word has 1 to 7 digits, and one at least after its mark.
    read = end - next >= 8 && digitRunsInWord(next, decimal, runs);
#endif
    if (!read) {
        runs = digitRunsAt(next, end, decimal);
        const std::size_t count = runs.whole + runs.fraction;
        if (count == 0 || count > kMostQuickDigits || (runs.point && runs.fraction == 0)) return false;
    }
    const double magnitude = static_cast<double>(runs.digits) / kExactPowersOfTen[runs.fraction];
    value = static_cast<float>(negative ? -magnitude : magnitude);
    marked = marked || runs.point;
    decimalPoint = decimalPoint || (runs.point && decimal == '.' && runs.fraction != 3);
    at = next;
    return true;
}

// A whole cell read as quickNumberAt reads it; false when anything follows the number.
bool quickNumber(std::string_view cell, char decimal, float &value, bool &marked, bool &decimalPoint) {
    const char *at = cell.data();
    const char *const end = at + cell.size();
    float read = 0.0f;
    bool point = false, notThousands = false;
    if (!quickNumberAt(at, end, decimal, read, point, notThousands) || at != end) return false;
    value = read;
    marked = marked || point;
    decimalPoint = decimalPoint || notThousands;
    return true;
}

// ---- the checks of whole columns --------------------------------------------------------------

// What to do with a missing value between the values of a column (--missing).
MissingValues missingValuesOf(const PriceFileOptions &options) {
    if (options.missing.empty()) return MissingValues::Refuse;
    if (equalsIgnoringCase(options.missing, "skip")) return MissingValues::Skip;
    if (equalsIgnoringCase(options.missing, "previous")) return MissingValues::Previous;
    if (equalsIgnoringCase(options.missing, "nan")) return MissingValues::Nan;
    throw InputError("--missing " + excerpt(options.missing) + " is none of skip, previous, nan");
}

// The user's words checked before the file is looked at, so that a bad option is named whatever
// the file holds.
void checkOptions(const PriceFileOptions &options) {
    missingValuesOf(options);
    styleOfOption(options);
    namesOfColumnsOption(options.columns);
    if (!options.dateFormat.empty()) DateReading::ofPattern(options.dateFormat);
}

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

// The checks of a column's whole and the work they call for. The row-by-row reading knows the line
// of every bar and throws a fault with its line; the one-pass reading does not, and gives up on a
// fault (returns false) for the row-by-row reading to name it.
class ColumnChecks {
public:
    ColumnChecks(RawPrices &raw, const std::string &source, MissingValues missing)
        : raw_(raw), source_(source), missing_(missing) {}

    bool datesInOrder(bool &falling) const {
        const std::vector<Date> &dates = raw_.dates;
        falling = dates.size() >= 2 && dates[1] < dates[0];
        for (std::size_t i = 1; i < dates.size(); ++i) {
            const Date &before = dates[i - 1];
            const Date &date = dates[i];
            if (falling ? date < before : before < date) continue;
            if (!knowsLines()) return false;
            throw InputError(Place{source_, raw_.lines[i]}.text() + ": " + (date.hasTime() ? "the time " : "Date ") +
                             isoDate(date) +
                             (date == before ? " repeats the date before it"
                                             : std::string(" breaks the order of the ") +
                                                   (falling ? "falling" : "rising") + " dates before it"));
        }
        return true;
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
                if (const std::optional<std::size_t> bar = firstMissingBetweenValues(values.data(), kFirstBar, values.size())) {
                    if (!knowsLines()) return false;
                    throw InputError(Place{source_, raw_.lines[*bar - kFirstBar]}.text() + ": the " +
                                     kColumnNames[c + kFirstPrice] + " cell is blank between " +
                                     kColumnNames[c + kFirstPrice] +
                                     " values (a column may have blank cells only at its start or end; --missing "
                                     "skip, previous or nan reads the file)");
                }
                break;
            case MissingValues::Previous: carryPrevious(values.data(), kFirstBar, values.size()); break;
            case MissingValues::Nan: break;
            case MissingValues::Skip:
                if (markMissingBetweenValues(values.data(), kFirstBar, values.size(), skipped) && !knowsLines()) return false;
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

PriceSeries seriesOf(std::vector<float> &&values, bool present) {
    PriceSeries series;
    series.present = present;
    if (!present) return series;
    const auto [first, last] = ColumnChecks::validRange(values);
    if (first < last) {
        series.firstValid = static_cast<int32>(first);
        series.lastValid = static_cast<int32>(last - 1);
    }
    series.values = std::move(values);
    return series;
}

// The table of rows read: their order checked (and turned round when the dates fall), their
// missing values settled, every column a series. Nothing when the one-pass reading must give up.
std::optional<PriceTable> tableOfRows(RawPrices &&raw, const ColumnLayout &layout, const std::string &source,
                                      const PriceFileOptions &options) {
    if (raw.dates.empty()) throw InputError(source + ": no price rows after the header");
    std::vector<std::string> notes;
    if (!raw.holidays.empty()) {
        notes.push_back(source + ": " + linesText(raw.holidays) + " skipped: null in every price (a holiday)");
    }
    ColumnChecks checks(raw, source, missingValuesOf(options));
    bool falling = false;
    if (!checks.datesInOrder(falling) || !checks.missingValuesSettled(notes)) return std::nullopt;
    if (raw.dates.size() + kFirstBar > static_cast<std::size_t>(std::numeric_limits<int32>::max())) {
        throw InputError(source + ": more bars than a series can number");
    }
    if (falling) {
        std::reverse(raw.dates.begin(), raw.dates.end());
        for (std::vector<float> &values : raw.values) {
            if (!values.empty()) std::reverse(values.begin() + kFirstBar, values.end());
        }
    }
    PriceTable table;
    table.dates = std::move(raw.dates);
    PriceSeries *series[] = {&table.open, &table.high, &table.low, &table.close, &table.volume, &table.openInterest};
    for (std::size_t c = 0; c < kPriceCount; ++c) {
        *series[c] = seriesOf(std::move(raw.values[c]), layout.has(static_cast<int>(c) + kFirstPrice));
    }
    table.notes = std::move(notes);
    table.unusedColumns = layout.unused;
    return table;
}

// ---- the row-by-row reading -------------------------------------------------------------------
// Reads any file the reader accepts and names every fault: the dialect is told from all rows
// before any is read, and every date is tried in every form. The one-pass reading below hands it
// every file it cannot read itself.

// One line of the file with its number (from 1). Its bytes are the reading's own copy of the file:
// cutting the line into fields unquotes them in place.
struct Line {
    std::size_t number;
    char *begin;
    char *end;

    std::string_view text() const { return std::string_view(begin, static_cast<std::size_t>(end - begin)); }
};

// One data row as cut into fields: its line number and the trimmed cells of the columns the host
// reads (empty for a column the file lacks). The cells are views into the file's text.
struct RowText {
    std::size_t line = 0;
    std::array<std::string_view, ColumnCount> cells;
};

// The lines of `text` with their numbers, without blank lines.
std::vector<Line> linesOf(std::string &text, char lineEnd) {
    std::vector<Line> lines;
    std::size_t number = 1;
    for (std::size_t start = 0; start < text.size(); ++number) {
        std::size_t end = text.find(lineEnd, start);
        if (end == std::string::npos) end = text.size();
        const Line line{number, text.data() + start, text.data() + end};
        if (!trimmed(line.text()).empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A data line cut into its fields, as many as the header has; the cells of the columns the host
// reads are kept.
RowText textOfRow(const ColumnLayout &layout, const std::vector<std::optional<Column>> &columns, const Line &line,
                  const std::string &source) {
    RowText row;
    row.line = line.number;
    const std::size_t count = splitRow(line.begin, line.end, layout.separator, [&](std::size_t index, std::string_view field) {
        if (index < columns.size() && columns[index]) row.cells[*columns[index]] = trimmed(field);
    });
    if (count != layout.fieldCount) {
        throw InputError(Place{source, line.number}.text() + ": " + std::to_string(count) +
                         " fields where the header has " + std::to_string(layout.fieldCount));
    }
    return row;
}

// The data lines, each cut once: the dialect is told from all of them before any is read.
std::vector<RowText> textsOfRows(const ColumnLayout &layout, const Line *first, const Line *last,
                                 const std::string &source) {
    std::vector<std::optional<Column>> columns(layout.fieldCount);
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = layout.columnAt(i);
    std::vector<RowText> rows;
    rows.reserve(static_cast<std::size_t>(last - first));
    for (const Line *line = first; line != last; ++line) rows.push_back(textOfRow(layout, columns, *line, source));
    return rows;
}

// A row whose every price is missing, one of them written null: a day the market was shut.
bool isHoliday(const ColumnLayout &layout, const RowText &text) {
    bool null = false;
    for (int c = kFirstPrice; c <= kLastPrice; ++c) {
        if (!layout.has(c)) continue;
        if (!text.cells[c].empty() && !isNull(text.cells[c])) return false;
        null = null || isNull(text.cells[c]);
    }
    return null;
}

// How the file writes its dates and numbers, told from all of its rows.
struct FileStyle {
    DateReading dates;
    NumberStyle numbers;
};

FileStyle styleOfRows(const ColumnLayout &layout, const std::vector<RowText> &rows, const std::string &source,
                      const PriceFileOptions &options) {
    // A date form the user gives is the reading: the column's evidence is not needed.
    const bool toldByColumn = options.dateFormat.empty();
    DateOrderEvidence dates;
    CommaEvidence commas;
    for (const RowText &row : rows) {
        if (isHoliday(layout, row)) continue;  // its date is not read
        if (toldByColumn) dates.see(row.cells[DateColumn], row.line);
        for (int c = kFirstPrice; c <= kLastPrice; ++c) commas.see(row.cells[c], row.line);
    }
    const std::optional<NumberStyle> told = styleOfOption(options);
    return FileStyle{toldByColumn ? dates.decide(source) : DateReading::ofPattern(options.dateFormat),
                     told ? *told : commas.decide(layout.separator, source)};
}

// The date of a row: its Date cell, and its Time cell when the file has one.
Date dateOfRow(const ColumnLayout &layout, const RowText &text, const DateReading &dates, const Place &place) {
    const std::string_view dateText = text.cells[DateColumn];
    if (dateText.empty()) throw InputError(place.text() + ": the Date is empty");
    std::optional<Date> date = dates.read(dateText);
    if (!date) {
        throw InputError(place.text() + ": Date " + excerpt(dateText) + " is not a date (" + dates.forms() + ")");
    }
    if (!layout.has(TimeColumn)) return *date;
    const std::string_view timeText = text.cells[TimeColumn];
    if (date->hasTime()) {
        throw InputError(place.text() + ": Date " + excerpt(dateText) + " has a time, and the file has a Time column");
    }
    std::optional<int> time = parseTimeOfDay(timeText);
    if (!time) {
        throw InputError(place.text() + ": Time " + excerpt(timeText) +
                         " is not a time of day (hh:mm, hh:mm:ss, hhmm or hhmmss)");
    }
    date->secondOfDay = *time;
    return *date;
}

void readRow(const ColumnLayout &layout, const RowText &text, const FileStyle &style, const std::string &source,
             RawPrices &raw) {
    if (isHoliday(layout, text)) {
        raw.holidays.push_back(text.line);
        return;
    }
    const Place place{source, text.line};
    raw.dates.push_back(dateOfRow(layout, text, style.dates, place));
    raw.lines.push_back(text.line);
    for (int c = kFirstPrice; c <= kLastPrice; ++c) {
        if (!layout.has(c)) continue;
        const std::string_view cell = text.cells[c];
        float value = kBlankValue;
        if (!cell.empty() && !isNull(cell)) {
            const ParsedFloat number = readNumber(cell, style.numbers);
            if (!number.value) {
                throw InputError(place.text() + ": " + kColumnNames[c] + " " + excerpt(cell) + " " + number.problem +
                                 (style.numbers.decimal == ',' ? " (the file writes decimal commas)" : ""));
            }
            value = *number.value;
        }
        raw.values[c - kFirstPrice].push_back(value);
    }
}

RawPrices emptyColumns(const ColumnLayout &layout) {
    RawPrices raw;
    for (int c = kFirstPrice; c <= kLastPrice; ++c) {
        if (layout.has(c)) raw.values[c - kFirstPrice].push_back(kBlankValue);
    }
    return raw;
}

PriceTable pricesRowByRow(std::string text, const std::string &source, const PriceFileOptions &options,
                          char lineEnd) {
    checkOptions(options);
    const std::vector<Line> lines = linesOf(text, lineEnd);
    if (lines.empty()) throw InputError(source + ": the file is empty");
    const ColumnLayout layout = layoutFromHeader(lines.front().text(), lines.front().number, source, options);
    if (lines.size() == 1) throw InputError(source + ": no price rows after the header");
    RawPrices raw = emptyColumns(layout);
    {
        const std::vector<RowText> texts = textsOfRows(layout, lines.data() + 1, lines.data() + lines.size(), source);
        const FileStyle style = styleOfRows(layout, texts, source, options);
        for (const RowText &row : texts) readRow(layout, row, style, source, raw);
    }
    return std::move(*tableOfRows(std::move(raw), layout, source, options));
}

// ---- the one-pass reading ---------------------------------------------------------------------
// Reads the files of one form throughout, which most files are, in one pass over the text with no
// copy of it: the fields are found in place, the dates read by the one form the first of them
// has, the numbers straight from their digits. The comma's role is settled as the cells come; a
// file found to write decimal commas after points were read is read again. Anything out of the
// way, a fault above all, is handed to the row-by-row reading.

// Gives back the pages of a mapped file the reading has passed, a quarter of a megabyte behind it,
// so that no more of the file than that lies in memory beside the table made of it (a file's
// bytes are several times its table's). They are read again from the file should the row-by-row
// reading need them.
class PassedPages {
public:
    PassedPages() = default;
    explicit PassedPages(const char *begin) : released_(begin) {}

    void passed(const char *at) {
#ifdef ZPK_MAPPED_PRICE_FILES
        constexpr std::ptrdiff_t kPiece = 256 << 10;
        if (!released_ || at - released_ < 2 * kPiece) return;
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto from = reinterpret_cast<std::uintptr_t>(released_), to = reinterpret_cast<std::uintptr_t>(at - kPiece);
        const std::uintptr_t first = (from + page - 1) / page * page, last = to / page * page;
        if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
        released_ = reinterpret_cast<const char *>(last);
#else
        (void)at;
#endif
    }

private:
    const char *released_ = nullptr;
};

class OnePassReading {
public:
    enum class Outcome { Read, ReadAgain, HandOver };

    // `styleTold`: the user gave the style; else `style` is where to start, and `mayReadAgain`
    // whether a style found wrong after marked numbers were read calls for another pass (else the
    // file is handed over).
    OnePassReading(const ColumnLayout &layout, const DateReading *forced, NumberStyle style, bool styleTold,
                   bool mayReadAgain)
        : layout_(layout), dates_(forced), style_(style), styleTold_(styleTold), mayReadAgain_(mayReadAgain) {
        for (std::size_t i = 0; i < layout.fieldCount; ++i) {
            const std::optional<Column> column = layout.columnAt(i);
            columnOfField_.push_back(column ? static_cast<int>(*column) : -1);
        }
    }

    NumberStyle style() const { return style_; }

    // Reads the data lines of `body`, whose first line is line `firstLine` of the file.
    Outcome read(std::string_view body, std::size_t firstLine, RawPrices &raw, PassedPages &pages) {
        raw = emptyColumns(layout_);
        const std::size_t estimate = body.size() / 16 + 16;  // untouched capacity is no resident memory
        raw.dates.reserve(estimate);
        for (std::vector<float> &values : raw.values) {
            if (!values.empty()) values.reserve(estimate);
        }
        const char *at = body.data();
        const char *const end = at + body.size();
        std::array<std::string_view, ColumnCount> cells;
        for (std::size_t line = firstLine; at < end; ++line) {
            if (blankLineAt(at, end)) continue;
            Outcome outcome = Outcome::Read;
            if (!plainRowRead(at, end, raw, outcome)) {
                if (!cutRow(at, end, cells)) return Outcome::HandOver;
                outcome = readRow(cells, line, raw);
            }
            if (outcome != Outcome::Read) return outcome;
            pages.passed(at);
        }
        if (!dates_.settle(raw.dates)) return Outcome::HandOver;
        const std::optional<NumberStyle> decided = styleTold_ ? style_ : decidedStyle();
        if (!decided) return Outcome::HandOver;
        if (*decided == style_ || !marked_) return Outcome::Read;
        return mayReadAgain_ ? switchStyle(*decided) : Outcome::HandOver;
    }

private:
    // Passes over a blank line (spaces and tabs alone) at `at`, if one is there.
    bool blankLineAt(const char *&at, const char *end) const {
        const char *past = at;
        while (past < end && (*past == ' ' || *past == '\t' || *past == '\r') && *past != layout_.lineEnd) ++past;
        if (past < end && *past != layout_.lineEnd) return false;
        at = past < end ? past + 1 : past;
        return true;
    }

    // The cells of the line at `at`, which is left at the next line. False for a line out of the
    // way: quotes other than round a whole field, or fields other than the header's.
    bool cutRow(const char *&at, const char *end, std::array<std::string_view, ColumnCount> &cells) const {
        const char separator = layout_.separator, lineEnd = layout_.lineEnd;
        std::size_t field = 0;
        while (true) {
            const char *start = at;
            while (at < end && *at != separator && *at != lineEnd && *at != '"') ++at;
            std::string_view cell(start, static_cast<std::size_t>(at - start));
            if (at < end && *at == '"') {
                if (!trimmed(cell).empty()) return false;
                const char *close = static_cast<const char *>(std::memchr(at + 1, '"', static_cast<std::size_t>(end - at - 1)));
                if (!close) return false;
                cell = std::string_view(at + 1, static_cast<std::size_t>(close - at - 1));
                if (cell.find(lineEnd) != std::string_view::npos) return false;
                at = close + 1;
                while (at < end && (*at == ' ' || *at == '\t') && *at != separator) ++at;
                if (at < end && *at != separator && *at != lineEnd && *at != '\r') return false;
                while (at < end && *at == '\r' && lineEnd == '\n') ++at;
                if (at < end && *at != separator && *at != lineEnd) return false;
            }
            if (field < columnOfField_.size() && columnOfField_[field] >= 0) cells[columnOfField_[field]] = trimmed(cell);
            ++field;
            if (at < end && *at == separator) {
                ++at;
                continue;
            }
            if (at < end) ++at;  // the line's end
            return field == columnOfField_.size();
        }
    }

    // The row at `at` when it is plain, as nearly every row is: no quotes, no blanks round a price,
    // every price a number quickNumberAt reads. It is then read as it is cut, each price from its
    // digits where they stand, and `at` is left at the next line. False for any other row, with
    // nothing read or changed: cutRow and readRow read it.
    bool plainRowRead(const char *&at, const char *end, RawPrices &raw, Outcome &outcome) {
        const char separator = layout_.separator, lineEnd = layout_.lineEnd;
        if (style_.decimal == separator) return false;
        std::array<float, kPriceCount> values;
        std::string_view dateCell, timeCell;  // the cells of the other columns are not read
        bool marked = false, decimalPoint = false, dateRead = false;
        Date date;
        const char *next = at;
        const int *const columnOf = columnOfField_.data();
        const std::size_t fields = columnOfField_.size();
        for (std::size_t field = 0; field < fields; ++field) {
            if (field > 0) {
                if (next == end || *next != separator) return false;
                ++next;
            }
            const int column = columnOf[field];
            if (column >= kFirstPrice && column <= kLastPrice) {
                if (!quickNumberAt(next, end, style_.decimal, values[column - kFirstPrice], marked, decimalPoint)) {
                    return false;
                }
                continue;
            }
            if (column == DateColumn && dates_.readsByPosition() && isoStampAt(next, end, date)) {
                dateRead = true;
                continue;
            }
            const char *start = next;
            while (next < end && *next != separator && *next != lineEnd) {
                if (*next == '"') return false;
                ++next;
            }
            const std::string_view cell = trimmed(std::string_view(start, static_cast<std::size_t>(next - start)));
            if (column == DateColumn) dateCell = cell;
            if (column == TimeColumn) timeCell = cell;
        }
        if (next < end && *next == '\r' && lineEnd == '\n') ++next;
        if (next < end && *next != lineEnd) return false;
        at = next < end ? next + 1 : next;
        marked_ = marked_ || marked;
        decimalPoint_ = decimalPoint_ || decimalPoint;
        outcome = storedRow(values, dateCell, timeCell, dateRead ? &date : nullptr, raw);
        return true;
    }

    // A date-time stamp or a date in YYYY-MM-DD at `at`, as much of the cell as ends at a separator
    // or the line's end, read by the places of its digits; `at` is left past it. False for any
    // other cell.
    // A stamp of the day before it (all but one of a day's minute bars) has only its clock read.
    bool isoStampAt(const char *&at, const char *end, Date &date) {
        constexpr std::size_t kStampSize = 19, kDateSize = 10;
        for (const std::size_t size : {kStampSize, kDateSize}) {
            if (static_cast<std::size_t>(end - at) < size) continue;
            const char after = at + size < end ? at[size] : layout_.lineEnd;
            if (after != layout_.separator && after != layout_.lineEnd && after != '\r') continue;
            if (size == kStampSize && lastDay_ && std::memcmp(at, lastDayText_.data(), kDateSize) == 0) {
                date = *lastDay_;
            } else if (!dayAt(at, date)) {
                return false;
            }
            if (size == kStampSize &&
                !((at[kDateSize] == ' ' || at[kDateSize] == 'T') &&
                  readIsoClockByPosition(std::string_view(at + kDateSize + 1, kStampSize - kDateSize - 1),
                                         date.secondOfDay))) {
                return false;
            }
            at += size;
            return true;
        }
        return false;
    }

    // The day YYYY-MM-DD at `at`, as readIsoByPosition reads it, kept as the last day read. A day in
    // the month of the last one (all but one of a month's daily bars) has only its two digits read,
    // and checked against the length of that month.
    bool dayAt(const char *at, Date &date) {
        constexpr std::size_t kMonthSize = 8, kDateSize = 10;  // YYYY-MM- and YYYY-MM-DD
        if (lastDay_ && std::memcmp(at, lastDayText_.data(), kMonthSize) == 0) {
            const unsigned tens = static_cast<unsigned char>(at[8]) - static_cast<unsigned>('0');
            const unsigned ones = static_cast<unsigned char>(at[9]) - static_cast<unsigned>('0');
            const int day = static_cast<int>(tens * 10 + ones);
            if (tens > 9 || ones > 9 || day < 1 || day > lastMonthDays_) return false;
            date = Date{lastDay_->year, lastDay_->month, day};
        } else {
            if (!readIsoByPosition(std::string_view(at, kDateSize), date)) return false;
            lastMonthDays_ = daysInMonth(date.year, date.month);
        }
        std::memcpy(lastDayText_.data(), at, kDateSize);
        lastDay_ = date;
        return true;
    }

    // A price cell: true with its value (NaN when missing), false for the row-by-row reading.
    bool priceOf(std::string_view cell, std::size_t line, float &value, bool &null) {
        if (cell.empty()) {
            value = kBlankValue;
            return true;
        }
        if (quickNumber(cell, style_.decimal, value, marked_, decimalPoint_)) return true;
        if (isNull(cell)) {
            value = kBlankValue;
            null = true;
            return true;
        }
        if (!styleTold_) {
            commas_.see(cell, line);
            const std::optional<NumberStyle> decided = decidedStyle();
            if (decided && *decided != style_ && !marked_) {
                style_ = *decided;
            } else if (decided && *decided != style_ && mayReadAgain_) {
                pending_ = *decided;
                return false;
            }
        }
        marked_ = marked_ || cell.find_first_of(".,") != std::string_view::npos;
        const ParsedFloat number = readNumber(cell, style_);
        if (!number.value) return false;
        value = *number.value;
        return true;
    }

    Outcome readRow(const std::array<std::string_view, ColumnCount> &cells, std::size_t line, RawPrices &raw) {
        std::array<float, kPriceCount> values;
        bool missing = true, null = false;
        for (int c = kFirstPrice; c <= kLastPrice; ++c) {
            if (!layout_.has(c)) continue;
            if (!priceOf(cells[c], line, values[c - kFirstPrice], null)) {
                return pending_ ? switchStyle(*pending_) : Outcome::HandOver;
            }
            missing = missing && std::isnan(values[c - kFirstPrice]);
        }
        if (missing && null) {
            raw.holidays.push_back(line);
            return Outcome::Read;
        }
        return storedRow(values, cells[DateColumn], cells[TimeColumn], nullptr, raw);
    }

    // The row's date read from its cells (unless `read` is it already) and its prices stored
    // beside it.
    Outcome storedRow(const std::array<float, kPriceCount> &values, std::string_view dateCell, std::string_view timeCell,
                      const Date *read, RawPrices &raw) {
        Date date;
        if (read) {
            date = *read;
        } else if (dateCell.empty() || !dates_.read(dateCell, date)) {
            return Outcome::HandOver;
        }
        if (layout_.has(TimeColumn)) {
            const std::optional<int> time = parseTimeOfDay(timeCell);
            if (date.hasTime() || !time) return Outcome::HandOver;
            date.secondOfDay = *time;
        }
        raw.dates.push_back(date);
        for (int c = kFirstPrice; c <= kLastPrice; ++c) {
            if (layout_.has(c)) raw.values[c - kFirstPrice].push_back(values[c - kFirstPrice]);
        }
        return Outcome::Read;
    }

    std::optional<NumberStyle> decidedStyle() {
        if (decimalPoint_) commas_.seeDecimalPoint();
        return commas_.style(layout_.separator);
    }

    Outcome switchStyle(NumberStyle style) {
        style_ = style;
        return Outcome::ReadAgain;
    }

    const ColumnLayout &layout_;
    std::vector<int> columnOfField_;
    DateColumnReading dates_;
    NumberStyle style_;
    bool styleTold_, mayReadAgain_;
    CommaEvidence commas_;
    bool marked_ = false;  // a cell read had a decimal or grouping mark: its value depends on the style
    bool decimalPoint_ = false;  // a number read from its digits showed a decimal point
    std::optional<NumberStyle> pending_;
    std::optional<Date> lastDay_;           // the last day dayAt read
    std::array<char, 10> lastDayText_{};    // its YYYY-MM-DD as written
    int lastMonthDays_ = 0;                 // and the days of its month
};

// ---- the text of a file -----------------------------------------------------------------------

// The text of a file in UTF-8: without a UTF-8 byte order mark, and converted from UTF-16 when it
// begins with one of its byte order marks.
struct FileText {
    std::string_view bytes;                // the file as it is
    std::optional<std::string> converted;  // its UTF-8, when it is UTF-16

    std::string_view text() const {
        static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
        if (converted) return *converted;
        return bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark ? bytes.substr(kUtf8Mark.size()) : bytes;
    }
};

FileText utf8Text(std::string_view bytes, const std::string &source) {
    static constexpr std::string_view kLittleMark = "\xFF\xFE", kBigMark = "\xFE\xFF";
    const bool little = bytes.substr(0, 2) == kLittleMark, big = bytes.substr(0, 2) == kBigMark;
    if (!little && !big) return FileText{bytes, std::nullopt};
    std::optional<std::string> converted = utf8FromUtf16(bytes.substr(2), big);
    if (!converted) throw InputError(source + ": the file begins as UTF-16 but is not whole UTF-16 text");
    return FileText{bytes, std::move(converted)};
}

// The first line of `text` that is not blank: its text, its number, and where the line after it
// begins.
struct HeaderLine {
    std::string_view text;
    std::size_t number = 1;
    std::size_t next = 0;
};

std::optional<HeaderLine> headerLineOf(std::string_view text, char lineEnd) {
    HeaderLine header;
    for (std::size_t start = 0; start < text.size(); ++header.number) {
        std::size_t end = text.find(lineEnd, start);
        if (end == std::string_view::npos) end = text.size();
        header.text = text.substr(start, end - start);
        header.next = std::min(end + 1, text.size());
        if (!trimmed(header.text).empty()) return header;
        start = end + 1;
    }
    return std::nullopt;
}

// '\r' for a file of old Macintosh line ends, which has no '\n' at all; else '\n'.
char lineEndOf(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos ? '\r' : '\n';
}

PriceTable pricesOfText(std::string_view bytes, const std::string &source, const PriceFileOptions &options,
                        bool mapped = false) {
    checkOptions(options);
    const FileText file = utf8Text(bytes, source);
    const std::string_view text = file.text();
    const char lineEnd = lineEndOf(text);
    const std::optional<HeaderLine> header = headerLineOf(text, lineEnd);
    if (!header) throw InputError(source + ": the file is empty");
    ColumnLayout layout = layoutFromHeader(header->text, header->number, source, options);
    layout.lineEnd = lineEnd;
    const std::optional<DateReading> forced =
        options.dateFormat.empty() ? std::nullopt : std::optional<DateReading>(DateReading::ofPattern(options.dateFormat));
    const std::optional<NumberStyle> told = styleOfOption(options);
    NumberStyle style = told ? *told : kDecimalPoints;
    for (int attempt = 0; attempt < 2; ++attempt) {
        OnePassReading reading(layout, forced ? &*forced : nullptr, style, told.has_value(), attempt == 0);
        RawPrices raw;
        const std::string_view body = text.substr(header->next);
        PassedPages pages = mapped && !file.converted ? PassedPages(body.data()) : PassedPages();
        const OnePassReading::Outcome outcome = reading.read(body, header->number + 1, raw, pages);
        // No rows but holidays: the row-by-row reading says what is wrong with the file.
        if (outcome == OnePassReading::Outcome::HandOver || raw.dates.empty()) break;
        if (outcome == OnePassReading::Outcome::ReadAgain) {
            style = reading.style();
            continue;
        }
        if (std::optional<PriceTable> table = tableOfRows(std::move(raw), layout, source, options)) return std::move(*table);
        break;
    }
    return pricesRowByRow(std::string(text), source, options, lineEnd);
}

// Everything `in` still holds.
std::string wholeText(std::istream &in) {
    std::string text;
    std::streambuf *buffer = in.rdbuf();
    if (!buffer) return text;
    constexpr std::size_t kLeastPiece = 1 << 16;
    std::size_t size = 0;
    while (true) {
        if (size == text.size()) text.resize(std::max(kLeastPiece, 2 * size));
        const std::streamsize got = buffer->sgetn(&text[size], static_cast<std::streamsize>(text.size() - size));
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    return text;
}

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

FileHandle openPriceFile(const std::string &path) {
    std::filesystem::path name;
    try {
        name = pathOfText(path);
    } catch (const std::exception &e) {
        throw InputError("cannot open price file '" + path + "': " + e.what());
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        throw InputError("cannot read price file '" + path + "': it is a directory");
    }
    FileHandle file(openFile(name, "rb"), &std::fclose);
    if (!file) throw InputError("cannot open price file '" + path + "': " + systemReason());
    return file;
}

// The bytes of a file, read whole into one buffer sized by the file (left uninitialised: the read
// fills it), or in growing pieces when the file does not tell its size. A read that fails partway
// is an error, never an early end of file.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return std::string_view(data.get(), size); }
};

#ifdef ZPK_MAPPED_PRICE_FILES
// A regular file mapped whole, read-only; nothing when it cannot be (a pipe, /proc, an empty file),
// which is then read.
class MappedFile {
public:
    static std::optional<MappedFile> of(std::FILE *file) {
        struct stat status {};
        const int descriptor = fileno(file);
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return std::nullopt;
        const auto size = static_cast<std::size_t>(status.st_size);
        void *data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (data == MAP_FAILED) return std::nullopt;
        madvise(data, size, MADV_SEQUENTIAL);
        return MappedFile(static_cast<const char *>(data), size);
    }
    MappedFile(MappedFile &&other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    MappedFile &operator=(MappedFile &&) = delete;
    ~MappedFile() {
        if (data_) munmap(const_cast<char *>(data_), size_);
    }
    std::string_view view() const { return std::string_view(data_, size_); }

private:
    MappedFile(const char *data, std::size_t size) : data_(data), size_(size) {}
    const char *data_;
    std::size_t size_;
};
#endif

FileBytes wholeFile(std::FILE *file, const std::string &path) {
    FileBytes bytes;
    std::size_t capacity = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0) capacity = static_cast<std::size_t>(end) + 1;  // one more to see the end
        std::rewind(file);
    }
    capacity = std::max<std::size_t>(capacity, 1 << 16);
    bytes.data.reset(new char[capacity]);
    while (true) {
        bytes.size += std::fread(bytes.data.get() + bytes.size, 1, capacity - bytes.size, file);
        if (bytes.size < capacity) break;
        std::unique_ptr<char[]> larger(new char[2 * capacity]);
        std::memcpy(larger.get(), bytes.data.get(), bytes.size);
        bytes.data = std::move(larger);
        capacity *= 2;
    }
    if (std::ferror(file)) throw InputError("cannot read price file '" + path + "': " + systemReason());
    return bytes;
}

}  // namespace

PriceTable parsePrices(std::istream &in, const std::string &source, const PriceFileOptions &options) {
    const std::string text = wholeText(in);
    if (in.bad()) throw InputError("cannot read price file '" + source + "': " + systemReason());
    return pricesOfText(text, source, options);
}

PriceTable parsePricesRowByRow(std::istream &in, const std::string &source, const PriceFileOptions &options) {
    const std::string bytes = wholeText(in);
    if (in.bad()) throw InputError("cannot read price file '" + source + "': " + systemReason());
    checkOptions(options);
    const FileText file = utf8Text(bytes, source);
    return pricesRowByRow(std::string(file.text()), source, options, lineEndOf(file.text()));
}

PriceTable readPriceFile(const std::string &path, const PriceFileOptions &options) {
    const FileHandle file = openPriceFile(path);
#ifdef ZPK_MAPPED_PRICE_FILES
    if (const std::optional<MappedFile> mapped = MappedFile::of(file.get())) {
        return pricesOfText(mapped->view(), path, options, true);
    }
#endif
    const FileBytes bytes = wholeFile(file.get(), path);
    return pricesOfText(bytes.view(), path, options);
}

}  // namespace zpk::host
