#include "prices/one_pass_reading.hpp"

#include "base/text.hpp"
#include "prices/column_checks.hpp"
#include "prices/date_reading.hpp"
#include "prices/number_dialect.hpp"
#include "prices/quick_numbers.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define ZPK_RELEASED_PASSED_PAGES 1
#endif
#ifdef ZPK_WITHOUT_PAGE_RELEASE
#undef ZPK_RELEASED_PASSED_PAGES
#endif

namespace zpk::host {
inline namespace ZPK_ONE_PASS_VARIANT {

namespace {

// Gives back the pages of a mapped file the reading has passed, a quarter of a megabyte behind it,
// so that no more of the file than that lies in memory beside the table made of it (a file's
// bytes are several times its table's). They are read again from the file should the reference
// reading need them.
class PassedPages {
public:
    PassedPages() = default;
    explicit PassedPages(const char *begin) : released_(begin) {}

    void passed(const char *at) {
#ifdef ZPK_RELEASED_PASSED_PAGES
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
            std::optional<Outcome> outcome = plainRowRead(at, end, raw);
            if (!outcome) {
                if (!cutRow(at, end, cells)) return Outcome::HandOver;
                outcome = readRow(cells, line, raw);
            }
            if (*outcome != Outcome::Read) return *outcome;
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
    // digits where they stand, and `at` is left at the next line; the outcome is storedRow's.
    // Nothing for any other row, with nothing read or changed: cutRow and readRow read it.
    std::optional<Outcome> plainRowRead(const char *&at, const char *end, RawPrices &raw) {
        const char separator = layout_.separator, lineEnd = layout_.lineEnd;
        if (style_.decimal == separator) return std::nullopt;
        std::array<float, kPriceCount> values;
        std::string_view dateCell, timeCell;  // the cells of the other columns are not read
        NumberMarks marks;
        bool dateRead = false;
        Date date;
        const char *next = at;
        const int *const columnOf = columnOfField_.data();
        const std::size_t fields = columnOfField_.size();
        for (std::size_t field = 0; field < fields; ++field) {
            if (field > 0) {
                if (next == end || *next != separator) return std::nullopt;
                ++next;
            }
            const int column = columnOf[field];
            if (column >= kFirstPrice && column <= kLastPrice) {
                const std::optional<QuickNumber> number = quickNumberAt(next, end, style_.decimal);
                if (!number) return std::nullopt;
                values[column - kFirstPrice] = number->value;
                marks |= number->marks;
                next = number->past;
                continue;
            }
            if (column == DateColumn && dates_.readsByPosition() && isoStampAt(next, end, date)) {
                dateRead = true;
                continue;
            }
            const char *start = next;
            while (next < end && *next != separator && *next != lineEnd) {
                if (*next == '"') return std::nullopt;
                ++next;
            }
            const std::string_view cell = trimmed(std::string_view(start, static_cast<std::size_t>(next - start)));
            if (column == DateColumn) dateCell = cell;
            if (column == TimeColumn) timeCell = cell;
        }
        if (next < end && *next == '\r' && lineEnd == '\n') ++next;
        if (next < end && *next != lineEnd) return std::nullopt;
        at = next < end ? next + 1 : next;
        seeMarks(marks);
        return storedRow(values, dateCell, timeCell, dateRead ? &date : nullptr, raw);
    }

    // A date-time stamp or a date in YYYY-MM-DD at `at`, as much of the cell as ends at a separator
    // or the line's end, read by the places of its digits; `at` is left past it. False for any
    // other cell. (A stamp of the day before it reading its clock alone was tried, and measured
    // no faster beside the day of the month read by its two digits: docs/performance.md.)
    bool isoStampAt(const char *&at, const char *end, Date &date) {
        constexpr std::size_t kStampSize = 19, kDateSize = 10;
        for (const std::size_t size : {kStampSize, kDateSize}) {
            if (static_cast<std::size_t>(end - at) < size) continue;
            const char after = at + size < end ? at[size] : layout_.lineEnd;
            if (after != layout_.separator && after != layout_.lineEnd && after != '\r') continue;
            if (!dayAt(at, date)) return false;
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
        constexpr std::size_t kDateSize = 10;  // YYYY-MM-DD
        if (sameMonthAsLast(at)) {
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

    // A price cell: true with its value (NaN when missing), false for the reference reading.
    bool priceOf(std::string_view cell, std::size_t line, float &value, bool &null) {
        if (cell.empty() || isMissingMark(cell)) {
            value = kBlankValue;
            return true;
        }
        if (const std::optional<QuickNumber> number = quickNumber(cell, style_.decimal)) {
            value = number->value;
            seeMarks(number->marks);
            return true;
        }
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
            missing = missing && (cells[c].empty() || isNull(cells[c]));  // no value written, as a holiday has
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

    std::optional<NumberStyle> decidedStyle() const { return commas_.style(layout_.separator); }

    // What numbers read straight from their digits showed: a point no thousands grouping writes is
    // evidence on the comma as a cell's is.
    void seeMarks(NumberMarks marks) {
        marked_ = marked_ || marks.marked;
        if (marks.decimalPoint) commas_.seeDecimalPoint();
    }

    // A day, YYYY-MM-DD at `at`, in the month of the last day read: its two digits alone are read.
    bool sameMonthAsLast(const char *at) const {
#ifdef ZPK_WITHOUT_SAME_MONTH_DAYS
        (void)at;
        return false;
#else
        return lastDay_ && std::memcmp(at, lastDayText_.data(), 8) == 0;  // YYYY-MM-
#endif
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
    std::optional<NumberStyle> pending_;
    std::optional<Date> lastDay_;           // the last day dayAt read
    std::array<char, 10> lastDayText_{};    // its YYYY-MM-DD as written
    int lastMonthDays_ = 0;                 // and the days of its month
};

}  // namespace

std::optional<PriceTable> pricesInOnePass(const RowsText &rows, const ColumnLayout &layout, const std::string &source,
                                          const PriceFileOptions &options) {
    const std::optional<DateReading> forced =
        options.dateFormat.empty() ? std::nullopt : std::optional<DateReading>(DateReading::ofPattern(options.dateFormat));
    const std::optional<NumberStyle> told = styleOfOption(options);
    NumberStyle style = told ? *told : kDecimalPoints;
    for (int attempt = 0; attempt < 2; ++attempt) {
        OnePassReading reading(layout, forced ? &*forced : nullptr, style, told.has_value(), attempt == 0);
        RawPrices raw;
        PassedPages pages = rows.mapped ? PassedPages(rows.body.data()) : PassedPages();
        const OnePassReading::Outcome outcome = reading.read(rows.body, rows.firstLine, raw, pages);
        // No rows but holidays: the reference reading says what is wrong with the file.
        if (outcome == OnePassReading::Outcome::HandOver || raw.dates.empty()) break;
        if (outcome == OnePassReading::Outcome::ReadAgain) {
            style = reading.style();
            continue;
        }
        return tableOfRows(std::move(raw), source, options);
    }
    return std::nullopt;
}

}  // namespace ZPK_ONE_PASS_VARIANT
}  // namespace zpk::host
