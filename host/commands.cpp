#include "commands.hpp"

#include "base/input_error.hpp"
#include "base/nearest_names.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/whole_file.hpp"
#include "checker/check.hpp"
#include "checker/check_report.hpp"
#include "checker/system_call_filter.hpp"
#include "module_search.hpp"
#include "output/bar_span.hpp"
#include "output/chart.hpp"
#include "output/chart_file.hpp"
#include "output/chart_library.hpp"
#include "output/html_chart.hpp"
#include "output/library_reference.hpp"
#include "output/report.hpp"
#include "prices/price_file.hpp"
#include "runner/arguments.hpp"
#include "runner/binding.hpp"
#include "runner/evaluation.hpp"
#include "runner/expression.hpp"
#include "runner/formula.hpp"
#include "runner/function_reference.hpp"
#include "runner/library_set.hpp"
#include "scan/progress_bar.hpp"
#include "scan/scan.hpp"
#include "scan/scan_page.hpp"
#include "scan/scan_report.hpp"
#include "scan/worker_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

namespace zpk::host {

namespace {

// The function called `name` of one module: the one spelt exactly so, else the first that matches
// without regard to letter case, as a user types names.
const FunctionInfo &findFunction(const LoadedLibrary &library, const std::string &name) {
    const std::vector<FunctionInfo> &functions = library.info.functions;
    for (const FunctionInfo &function : functions) {
        if (function.name == name) return function;
    }
    for (const FunctionInfo &function : functions) {
        if (equalsIgnoringCase(function.name, name)) return function;
    }
    std::vector<std::string> names;
    for (const FunctionInfo &function : functions) names.push_back(function.name);
    throw InputError("module '" + library.path + "' has no function '" + name + "' (its functions: " +
                     joinNames(names) + ")" + didYouMean(name, names));
}

// Whether `formula` may call a function: it has a call, or a word that is no price series (a
// call without parentheses).
bool mayCallAFunction(const FormulaExpression &formula) {
    switch (formula.kind) {
    case FormulaExpression::Kind::Value: {
        const FormulaValue &value = formula.value;
        if (value.kind == FormulaValue::Kind::Call) return true;
        if (value.kind != FormulaValue::Kind::Word) return false;
        const std::vector<std::string> &series = priceSeriesNames();
        return std::find(series.begin(), series.end(), lowerCase(value.text)) == series.end();
    }
    case FormulaExpression::Kind::Unary: return mayCallAFunction(*formula.left);
    case FormulaExpression::Kind::Binary: return mayCallAFunction(*formula.left) || mayCallAFunction(*formula.right);
    }
    return true;
}

// The modules of a run or a scan: each given with --module, else our libraries by name when a
// formula may call one (formulas of prices alone, as a reader's benchmark runs, do not pay for
// loading them). One of ours that cannot be loaded is an error only for a formula that calls a
// function no loaded module has: the set keeps the reason for that message.
void addModules(LibrarySet &libraries, const std::vector<std::string> &modulePaths,
                const std::vector<const FormulaExpression *> &formulas) {
    for (const std::string &word : modulePaths) libraries.add(findModule(word, "--module "));
    if (!modulePaths.empty()) return;
    if (std::none_of(formulas.begin(), formulas.end(),
                     [](const FormulaExpression *formula) { return mayCallAFunction(*formula); })) {
        return;
    }
    for (const std::string &name : ourLibraries()) {
        try {
            libraries.add(findModule(name));
        } catch (const InputError &e) {
            libraries.noteUnloaded(name, e.what());
        }
    }
}

// What a run works on: its modules, its prices and its bound formulas.
struct RunPlan {
    LibrarySet libraries;
    PriceTable prices;
    std::vector<BoundExpression> formulas;
};

// MODULE FUNCTION NAME=VALUE...: one call of `function` of `library`, headed by the function's
// name.
void planAssignmentCall(const RunRequest &request, std::shared_ptr<const LoadedLibrary> module,
                        const FunctionInfo &function, RunPlan &plan) {
    const LoadedLibrary &library = plan.libraries.add(std::move(module));
    plan.prices = readPriceFile(request.pricesPath, request.priceFile);
    const std::vector<std::string> assignments(request.words.begin() + 2, request.words.end());
    plan.formulas.push_back(callExpression(
        bindAssignments(FoundFunction{&library, &function}, assignments, plan.libraries, plan.prices)));
}

// FORMULA...: functions looked up across the modules given, or across ours. Where the first
// formula does not fit, `firstWordMeant` may give what the first word was meant as instead (a
// module's problem), when it gives anything.
void planFormulaCalls(const RunRequest &request, RunPlan &plan,
                      const std::function<std::string()> &firstWordMeant = {}) {
    if (request.words.empty()) {
        throw InputError("run needs one or more formulas (or MODULE FUNCTION [NAME=VALUE ...] without --module)");
    }
    auto firstFormula = [&](const auto &step) {
        try {
            step();
        } catch (const InputError &) {
            const std::string meant = firstWordMeant ? firstWordMeant() : std::string();
            if (!meant.empty()) throw InputError(meant);
            throw;
        }
    };
    std::vector<FormulaExpression> formulas;
    firstFormula([&] { formulas.push_back(parseFormula(request.words[0])); });
    for (std::size_t w = 1; w < request.words.size(); ++w) formulas.push_back(parseFormula(request.words[w]));
    std::vector<const FormulaExpression *> written;
    for (const FormulaExpression &formula : formulas) written.push_back(&formula);
    addModules(plan.libraries, request.modulePaths, written);
    plan.prices = readPriceFile(request.pricesPath, request.priceFile);
    firstFormula([&] { plan.formulas.push_back(bindExpression(formulas[0], plan.libraries, plan.prices)); });
    for (std::size_t f = 1; f < formulas.size(); ++f) {
        plan.formulas.push_back(bindExpression(formulas[f], plan.libraries, plan.prices));
    }
}

// What is wrong with run's one word when it names a module that loads: its function was left out.
// Empty when it names none.
std::string moduleAlone(const std::string &word) {
    try {
        loadLibrary(findModule(word));
    } catch (const InputError &) {
        return "";
    }
    return "run " + word + " needs one of its functions after it (zpkhost run MODULE FUNCTION --prices FILE.csv "
           "[NAME=VALUE ...]; zpkhost info " + word + " lists them)";
}

// Run's words without --module: MODULE FUNCTION NAME=VALUE... when the first names a module that
// loads and the second one of its functions, else formulas. Where the first formula does not fit
// and its word was meant as a module (a path, a name found that did not load, a module without
// that function, a module alone), what is wrong with the module is the message.
void planWithoutModules(const RunRequest &request, RunPlan &plan) {
    if (request.words.size() < 2) {
        return planFormulaCalls(request, plan, [&] { return moduleAlone(request.words[0]); });
    }
    const std::string &word = request.words[0];
    std::string moduleProblem;
    std::string path;
    try {
        path = findModule(word);
    } catch (const InputError &e) {
        if (isModulePath(word)) moduleProblem = e.what();
    }
    std::shared_ptr<const LoadedLibrary> module;
    const FunctionInfo *function = nullptr;
    if (!path.empty()) {
        try {
            module = std::make_shared<const LoadedLibrary>(loadLibrary(path));
            function = &findFunction(*module, request.words[1]);
        } catch (const InputError &e) {
            moduleProblem = e.what();
        }
    }
    if (function != nullptr) return planAssignmentCall(request, std::move(module), *function, plan);
    planFormulaCalls(request, plan, [&] { return moduleProblem; });
}

// How the chart is drawn: --size and --log, which draw a chart only.
ChartStyle chartStyle(const RunRequest &request) {
    ChartStyle style;
    if (!request.chartSize.empty()) {
        if (request.chartPath.empty()) throw InputError("--size sizes the chart: it needs --chart FILE");
        if (chartFormatOf(request.chartPath) == ChartFormat::Html) {
            throw InputError("--size sizes SVG, PNG and PDF charts: an HTML chart fills the browser's window");
        }
        style.size = parseChartSize(request.chartSize);
    }
    if (request.logarithmicPrices) {
        if (request.chartPath.empty()) throw InputError("--log draws the chart's price axis: it needs --chart FILE");
        style.logarithmicPrices = true;
    }
    return style;
}

// The chart pane the user asked for each call: --pane N=price or N=own, N counting the formulas
// from 1; automatic for the others.
std::vector<PanePlacement> panePlacements(const std::vector<std::string> &choices, std::size_t calls) {
    std::vector<PanePlacement> placements(calls, PanePlacement::Automatic);
    for (const std::string &choice : choices) {
        const std::size_t equals = choice.find('=');
        const std::string number = choice.substr(0, equals);
        const std::string pane = equals == std::string::npos ? "" : lowerCase(choice.substr(equals + 1));
        std::size_t index = 0;
        const bool counted = !number.empty() && number.size() < 9 &&
                             number.find_first_not_of("0123456789") == std::string::npos &&
                             (index = std::stoul(number)) >= 1 && index <= calls;
        if (!counted || (pane != "price" && pane != "own")) {
            throw InputError("--pane " + excerpt(choice) + " is not N=price or N=own with N a formula's place, 1 to " +
                             std::to_string(calls));
        }
        placements[index - 1] = pane == "price" ? PanePlacement::Prices : PanePlacement::OwnPane;
    }
    return placements;
}

void writeChart(const RunRequest &request, const RunPlan &plan, BarSpan span,
                const std::vector<Evaluation> &evaluations) {
    const std::vector<PanePlacement> placements = panePlacements(request.panes, plan.formulas.size());
    std::vector<ChartSeries> series;
    for (std::size_t c = 0; c < plan.formulas.size(); ++c) {
        series.push_back(ChartSeries{plan.formulas[c].text, &evaluations[c].result, placements[c]});
    }
    const std::string title = chartTitle(fileNameOf(request.pricesPath), plan.prices, span);
    const ChartFormat format = chartFormatOf(request.chartPath);
    if (format == ChartFormat::Html) {
        writeWholeFile(request.chartPath, renderHtmlChart(plan.prices, span, series, title,
                                                          readChartLibrary(programFolder()),
                                                          chartStyle(request).logarithmicPrices));
        return;
    }
    const std::string svg = renderChart(plan.prices, span, series, title, chartStyle(request));
    writeWholeFile(request.chartPath, chartFileBytes(svg, format));
}

ScanSettings scanSettings(const ScanRequest &request, const LibrarySet &libraries) {
    if (request.formulas.empty()) throw InputError("scan needs one or more formulas");
    ScanSettings settings;
    settings.libraries = &libraries;
    settings.priceFile = request.priceFile;
    for (const std::string &formula : request.formulas) settings.columns.push_back(parseFormula(formula));
    if (request.where) settings.where = parseFormula(*request.where);
    if (request.at) {
        settings.at = parseDate(trimmed(*request.at));
        if (!settings.at) {
            throw InputError("--at '" + *request.at + "' is no date (" + std::string(kDateForms) + ")");
        }
    }
    return settings;
}

ScanOrder scanOrder(const ScanRequest &request, const ScanSettings &settings) {
    ScanOrder order;
    if (request.sort) order.column = sortColumn(*request.sort, settings.columns);
    order.ascending = request.ascending;
    order.top = request.top;
    return order;
}

}  // namespace

ExitStatus showInfo(const InfoRequest &request, std::ostream &out) {
    // A format this build cannot write is bad input, found before the module is loaded.
    if (request.format == InfoFormat::Html) requireHtmlPages();
    LoadedLibrary library = loadLibrary(findModule(request.modulePath));
    const FunctionInfo *function = request.function.empty() ? nullptr : &findFunction(library, request.function);
    if (request.format == InfoFormat::Text && function == nullptr) {
        out << "Module: " << library.path << '\n';
        writeLibraryInfo(out, library.info);
        return ExitSuccess;
    }
    const std::optional<LibraryReference> reference = readLibraryReference(library.path);
    const ModuleDescription module{library.path, stemOf(library.path), &library.info,
                                   reference ? &*reference : nullptr};
    if (request.format == InfoFormat::Json) {
        writeLibraryJson(out, module, function);
    } else if (request.format == InfoFormat::Markdown) {
        writeLibraryMarkdown(out, module, function);
    } else if (request.format == InfoFormat::Html) {
        writeLibraryHtml(out, module, function);
    } else {
        writeFunctionText(out, module, *function);
    }
    return ExitSuccess;
}

ExitStatus runCalls(const RunRequest &request, std::ostream &out, std::ostream &err) {
    // A chart name this build cannot write, or a chart option without a chart, is bad input, found
    // before any module is loaded.
    if (!request.chartPath.empty() && chartFormatOf(request.chartPath) == ChartFormat::Html) {
        readChartLibrary(programFolder());
    }
    chartStyle(request);
    RunPlan plan;
    if (request.modulePaths.empty()) {
        planWithoutModules(request, plan);
    } else {
        planFormulaCalls(request, plan);
    }
    for (const std::string &note : plan.prices.notes) err << note << '\n';
    const BarSpan span =
        request.range.empty() ? allBars(plan.prices) : barsInRange(plan.prices, request.range);

    std::vector<Evaluation> evaluations;
    for (const BoundExpression &formula : plan.formulas) {
        evaluations.push_back(evaluateExpression(formula, plan.prices));
    }
    std::vector<OutputColumn> columns;
    bool allSucceeded = true;
    for (std::size_t c = 0; c < plan.formulas.size(); ++c) {
        columns.push_back(OutputColumn{&plan.formulas[c], &evaluations[c]});
        if (!evaluations[c].succeeded()) {
            err << evaluations[c].failure << '\n';
            allSucceeded = false;
        } else if (reportedBars(evaluations[c].result).firstValid > reportedBars(evaluations[c].result).lastValid) {
            // Not a failure, but an empty column would otherwise pass for output.
            err << plan.formulas[c].text << ": no bar computed (the call succeeded with an empty range)\n";
        }
    }

    // Printed only once everything else is done, so that a chart that cannot be written leaves
    // no output behind.
    std::ostringstream table;
    if (request.format == OutputFormat::Json) {
        writeJson(table, request.pricesPath, plan.prices, span, columns);
    } else if (allSucceeded) {
        writeCsv(table, plan.prices, span, columns);
    }
    if (allSucceeded && !request.chartPath.empty()) writeChart(request, plan, span, evaluations);
    out << table.str();
    return allSucceeded ? ExitSuccess : ExitFailureFound;
}

ExitStatus scanPrices(const ScanRequest &request, std::ostream &out, std::ostream &err) {
    LibrarySet libraries;
    ScanSettings settings = scanSettings(request, libraries);
    const ScanOrder order = scanOrder(request, settings);
    std::vector<const FormulaExpression *> written;
    for (const FormulaExpression &formula : settings.columns) written.push_back(&formula);
    if (settings.where) written.push_back(&*settings.where);
    addModules(libraries, request.modulePaths, written);
    checkScanFormulas(settings);
    // A report this build cannot write is bad input, found before any file is read.
    std::optional<ChartLibrary> reportLibrary;
    if (!request.reportPath.empty()) {
        if (!namesPage(request.reportPath)) {
            throw InputError("--report '" + request.reportPath + "': the report is a page, its name must end in .html");
        }
        reportLibrary = readChartLibrary(programFolder());
    } else if (request.reportBars != 500 || request.reportCharts != 100) {
        throw InputError("--report-bars and --report-charts shape the report: they need --report FILE.html");
    }
    const std::vector<SecurityFile> securities = findSecurityFiles(request.priceSources);

    std::vector<ScanRow> rows;
    {
        ProgressBar progress(stderr, securities.size(), "securities");
        rows = scanSecurities(settings, securities, request.jobs == 0 ? processorCount() : request.jobs,
                              [&progress](std::size_t done) { progress.show(done); });
    }
    // The notes of the files, once each, in the order of the securities (not of the workers).
    for (const ScanRow &row : rows) {
        for (const std::string &note : row.notes) err << note << '\n';
    }
    rows = selectRows(std::move(rows), order);
    std::size_t failed = 0;
    for (const ScanRow &row : rows) failed += row.failed() ? 1 : 0;

    std::ostringstream table;
    if (request.format == OutputFormat::Json) {
        writeScanJson(table, settings, rows);
    } else {
        writeScanCsv(table, settings, rows);
    }
    if (reportLibrary) {
        writeWholeFile(request.reportPath, renderScanPage(settings, rows,
                                                          ScanPageOptions{request.reportBars, request.reportCharts},
                                                          *reportLibrary));
    }
    out << table.str();
    if (failed == 0) return ExitSuccess;
    err << failed << " of " << securities.size() << " securities could not be scanned; their rows say why\n";
    return ExitFailureFound;
}

namespace {

// The fuzz calls asked for: numbered from --fuzz-seed on, or from a number drawn now; --fuzz-seed
// alone replays that one call.
FuzzPlan fuzzPlanOf(const CheckRequest &request) {
    FuzzPlan plan;
    plan.seconds = request.fuzzSeconds;
    plan.calls = request.fuzzCalls;
    plan.replay = request.fuzzSeed.has_value() && !(request.fuzzSeconds > 0.0);
    plan.firstNumber = request.fuzzSeed ? *request.fuzzSeed : std::random_device()();
    return plan;
}


// The system calls --allow-system-calls names, split at its commas; a word with a dot or a slash in
// it names no system call but the module that followed the option given alone.
struct AllowedSystemCalls {
    bool all = false;
    std::vector<std::string> names;
    std::optional<std::string> module;
};

AllowedSystemCalls allowedSystemCallsOf(const CheckRequest &request) {
    AllowedSystemCalls allowed;
    if (!request.allowSystemCalls) return allowed;
    const std::string &value = *request.allowSystemCalls;
    if (value.empty() || value == "all" || value.find_first_of("./\\") != std::string::npos) {
        allowed.all = true;
        if (!value.empty() && value != "all") allowed.module = value;
        return allowed;
    }
    std::string name;
    for (char c : value + ",") {
        if (c != ',') {
            name += c;
        } else if (!name.empty()) {
            allowed.names.push_back(name);
            name.clear();
        }
    }
    check::systemCallNumbers(allowed.names);  // a name the filter does not know is an error now
    return allowed;
}

}  // namespace

ExitStatus checkModules(const CheckRequest &original, std::ostream &out) {
    CheckRequest request = original;
    const AllowedSystemCalls allowed = allowedSystemCallsOf(request);
    if (allowed.module) request.modulePaths.insert(request.modulePaths.begin(), *allowed.module);
    if (allowed.all) request.exclude.push_back(check::nameOf(check::Rule::NoSystemCalls));
    const check::RuleSelection rules(request.include, request.exclude);
    if (!request.childChannel.empty()) {
        ChildAssignment assignment{request.modulePaths.front(), request.childModuleFile, request.childStep,
                                   {request.childSkip.begin(), request.childSkip.end()}, request.childChannel,
                                   fuzzPlanOf(request), allowed.names};
        return runCheckChild(assignment, rules) == 0 ? ExitSuccess : ExitFailureFound;
    }
    if (request.list) {
        writeRuleList(out);
        return ExitSuccess;
    }
    if (request.modulePaths.empty()) throw InputError("check needs one or more modules");
    if (!(request.timeoutSeconds > 0.0) || request.timeoutSeconds > 86400.0) {
        throw InputError("--timeout must be a number of seconds above 0 and at most 86400");
    }
    if (request.fuzzSeconds < 0.0 || request.fuzzSeconds > 86400.0) {
        throw InputError("--fuzz must be a number of seconds from 0 to 86400");
    }
    if (request.fuzzCalls != 0 && !(request.fuzzSeconds > 0.0)) {
        throw InputError("--fuzz-calls bounds the calls of --fuzz SECONDS, which is not given");
    }
    const CheckOptions options{rules, request.timeoutSeconds, request.inProcess, fuzzPlanOf(request), allowed.names};
    StreamCheckSink sink(out, request.format, request.onlyFailed);
    std::vector<ModuleOutcome> outcomes;
    bool allConform = true;
    // A module that is not found is a finding of that module, like one that does not load; the
    // others are still checked.
    for (const std::string &word : request.modulePaths) {
        std::string path, notFound;
        try {
            path = findModule(word);
        } catch (const InputError &e) {
            notFound = e.what();
        }
        outcomes.push_back(notFound.empty() ? checkModule(path, options, sink)
                                            : moduleNotFound(word, notFound, options, sink));
        allConform = allConform && outcomes.back().conforms();
    }
    if (!request.junitPath.empty()) writeWholeFile(request.junitPath, junitReport(outcomes, rules));
    return allConform ? ExitSuccess : ExitFailureFound;
}

}  // namespace zpk::host
