#include "prices/price_file.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "prices/date_reading.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace zpk::host {

namespace {

// The columns the host reads, in the order of PriceTable's series, then the time of intraday bars.
enum Column { DateColumn, Open, High, Low, Close, Volume, OpenInterest, TimeColumn, ColumnCount };

constexpr std::array<const char *, ColumnCount> kColumnNames = {
    "Date", "Open", "High", "Low", "Close", "Volume", "OpenInterest", "Time"};

constexpr Column kLastRequired = Close;

// The header names each column goes by, reduced as columnKey() reduces them.
struct ColumnSpelling {
    const char *key;
    Column column;
};
constexpr ColumnSpelling kColumnSpellings[] = {
    {"date", DateColumn},   {"datetime", DateColumn}, {"timestamp", DateColumn}, {"time", TimeColumn},
    {"open", Open},         {"high", High},           {"low", Low},              {"close", Close},
    {"volume", Volume},     {"vol", Volume},          {"openinterest", OpenInterest},
    {"openint", OpenInterest}, {"oi", OpenInterest}};

constexpr float kBlankValue = std::numeric_limits<float>::quiet_NaN();

// How a file writes its rows: the separator, and where each known column sits.
struct ColumnLayout {
    char separator = ',';
    std::array<std::optional<std::size_t>, ColumnCount> position;
    std::size_t fieldCount = 0;

    // The column whose cells are the fields at `index`, if the host reads them.
    std::optional<Column> columnAt(std::size_t index) const {
        for (int c = 0; c < ColumnCount; ++c) {
            if (position[c] == index) return static_cast<Column>(c);
        }
        return std::nullopt;
    }
};

// How a file writes its numbers: the decimal mark, and the mark that may group thousands.
struct NumberStyle {
    char decimal = '.';
    char grouping = ',';
};

// Where a fault lies, for messages: the file and the line. Spelled out only when a message needs
// it, not for every row read.
struct Place {
    const std::string &source;
    std::size_t line;

    std::string text() const { return source + " line " + std::to_string(line); }
};

// One line of the file with its number (from 1). Its bytes are the reader's own copy of the file:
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

// One data row as read: its line number, its date and the cells of the price columns (blank cells
// hold nothing).
struct Row {
    std::size_t line = 0;
    Date date;
    std::array<std::optional<float>, ColumnCount> cells;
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

// `line` cut at every `separator` outside double quotes, each field handed to take(index, field)
// in order; returns how many fields there are. A quoted field loses its quotes, and a doubled quote
// inside it stands for one. The line is unquoted in place, over its own bytes (a field only ever
// shrinks by it), so that every field is a view into the line and nothing is copied; the line's
// bytes past the last field are left over.
template <typename Take>
std::size_t splitRow(const Line &line, char separator, Take &&take) {
    std::size_t count = 0;
    char *field = line.begin;  // where the field being cut starts
    char *out = line.begin;    // where its next character goes
    bool quoted = false;
    for (char *at = line.begin; at < line.end; ++at) {
        const char c = *at;
        if (quoted) {
            if (c == '"' && at + 1 < line.end && at[1] == '"') {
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

ColumnLayout layoutFromHeader(const Line &line, const std::string &source) {
    const std::string where = Place{source, line.number}.text();
    ColumnLayout layout;
    layout.separator = separatorOf(line.text());
    std::vector<std::string_view> fields;
    splitRow(line, layout.separator, [&](std::size_t, std::string_view field) { fields.push_back(field); });
    layout.fieldCount = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::optional<Column> column = knownColumn(trimmed(fields[i]));
        if (!column) continue;
        if (layout.position[*column]) {
            throw InputError(where + ": the header names column " + kColumnNames[*column] + " twice (" +
                             excerpt(trimmed(fields[*layout.position[*column]])) + " and " +
                             excerpt(trimmed(fields[i])) + ")");
        }
        layout.position[*column] = i;
    }
    for (int c = DateColumn; c <= kLastRequired; ++c) {
        if (!layout.position[c]) {
            throw InputError(where + ": the header has no " + kColumnNames[c] + " column");
        }
    }
    return layout;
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

// A price cell (trimmed): blank, or a number.
std::optional<float> priceCell(std::string_view text, Column column, NumberStyle style, const Place &place) {
    if (text.empty()) return std::nullopt;
    ParsedFloat number;
    if (isPlainNumber(text, style)) {
        number = parseFloat(text);
    } else {
        std::optional<std::string> plain = plainNumber(text, style);
        number = plain ? parseFloat(*plain) : ParsedFloat{std::nullopt, "is not a number"};
    }
    if (!number.value) {
        throw InputError(place.text() + ": " + kColumnNames[column] + " " + excerpt(text) + " " + number.problem +
                         (style.decimal == ',' ? " (the file writes decimal commas)" : ""));
    }
    return *number.value;
}

// The date of a row: its Date cell, and its Time cell when the file has one.
Date dateOfRow(const ColumnLayout &layout, const RowText &text, const DateReading &dates, const Place &place) {
    const std::string_view dateText = text.cells[DateColumn];
    if (dateText.empty()) throw InputError(place.text() + ": the Date is empty");
    std::optional<Date> date = dates.read(dateText);
    if (!date) {
        throw InputError(place.text() + ": Date " + excerpt(dateText) + " is not a date (" + dates.forms() + ")");
    }
    if (!layout.position[TimeColumn]) return *date;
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

// A data line cut into its fields, as many as the header has; the cells of the columns the host
// reads are kept.
RowText textOfRow(const ColumnLayout &layout, const std::vector<std::optional<Column>> &columns, const Line &line,
                  const std::string &source) {
    RowText row;
    row.line = line.number;
    const std::size_t count = splitRow(line, layout.separator, [&](std::size_t index, std::string_view field) {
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

Row readRow(const ColumnLayout &layout, const RowText &text, const DateReading &dates, NumberStyle style,
            const std::string &source) {
    const Place place{source, text.line};
    Row row;
    row.line = text.line;
    row.date = dateOfRow(layout, text, dates, place);
    for (int c = Open; c <= OpenInterest; ++c) {
        if (layout.position[c]) row.cells[c] = priceCell(text.cells[c], static_cast<Column>(c), style, place);
    }
    return row;
}

// Rows oldest first: the file's order when its dates rise, turned round when they fall.
void putInDateOrder(std::vector<Row> &rows, const std::string &source) {
    if (rows.size() < 2) return;
    const bool falling = rows[1].date < rows[0].date;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Date &before = rows[i - 1].date;
        const Date &date = rows[i].date;
        const bool inOrder = falling ? date < before : before < date;
        if (!inOrder) {
            throw InputError(Place{source, rows[i].line}.text() + ": " +
                             (date.hasTime() ? "the time " : "Date ") + isoDate(date) + (date == before ? " repeats the date before it"
                                                             : std::string(" breaks the order of the ") +
                                                                   (falling ? "falling" : "rising") +
                                                                   " dates before it"));
        }
    }
    if (falling) std::reverse(rows.begin(), rows.end());
}

// The column `column` of `rows` as a series. Its blank cells must all lie before its first value
// or after its last; the range is the bars between.
PriceSeries seriesOfColumn(const std::vector<Row> &rows, Column column, bool present,
                           const std::string &source) {
    PriceSeries series;
    series.present = present;
    series.values.assign(rows.size() + kFirstBar, kBlankValue);
    if (!present) return series;
    std::optional<std::size_t> first, last;
    for (std::size_t bar = 0; bar < rows.size(); ++bar) {
        if (!rows[bar].cells[column]) continue;
        series.values[bar + kFirstBar] = *rows[bar].cells[column];
        if (!first) first = bar;
        last = bar;
    }
    if (!first) return series;
    for (std::size_t bar = *first; bar <= *last; ++bar) {
        if (!rows[bar].cells[column]) {
            throw InputError(Place{source, rows[bar].line}.text() + ": the " +
                             kColumnNames[column] + " cell is blank between " +
                             kColumnNames[column] +
                             " values (a column may have blank cells only at its start or end)");
        }
    }
    series.firstValid = static_cast<int32>(*first + kFirstBar);
    series.lastValid = static_cast<int32>(*last + kFirstBar);
    return series;
}

// The lines of `text` with their numbers, without the byte order mark of a UTF-8 file and
// without blank lines.
std::vector<Line> linesOf(std::string &text) {
    static const std::string_view bom = "\xEF\xBB\xBF";
    const std::size_t begin = std::string_view(text).substr(0, bom.size()) == bom ? bom.size() : 0;
    std::vector<Line> lines;
    std::size_t number = 1;
    for (std::size_t start = begin; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const Line line{number, text.data() + start, text.data() + end};
        if (!trimmed(line.text()).empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Everything a source still holds, read in large pieces: `readSome(into, room)` gives the count
// read, 0 at the end.
template <class ReadSome>
std::string textInPieces(ReadSome readSome) {
    std::string text;
    constexpr std::size_t kLeastPiece = 1 << 16;
    std::size_t size = 0;
    while (true) {
        if (size == text.size()) text.resize(std::max(kLeastPiece, 2 * size));
        const std::size_t got = readSome(&text[size], text.size() - size);
        if (got == 0) break;
        size += got;
    }
    text.resize(size);
    return text;
}

// Everything `in` still holds.
std::string wholeText(std::istream &in) {
    std::streambuf *buffer = in.rdbuf();
    if (!buffer) return std::string();
    return textInPieces([&](char *into, std::size_t room) {
        const std::streamsize got = buffer->sgetn(into, static_cast<std::streamsize>(room));
        return got > 0 ? static_cast<std::size_t>(got) : std::size_t{0};
    });
}

// The whole of an open file. A read that fails partway is an error, never an early end of file.
std::string wholeText(std::FILE *file, const std::string &path) {
    std::string text = textInPieces([&](char *into, std::size_t room) { return std::fread(into, 1, room, file); });
    if (std::ferror(file)) throw InputError("cannot read price file '" + path + "': " + systemReason());
    return text;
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
    DateOrderEvidence evidence;
    bool decimalCommas = false;
    for (const RowText &row : rows) {
        if (toldByColumn) evidence.see(row.cells[DateColumn], row.line);
        for (int c = Open; c <= OpenInterest && layout.separator != ',' && !decimalCommas; ++c) {
            if (row.cells[c].find(',') != std::string_view::npos) decimalCommas = true;
        }
    }
    FileStyle style{toldByColumn ? evidence.decide(source) : DateReading::ofPattern(options.dateFormat),
                    decimalCommas ? NumberStyle{',', '.'} : NumberStyle{}};
    return style;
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

PriceTable pricesOfText(std::string text, const std::string &source, const PriceFileOptions &options) {
    const std::vector<Line> lines = linesOf(text);
    if (lines.empty()) throw InputError(source + ": the file is empty");
    const ColumnLayout layout = layoutFromHeader(lines.front(), source);
    if (lines.size() == 1) throw InputError(source + ": no price rows after the header");
    std::vector<Row> rows;
    {
        const std::vector<RowText> texts = textsOfRows(layout, lines.data() + 1, lines.data() + lines.size(), source);
        const FileStyle style = styleOfRows(layout, texts, source, options);
        rows.reserve(texts.size());
        for (const RowText &row : texts) rows.push_back(readRow(layout, row, style.dates, style.numbers, source));
    }
    putInDateOrder(rows, source);
    if (rows.size() + kFirstBar > static_cast<std::size_t>(std::numeric_limits<int32>::max())) {
        throw InputError(source + ": more bars than a series can number");
    }

    PriceTable table;
    table.dates.reserve(rows.size());
    for (const Row &row : rows) table.dates.push_back(row.date);
    auto column = [&](Column c) { return seriesOfColumn(rows, c, layout.position[c].has_value(), source); };
    table.open = column(Open);
    table.high = column(High);
    table.low = column(Low);
    table.close = column(Close);
    table.volume = column(Volume);
    table.openInterest = column(OpenInterest);
    return table;
}

}  // namespace

PriceTable parsePrices(std::istream &in, const std::string &source, const PriceFileOptions &options) {
    std::string text = wholeText(in);
    if (in.bad()) throw InputError("cannot read price file '" + source + "': " + systemReason());
    return pricesOfText(std::move(text), source, options);
}

PriceTable readPriceFile(const std::string &path, const PriceFileOptions &options) {
    const FileHandle file = openPriceFile(path);
    return pricesOfText(wholeText(file.get(), path), path, options);
}

}  // namespace zpk::host
