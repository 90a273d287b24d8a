#include "prices/reference_reading.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"
#include "prices/column_checks.hpp"
#include "prices/column_layout.hpp"
#include "prices/date_reading.hpp"
#include "prices/number_dialect.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zpk::host {

namespace {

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
        std::vector<float> &values = raw.values[c - kFirstPrice];
        float value = kBlankValue;
        if (isMissingMark(cell)) {
            raw.writtenMissing.push_back(WrittenMissing{values.size(), static_cast<std::size_t>(c - kFirstPrice), std::string(cell)});
        } else if (!cell.empty() && !isNull(cell)) {
            const ParsedFloat number = readNumber(cell, style.numbers);
            if (!number.value) {
                throw InputError(place.text() + ": " + kColumnNames[c] + " " + excerpt(cell) + " " + number.problem +
                                 (style.numbers.decimal == ',' ? " (the file writes decimal commas)" : ""));
            }
            value = *number.value;
        }
        values.push_back(value);
    }
}

}  // namespace

PriceTable pricesReference(std::string text, const std::string &source, const PriceFileOptions &options,
                           char lineEnd) {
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
    return std::move(*tableOfRows(std::move(raw), source, options));
}

}  // namespace zpk::host
