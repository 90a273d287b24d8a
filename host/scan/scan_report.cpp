#include "scan/scan_report.hpp"

#include "output/report.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace zpk::host {

namespace {

// The float as the double its shortest text reads as, so that JSON prints that text (0.1, not
// 0.10000000149011612); null where there is no finite value.
nlohmann::ordered_json jsonValue(const std::optional<float> &value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return std::strtod(formatValue(*value).c_str(), nullptr);
}

}  // namespace

void writeScanCsv(std::ostream &out, const ScanSettings &settings, const std::vector<ScanRow> &rows) {
    out << "Symbol,Date";
    for (const FormulaExpression &column : settings.columns) out << ',' << csvField(column.text);
    out << ",Error\n";
    for (const ScanRow &row : rows) {
        out << csvField(row.security.symbol) << ',' << (row.date ? isoDate(*row.date) : "");
        for (const std::optional<float> &value : row.values) out << ',' << (value ? formatValue(*value) : "");
        out << ',' << csvField(row.error) << '\n';
    }
}

void writeScanJson(std::ostream &out, const ScanSettings &settings, const std::vector<ScanRow> &rows) {
    nlohmann::ordered_json document;
    document["formulas"] = nlohmann::ordered_json::array();
    for (const FormulaExpression &column : settings.columns) document["formulas"].push_back(column.text);
    document["where"] = settings.where ? nlohmann::ordered_json(settings.where->text) : nlohmann::ordered_json(nullptr);
    document["at"] = settings.at ? nlohmann::ordered_json(isoDate(*settings.at)) : nlohmann::ordered_json(nullptr);
    std::size_t failed = 0;
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const ScanRow &row : rows) {
        nlohmann::ordered_json line;
        line["symbol"] = row.security.symbol;
        line["file"] = row.security.path;
        line["date"] = row.date ? nlohmann::ordered_json(isoDate(*row.date)) : nlohmann::ordered_json(nullptr);
        line["values"] = nlohmann::ordered_json::array();
        for (const std::optional<float> &value : row.values) line["values"].push_back(jsonValue(value));
        line["error"] = row.failed() ? nlohmann::ordered_json(row.error) : nlohmann::ordered_json(nullptr);
        failed += row.failed() ? 1 : 0;
        lines.push_back(std::move(line));
    }
    document["failed"] = failed;
    document["rows"] = std::move(lines);
    // Texts from files and plug-ins need not be UTF-8: such bytes are replaced, not refused.
    out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace zpk::host
