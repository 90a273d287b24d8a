#include "price_file.hpp"

#include "date_reading.hpp"
#include "input_error.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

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
};

// How a file writes its numbers: the decimal mark, and the mark that may group thousands.
struct NumberStyle {
    char decimal = '.';
    char grouping = ',';
};

// One data row as read: its line number, its date and the cells of the price columns (blank cells
// hold nothing).
struct Row {
    std::size_t line = 0;
    Date date;
    std::array<std::optional<float>, ColumnCount> cells;
};

// One line of the file with its number (from 1).
struct Line {
    std::size_t number;
    std::string_view text;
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

// `line` cut at every `separator` outside double quotes; a quoted field loses its quotes, and a
// doubled quote inside it stands for one.
std::vector<std::string> splitRow(std::string_view line, char separator) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

char separatorOf(std::string_view header) {
    if (header.find('\t') != std::string_view::npos) return '\t';
    const bool commas = header.find(',') != std::string_view::npos;
    const bool semicolons = header.find(';') != std::string_view::npos;
    return semicolons && !commas ? ';' : ',';
}

ColumnLayout layoutFromHeader(std::string_view line, const std::string &where) {
    ColumnLayout layout;
    layout.separator = separatorOf(line);
    std::vector<std::string> fields = splitRow(line, layout.separator);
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
        const std::vector<std::string_view> groups = splitFields(whole, style.grouping);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const bool sized = g == 0 ? !groups[g].empty() && groups[g].size() <= 3 : groups[g].size() == 3;
            if (!sized || groups[g].find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
            plain += groups[g];
        }
    }
    if (decimal != std::string_view::npos) plain += "." + std::string(fraction);
    return plain;
}

// A price cell: blank, or a number.
std::optional<float> priceCell(std::string_view field, Column column, NumberStyle style,
                               const std::string &where) {
    const std::string_view text = trimmed(field);
    if (text.empty()) return std::nullopt;
    std::optional<std::string> plain = plainNumber(text, style);
    ParsedFloat number = plain ? parseFloat(*plain) : ParsedFloat{std::nullopt, "is not a number"};
    if (!number.value) {
        throw InputError(where + ": " + kColumnNames[column] + " " + excerpt(text) + " " + number.problem +
                         (style.decimal == ',' ? " (the file writes decimal commas)" : ""));
    }
    return *number.value;
}

// The date of a row: its Date cell, and its Time cell when the file has one.
Date dateOfRow(const ColumnLayout &layout, const std::vector<std::string> &fields, const DateReading &dates,
               const std::string &where) {
    const std::string_view dateText = trimmed(fields[*layout.position[DateColumn]]);
    if (dateText.empty()) throw InputError(where + ": the Date is empty");
    std::optional<Date> date = dates.read(dateText);
    if (!date) {
        throw InputError(where + ": Date " + excerpt(dateText) + " is not a date (" + dates.forms() + ")");
    }
    if (!layout.position[TimeColumn]) return *date;
    const std::string_view timeText = trimmed(fields[*layout.position[TimeColumn]]);
    if (date->hasTime()) {
        throw InputError(where + ": Date " + excerpt(dateText) + " has a time, and the file has a Time column");
    }
    std::optional<int> time = parseTimeOfDay(timeText);
    if (!time) {
        throw InputError(where + ": Time " + excerpt(timeText) +
                         " is not a time of day (hh:mm, hh:mm:ss, hhmm or hhmmss)");
    }
    date->secondOfDay = *time;
    return *date;
}

// The fields of a data line, as many as the header has.
std::vector<std::string> fieldsOfRow(const ColumnLayout &layout, std::string_view line, const std::string &where) {
    std::vector<std::string> fields = splitRow(line, layout.separator);
    if (fields.size() != layout.fieldCount) {
        throw InputError(where + ": " + std::to_string(fields.size()) + " fields where the header has " +
                         std::to_string(layout.fieldCount));
    }
    return fields;
}

Row readRow(const ColumnLayout &layout, const std::vector<std::string> &fields, std::size_t number,
            const DateReading &dates, NumberStyle style, const std::string &where) {
    Row row;
    row.line = number;
    row.date = dateOfRow(layout, fields, dates, where);
    for (int c = Open; c <= OpenInterest; ++c) {
        if (layout.position[c]) {
            row.cells[c] = priceCell(fields[*layout.position[c]], static_cast<Column>(c), style, where);
        }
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
            throw InputError(source + " line " + std::to_string(rows[i].line) + ": " +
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
            throw InputError(source + " line " + std::to_string(rows[bar].line) + ": the " +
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
std::vector<Line> linesOf(std::string_view text) {
    static const std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
    std::vector<Line> lines;
    std::size_t number = 1;
    for (std::size_t start = 0; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!trimmed(line).empty()) lines.push_back(Line{number, line});
        start = end + 1;
    }
    return lines;
}

// How the file writes its dates and numbers, told from all of its rows.
struct FileStyle {
    DateReading dates;
    NumberStyle numbers;
};

FileStyle styleOfRows(const ColumnLayout &layout, const std::vector<Line> &rows, const std::string &source,
                      const PriceFileOptions &options) {
    DateOrderEvidence evidence;
    bool decimalCommas = false;
    for (const Line &line : rows) {
        const std::vector<std::string> fields =
            fieldsOfRow(layout, line.text, source + " line " + std::to_string(line.number));
        evidence.see(trimmed(fields[*layout.position[DateColumn]]), line.number);
        for (int c = Open; c <= OpenInterest && layout.separator != ','; ++c) {
            if (layout.position[c] && fields[*layout.position[c]].find(',') != std::string::npos) decimalCommas = true;
        }
    }
    FileStyle style{options.dateFormat.empty() ? evidence.decide(source) : DateReading::ofPattern(options.dateFormat),
                    decimalCommas ? NumberStyle{',', '.'} : NumberStyle{}};
    return style;
}

}  // namespace

PriceTable parsePrices(std::istream &in, const std::string &source, const PriceFileOptions &options) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw InputError("cannot read price file '" + source + "': " + systemReason());
    std::vector<Line> lines = linesOf(text);
    if (lines.empty()) throw InputError(source + ": the file is empty");
    const ColumnLayout layout = layoutFromHeader(lines.front().text, source + " line " + std::to_string(lines.front().number));
    lines.erase(lines.begin());
    if (lines.empty()) throw InputError(source + ": no price rows after the header");
    const FileStyle style = styleOfRows(layout, lines, source, options);

    std::vector<Row> rows;
    rows.reserve(lines.size());
    for (const Line &line : lines) {
        const std::string where = source + " line " + std::to_string(line.number);
        rows.push_back(readRow(layout, fieldsOfRow(layout, line.text, where), line.number, style.dates,
                               style.numbers, where));
    }
    putInDateOrder(rows, source);
    if (rows.size() + kFirstBar > static_cast<std::size_t>(std::numeric_limits<int32>::max())) {
        throw InputError(source + ": more bars than a series can number");
    }

    PriceTable table;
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

PriceTable readPriceFile(const std::string &path, const PriceFileOptions &options) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        throw InputError("cannot read price file '" + path + "': it is a directory");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError("cannot open price file '" + path + "': " + systemReason());
    return parsePrices(in, path, options);
}

}  // namespace zpk::host
