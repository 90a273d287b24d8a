// zpk._zpk: the host library as Python sees it. Every module load, plug-in call and file read runs
// with the GIL released; nothing here outlives a call but the loaded modules and price tables the
// caller holds, which never change once made.
#include "python_host.hpp"

#include "base/encoding.hpp"
#include "runner/evaluation.hpp"
#include "runner/expression.hpp"
#include "runner/formula.hpp"
#include "runner/function_reference.hpp"
#include "base/input_error.hpp"
#include "scan/scan.hpp"
#include "scan/security_files.hpp"
#include "scan/worker_pool.hpp"
#include "base/text.hpp"

#include <pybind11/stl.h>

namespace zpk::python {

namespace {

Library loadLibrary(const std::string &path) {
    std::string failure;
    std::shared_ptr<const host::LoadedLibrary> loaded;
    {
        py::gil_scoped_release released;
        try {
            loaded = std::make_shared<const host::LoadedLibrary>(host::loadLibrary(path));
        } catch (const host::InputError &e) {
            failure = e.what();
        }
    }
    if (!loaded) raiseOSError(failure);
    return Library{std::move(loaded)};
}

const char *typeName(int32 type) {
    switch (type) {
    case DataArrayArg: return "data";
    case NumericArg: return "number";
    case StringArg: return "text";
    case CustomArg: return "custom";
    default: return "unknown";
    }
}

py::dict functionInfo(const host::FunctionInfo &function) {
    py::list arguments;
    for (const host::ArgumentInfo &arg : function.args) {
        py::dict argument;
        argument["name"] = arg.name;
        argument["type"] = typeName(arg.type);
        if (arg.type == CustomArg) {
            py::list choices;
            for (const host::CustomChoice &choice : arg.choices) choices.append(py::make_tuple(choice.text, choice.id));
            argument["choices"] = choices;
        }
        arguments.append(argument);
    }
    py::dict info;
    info["name"] = function.name;
    info["description"] = function.description;
    info["arguments"] = arguments;
    return info;
}

// The prose of each function from the reference file beside the module: name -> {"summary",
// "sections": [(heading, text)]}, for the docstrings. None when the module has no file; a file
// that is not of the reference's form is a warning, not a failed load: the functions still work.
py::object referenceOf(const Library &library) {
    std::optional<host::LibraryReference> reference;
    try {
        reference = host::readLibraryReference(library.loaded->path);
    } catch (const host::InputError &e) {
        if (PyErr_WarnEx(PyExc_UserWarning, (std::string("no docstrings from the reference file: ") + e.what()).c_str(), 1) != 0) {
            throw py::error_already_set();
        }
        return py::none();
    }
    if (!reference) return py::none();
    py::dict entries;
    for (const host::FunctionReference &entry : reference->functions) {
        py::list sections;
        for (const host::ReferenceSection &section : entry.sections) {
            sections.append(py::make_tuple(section.heading, section.text));
        }
        py::dict prose;
        prose["summary"] = entry.summary;
        prose["sections"] = sections;
        for (const std::string &name : entry.names) entries[py::str(name)] = prose;
    }
    return entries;
}

host::LibrarySet librarySetOf(const std::vector<Library> &libraries) {
    host::LibrarySet set;
    for (const Library &library : libraries) set.add(library.loaded);
    return set;
}

// A formula read; ValueError naming where it stops making sense.
host::FormulaExpression formulaOf(const std::string &text) {
    try {
        return host::parseFormula(text);
    } catch (const host::InputError &e) {
        raiseValueError(e.what());
    }
}

host::Evaluation evaluated(const host::FormulaExpression &formula, const host::LibrarySet &set,
                           const host::PriceTable &prices) {
    std::optional<host::BoundExpression> bound;
    host::Evaluation evaluation;
    std::string refused;
    {
        py::gil_scoped_release released;
        try {
            bound = host::bindExpression(formula, set, prices);
            evaluation = host::evaluateExpression(*bound, prices);
        } catch (const host::InputError &e) {
            refused = e.what();
        }
    }
    if (!refused.empty()) raiseValueError(refused);
    return evaluation;
}

// `skip`: the formula on the bars where every price series has its value, laid back on all of
// them (missing='skip'); the prices' other missing values were refused or carried when they were
// made.
}  // namespace

host::Evaluation evaluationOf(const std::vector<Library> &libraries, const PriceData &prices, const std::string &text,
                              bool skip) {
    const host::FormulaExpression formula = formulaOf(text);
    const host::LibrarySet set = librarySetOf(libraries);
    host::Evaluation evaluation;
    std::vector<bool> skipped;
    if (skip && markTableMissing(*prices.table, skipped)) {
        evaluation = evaluated(formula, set, tableWithout(*prices.table, skipped));
        evaluation.result = laidBack(std::move(evaluation.result), skipped, prices.table->entryCount());
    } else {
        evaluation = evaluated(formula, set, *prices.table);
    }
    if (!evaluation.succeeded()) raiseCallFailure(evaluation.failure, host::utf8FromWindows1252(evaluation.result.errorText));
    return evaluation;
}

namespace {

py::tuple evaluateFormula(const std::vector<Library> &libraries, const PriceData &prices, const std::string &text,
                          bool skip) {
    return outputOf(evaluationOf(libraries, prices, text, skip).result);
}

host::PriceFileOptions priceFileOptions(const std::string &dateFormat, const std::string &missing,
                                        const std::string &decimalComma, const std::string &columns) {
    return host::PriceFileOptions{dateFormat, missing, decimalComma, columns};
}

// What a scan of a list of securities is asked, read and bound before anything is scanned.
struct ScanRequest {
    host::LibrarySet libraries;
    host::ScanSettings settings;
};

std::unique_ptr<ScanRequest> scanRequest(const std::vector<Library> &libraries, const std::vector<std::string> &formulas,
                                         const std::optional<std::string> &where, const std::optional<std::string> &at,
                                         const std::string &dateFormat) {
    if (formulas.empty()) raiseValueError("scan needs one or more formulas");
    auto request = std::make_unique<ScanRequest>();
    request->libraries = librarySetOf(libraries);
    host::ScanSettings &settings = request->settings;
    settings.libraries = &request->libraries;
    settings.priceFile = host::PriceFileOptions{dateFormat};
    for (const std::string &formula : formulas) settings.columns.push_back(formulaOf(formula));
    if (where) settings.where = formulaOf(*where);
    if (at) {
        settings.at = host::parseDate(host::trimmed(*at));
        if (!settings.at) raiseValueError("at='" + *at + "' is no date (" + std::string(host::kDateForms) + ")");
    }
    try {
        host::checkScanFormulas(settings);
    } catch (const host::InputError &e) {
        raiseValueError(e.what());
    }
    return request;
}

// A row as plain values, for Python and for pickling between processes: (symbol, path, date as
// seconds since 1970-01-01 or None, values with None outside a formula's range, kept, error or
// None).
py::tuple rowTuple(const host::ScanRow &row) {
    py::list values;
    for (const std::optional<float> &value : row.values) {
        if (value) {
            values.append(py::float_(*value));
        } else {
            values.append(py::none());
        }
    }
    py::object seconds = py::none();
    if (row.date) seconds = py::int_(host::dayNumber(*row.date) * 86400 + (row.date->hasTime() ? row.date->secondOfDay : 0));
    py::object error = row.error.empty() ? py::object(py::none()) : py::object(py::str(row.error));
    return py::make_tuple(row.security.symbol, row.security.path, seconds, py::tuple(values), row.kept, error);
}

py::list rowTuples(const std::vector<host::ScanRow> &rows) {
    py::list out;
    for (const host::ScanRow &row : rows) out.append(rowTuple(row));
    return out;
}

py::list scanFiles(const std::vector<Library> &libraries, const std::vector<std::string> &formulas,
                   const std::optional<std::string> &where, const std::optional<std::string> &at,
                   const std::string &dateFormat, const std::vector<std::pair<std::string, std::string>> &files,
                   unsigned jobs) {
    const std::unique_ptr<ScanRequest> request = scanRequest(libraries, formulas, where, at, dateFormat);
    std::vector<host::SecurityFile> securities;
    for (const auto &[symbol, path] : files) securities.push_back(host::SecurityFile{symbol, path});
    std::vector<host::ScanRow> rows;
    {
        py::gil_scoped_release released;
        rows = host::scanSecurities(request->settings, securities, jobs == 0 ? host::processorCount() : jobs);
    }
    return rowTuples(rows);
}

py::list scanTables(const std::vector<Library> &libraries, const std::vector<std::string> &formulas,
                    const std::optional<std::string> &where, const std::optional<std::string> &at,
                    const std::vector<std::pair<std::string, PriceData>> &tables, unsigned jobs) {
    const std::unique_ptr<ScanRequest> request = scanRequest(libraries, formulas, where, at, "");
    std::vector<host::ScanRow> rows(tables.size());
    {
        py::gil_scoped_release released;
        host::runOnWorkers(tables.size(), jobs == 0 ? host::processorCount() : jobs, [&](std::size_t i) {
            const auto &[symbol, data] = tables[i];
            rows[i] = host::scanSecurity(request->settings, host::SecurityFile{symbol, symbol}, *data.table);
        });
    }
    return rowTuples(rows);
}

// The rows a scan shows, in its order: the kept ones by symbol, then the failed ones. Rows come
// and go as tuples of rowTuple; only what the order looks at is read back.
py::list selectedRows(const py::list &rows) {
    std::vector<host::ScanRow> scanned;
    std::vector<py::object> tuples;
    for (const py::handle &row : rows) {
        host::ScanRow scanRow;
        scanRow.security = host::SecurityFile{row[py::int_(0)].cast<std::string>(), std::to_string(tuples.size())};
        scanRow.kept = row[py::int_(4)].cast<bool>();
        if (!row[py::int_(5)].is_none()) scanRow.error = row[py::int_(5)].cast<std::string>();
        scanned.push_back(std::move(scanRow));
        tuples.push_back(py::reinterpret_borrow<py::object>(row));
    }
    py::list out;
    for (const host::ScanRow &row : host::selectRows(std::move(scanned), host::ScanOrder{})) {
        out.append(tuples[std::stoul(row.security.path)]);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> securityFiles(const std::vector<std::string> &sources) {
    try {
        std::vector<std::pair<std::string, std::string>> files;
        for (const host::SecurityFile &file : host::findSecurityFiles(sources)) files.emplace_back(file.symbol, file.path);
        return files;
    } catch (const host::InputError &e) {
        raiseOSError(e.what());
    }
}

}  // namespace

}  // namespace zpk::python

PYBIND11_MODULE(_zpk, m) {
    namespace py = pybind11;
    using namespace zpk::python;
    m.doc() = "The host library of zpk: modules, calls, formulas, price files and scans.";
    m.attr("__version__") = ZPK_VERSION;

    py::class_<Library>(m, "Library")
        .def_property_readonly("path", [](const Library &l) { return l.loaded->path; })
        .def_property_readonly("name", [](const Library &l) { return l.loaded->name; })
        .def_property_readonly("copyright", [](const Library &l) { return l.loaded->info.copyright; })
        .def_property_readonly("interface_version", [](const Library &l) { return l.loaded->info.interfaceVersion; })
        .def_property_readonly("function_names",
                               [](const Library &l) {
                                   std::vector<std::string> names;
                                   for (const auto &f : l.loaded->info.functions) names.push_back(f.name);
                                   return names;
                               })
        .def("function_info", [](const Library &l, std::size_t index) { return functionInfo(l.loaded->info.functions.at(index)); })
        .def("reference", &referenceOf);
    addNativeFunction(m);
    addChart(m);

    py::class_<PriceData>(m, "PriceData")
        .def(py::init(&priceDataOf), py::arg("bars"), py::arg("columns"), py::arg("year") = py::none(),
             py::arg("month") = py::none(), py::arg("day") = py::none(), py::arg("second") = py::none(),
             py::arg("missing") = py::none(), py::arg("index") = py::none())
        .def_property_readonly("notes",
                               [](const PriceData &d) {
                                   std::vector<std::string> notes;
                                   for (const std::string &note : d.table->notes) notes.push_back(pythonWords(note));
                                   return notes;
                               })
        .def_property_readonly("bars", [](const PriceData &d) { return d.table->barCount(); })
        .def_property_readonly("has_times", &hasTimes)
        .def_property_readonly("unused_columns", [](const PriceData &d) { return d.table->unusedColumns; })
        .def("columns", &columnsOf)
        .def("seconds", &secondsOf);

    m.def("load_library", &loadLibrary, py::arg("path"));
    m.def(
        "read_prices",
        [](const std::string &path, const std::string &dateFormat, const std::string &missing,
           const std::string &decimalComma, const std::string &columns) {
            return readPrices(path, priceFileOptions(dateFormat, missing, decimalComma, columns));
        },
        py::arg("path"), py::arg("date_format") = "", py::arg("missing") = "", py::arg("decimal_comma") = "",
        py::arg("columns") = "");
    m.def(
        "parse_prices",
        [](const py::bytes &text, const std::string &source, const std::string &dateFormat, const std::string &missing,
           const std::string &decimalComma, const std::string &columns) {
            return parsePrices(std::string(text), source, priceFileOptions(dateFormat, missing, decimalComma, columns));
        },
        py::arg("text"), py::arg("source"), py::arg("date_format") = "", py::arg("missing") = "",
        py::arg("decimal_comma") = "", py::arg("columns") = "");
    m.def("evaluate", &evaluateFormula, py::arg("libraries"), py::arg("prices"), py::arg("formula"),
          py::arg("skip") = false);
    m.def("security_files", &securityFiles, py::arg("sources"));
    m.def("scan_files", &scanFiles, py::arg("libraries"), py::arg("formulas"), py::arg("where"), py::arg("at"),
          py::arg("date_format"), py::arg("files"), py::arg("jobs"));
    m.def("scan_tables", &scanTables, py::arg("libraries"), py::arg("formulas"), py::arg("where"), py::arg("at"),
          py::arg("tables"), py::arg("jobs"));
    m.def("select_rows", &selectedRows, py::arg("rows"));
}
