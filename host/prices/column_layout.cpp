#include "prices/column_layout.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"

#include <algorithm>

namespace zpk::host {

namespace {

// The columns a file must have; the others may be missing.
constexpr Column kRequired[] = {DateColumn, Close};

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

char separatorOf(std::string_view header) {
    if (header.find('\t') != std::string_view::npos) return '\t';
    const bool commas = header.find(',') != std::string_view::npos;
    const bool semicolons = header.find(';') != std::string_view::npos;
    return semicolons && !commas ? ';' : ',';
}

}  // namespace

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

void checkColumnsOption(const std::string &text) { namesOfColumnsOption(text); }

}  // namespace zpk::host
