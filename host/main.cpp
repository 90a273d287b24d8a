// zpkhost: loads indicator plug-ins by path, shows what they offer, runs their functions on the
// bars (daily or intraday) of a CSV price file (as formulas, printed as CSV or JSON and drawn as a
// chart), scans a folder of such files with the same formulas, and checks a plug-in against the
// rules of the interface.
#include "base/input_error.hpp"
#include "base/nearest_names.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "commands.hpp"
#include "console_text.hpp"
#include "module_search.hpp"
#include "output/chart.hpp"
#include "output/chart_file.hpp"
#include "runner/call_in_progress.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

using zpk::host::ExitBadInput;

// Every complaint is one line on stderr, even when a loader's own words run over several.
void complain(const std::string &message) {
    std::string line = message;
    for (char &c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    // In one piece, so that the line reaches a console or a pipe in one write.
    std::cerr << "zpkhost: " + line + '\n';
}

// The words of the command line in UTF-8, as the rest of zpkhost reads them. Windows hands a
// program's main() its words in the ANSI code page, where most characters are lost; they are taken
// from the UTF-16 command line instead.
std::vector<std::string> commandLineWords(int argc, char **argv) {
#if defined(_WIN32)
    int count = 0;
    LPWSTR *words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words != nullptr) {
        std::vector<std::string> utf8;
        for (int i = 0; i < count; ++i) utf8.push_back(zpk::host::textOfUtf16(words[i]));
        LocalFree(words);
        return utf8;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

// What a command printed must reach its reader: a disk that is full is a failure like any other.
// A reader that went away (a pipe into head) wanted no more, so that ends the run quietly.
int withOutputDelivered(int status) {
    std::cout.flush();
    if (std::cout) return status;
    if (errno == EPIPE) return status;
    complain(std::string("cannot write the output: ") + std::strerror(errno));
    return status == 0 ? ExitBadInput : status;
}

// How every subcommand takes a module.
constexpr char kModuleWords[] =
    "A plug-in module: its path, or a name such as ZENOBAR looked for beside zpkhost, then in "
    "../modules from its folder (the build tree's), in ../lib/zpk/modules (the install's "
    "<prefix>/lib/zpk/modules) and in the folders of ZPK_MODULE_PATH";

// Run at exit: when a plug-in ended the process from inside a call, that call is named and the
// run ends as a failed one (the status the plug-in gave would pass for success). Returning from
// main records no call, so a normal end goes on as it was.
void reportCallThatEndedTheProcess() {
    const std::string *call = zpk::host::callInProgress();
    if (call == nullptr) return;
    std::fflush(nullptr);
    // The standard streams outlive this handler: it was registered after they were set up.
    complain("the call " + *call + " ended the process (the plug-in called exit); nothing was written");
    std::cerr.flush();
    std::_Exit(zpk::host::ExitFailureFound);
}

void addInfoCommand(CLI::App &app, zpk::host::InfoRequest &request, std::string &format) {
    CLI::App *info = app.add_subcommand(
        "info",
        "List the module's functions with their descriptions and arguments, or show one function's "
        "entry: what it computes, the values it accepts, its lookback (from the reference file "
        "beside the module)");
    info->add_option("MODULE", request.modulePath, kModuleWords)->required();
    info->add_option("FUNCTION", request.function, "One function of the module");
    info->add_option("--format", format,
                     "Output on stdout: text (the default), json (the tables and the reference "
                     "entries), markdown or html (the module's reference page)")
        ->type_name("FORMAT")
        ->transform(CLI::IsMember({"text", "json", "markdown", "html"}, CLI::ignore_case));
}

// The options run and scan share: the modules the formulas call, how dates are written, and the
// output format.
void addModuleOption(CLI::App &command, std::vector<std::string> &modulePaths) {
    command.add_option("--module,-m", modulePaths,
                       std::string(kModuleWords) + "; the formulas call its functions (repeat for more; without it, " +
                           zpk::host::joinNames(zpk::host::ourLibraries()) + ")")
        ->type_name("MODULE")
        ->allow_extra_args(false);
}

// The words an option takes, in any letter case; another is refused naming the nearest.
template <std::size_t N>
CLI::Validator oneOf(const char *const (&choices)[N]) {
    const std::vector<std::string> words(std::begin(choices), std::end(choices));
    return CLI::Validator(
        [words](std::string &value) {
            for (const std::string &word : words) {
                if (zpk::host::equalsIgnoringCase(word, value)) {
                    value = word;
                    return std::string();
                }
            }
            return zpk::host::excerpt(value) + " is none of " + zpk::host::joinNames(words) +
                   zpk::host::didYouMean(value, words);
        },
        "");
}

// A whole number from `least` on; anything else is refused naming the least.
CLI::Validator atLeast(unsigned least) {
    return CLI::Validator(
        [least](std::string &value) {
            const bool whole = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            // Nineteen digits or more are beyond any least (and beyond what the option holds, which
            // its conversion says).
            if (whole && (value.size() >= 19 || std::stoull(value) >= least)) return std::string();
            return "N is a whole number from " + std::to_string(least) + " up, not " + zpk::host::excerpt(value);
        },
        "");
}

// How the price files are read, where zpkhost cannot tell or does not know.
void addPriceFileOptions(CLI::App &command, zpk::host::PriceFileOptions &options) {
    command.add_option("--date-format", options.dateFormat,
                       "How the price files write their dates, e.g. DD/MM/YYYY, DD-MON-YY or 'YYYY-MM-DD hh:mm' "
                       "(YYYY, YY, MM, MON a month's name, DD, hh, mm, ss, other characters as written); by "
                       "default told from each file")
        ->type_name("FORM");
    command.add_option("--missing", options.missing,
                       "A value missing between the values of its column (a blank or null cell): skip its row, "
                       "carry the previous value, or leave nan; by default refused")
        ->type_name("skip|previous|nan")
        ->transform(oneOf(zpk::host::kMissingChoices));
    command.add_option("--decimal-comma", options.decimalComma,
                       "yes: a comma in a number is its decimal mark (100,25); no: it groups thousands "
                       "(1,234.50); by default told from each file")
        ->type_name("yes|no")
        ->transform(oneOf(zpk::host::kDecimalCommaChoices));
    command.add_option("--columns", options.columns,
                       "The header's names of columns zpkhost does not know, e.g. Date=Handelstag,Close=Kurs "
                       "(Date, Time, Open, High, Low, Close, Volume, OpenInterest)")
        ->type_name("COLUMN=NAME,...");
}

constexpr const char *kOutputFormats[] = {"csv", "json"};
constexpr const char *kCheckFormats[] = {"text", "json"};

void addFormatOption(CLI::App &command, std::string &format) {
    command.add_option("--format", format, "Output on stdout: csv (the default) or json")
        ->type_name("FORMAT")
        ->transform(oneOf(kOutputFormats));
}

void addRunCommand(CLI::App &app, zpk::host::RunRequest &request, std::string &format) {
    CLI::App *run = app.add_subcommand(
        "run",
        "Run formulas on the prices: zpkhost run --prices FILE.csv [--module MODULE...] FORMULA...\n"
        "(or one function: zpkhost run MODULE FUNCTION --prices FILE.csv [NAME=VALUE ...])");
    run->add_option("WORDS", request.words,
                    "Formulas such as 'MyMov(BrevanePeriod(close), 10, Exponential)', arguments by position "
                    "or NAME=VALUE, a data array a price series (open, high, low, close, volume, oi) or "
                    "another call; one that begins with '-' after --. Without --module, MODULE FUNCTION "
                    "NAME=VALUE... when the first word names a module and the second one of its functions");
    addModuleOption(*run, request.modulePaths);
    run->add_option("--prices", request.pricesPath,
                    "CSV file with a header row: Date (and Time) and Close, optionally Open, High, Low, "
                    "Volume and OpenInterest; separated by commas, semicolons or tabs")
        ->type_name("FILE.csv")
        ->required();
    addPriceFileOptions(*run, request.priceFile);
    addFormatOption(*run, format);
    run->add_option("--range", request.range,
                    "FROM:TO, dates of the bars to print and draw (either may be left empty)")
        ->type_name("FROM:TO");
    CLI::Option *chart =
        run->add_option("--chart", request.chartPath,
                        "Also draw the prices and every call into this file, in the format its name ends in: " +
                            zpk::host::chartExtensions())
            ->type_name("FILE.svg");
    run->add_option("--pane", request.panes,
                    "N=price draws the Nth formula over the prices, N=own in a pane of its own (by "
                    "default a series overlays the prices when it tracks the close; repeat for more)")
        ->type_name("N=PANE")
        ->allow_extra_args(false)
        ->needs(chart);
    run->add_option("--size", request.chartSize,
                    "The chart's size in pixels, such as 1600x900 (by default " +
                        std::to_string(zpk::host::kDefaultChartWidth) + " wide and as tall as its panes need)")
        ->type_name("WIDTHxHEIGHT");
    run->add_flag("--log", request.logarithmicPrices,
                  "Draw the chart's prices on a logarithmic axis, where equal ratios look alike");
}

void addScanCommand(CLI::App &app, zpk::host::ScanRequest &request, std::string &format) {
    CLI::App *scan = app.add_subcommand(
        "scan",
        "Run formulas on every security of a folder and print one row per security:\n"
        "zpkhost scan --prices DIR [--module MODULE...] FORMULA... [--where CONDITION]");
    scan->add_option("FORMULA", request.formulas,
                     "Formulas as run takes them, such as 'close - MyMov(close, 20, Simple)'; each "
                     "gives a column with its value at the bar looked at");
    addModuleOption(*scan, request.modulePaths);
    scan->add_option("--prices", request.priceSources,
                     "A folder (its .csv files), a price file, or a pattern with * and ? in the file "
                     "name; one file per security, its name without extension the symbol (repeat "
                     "for more)")
        ->type_name("DIR|FILE|PATTERN")
        ->allow_extra_args(false)
        ->required();
    scan->add_option("--where", request.where,
                     "Keep the securities where this formula is non-zero at the bar looked at")
        ->type_name("CONDITION");
    scan->add_option("--at", request.at,
                     "Look at the last bar dated on or before DATE (default: each security's last bar)")
        ->type_name("DATE");
    scan->add_option("--sort", request.sort,
                     "Order by this column: symbol (the default), a formula's number from 1, or a "
                     "formula as written; values largest first")
        ->type_name("COLUMN");
    scan->add_flag("--ascending", request.ascending, "With --sort by a formula: smallest first");
    scan->add_option("--top", request.top, "Keep the first N securities of the order")
        ->type_name("N")
        ->check(atLeast(1));
    scan->add_option("--report", request.reportPath,
                     "Also write the rows into this HTML page: sortable, filtered by text, each of the first rows "
                     "with the chart of the formulas over its last bars")
        ->type_name("FILE.html");
    scan->add_option("--report-bars", request.reportBars, "The last bars each chart of --report shows (default: 500)")
        ->type_name("N")
        ->check(atLeast(1));
    scan->add_option("--report-charts", request.reportCharts,
                     "The rows of --report, from the first, that get a chart (default: 100)")
        ->type_name("N")
        ->check(atLeast(0));
    scan->add_option("--jobs,-j", request.jobs, "Workers reading and evaluating files (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    addPriceFileOptions(*scan, request.priceFile);
    addFormatOption(*scan, format);
}

void addCheckCommand(CLI::App &app, zpk::host::CheckRequest &request, std::string &format) {
    CLI::App *check = app.add_subcommand(
        "check",
        "Check plug-in modules against the rules of the interface, the calls made in a child process (a "
        "new one after a call that ends it); one line per finding, one summary line per module; exit "
        "status 0 when every module conforms, 1 when one has a finding");
    check->add_option("MODULE", request.modulePaths, std::string(kModuleWords) + " (one or more)");
    check->add_option("--timeout", request.timeoutSeconds,
                      "Seconds a call may take (default " + std::to_string(zpk::host::kDefaultCallTimeoutSeconds) + ")")
        ->type_name("SECONDS");
    check->add_flag("--in-process", request.inProcess,
                    "Make every call in zpkhost's own process (for a debugger: a crash ends zpkhost)");
    check->add_option("--format", format, "Output on stdout: text (the default) or json (one object per line)")
        ->type_name("FORMAT")
        ->transform(oneOf(kCheckFormats));
    check->add_option("--junit", request.junitPath, "Also write a JUnit XML report into this file")
        ->type_name("FILE.xml");
    check->add_flag("--only-failed", request.onlyFailed, "Show the findings alone, no module summaries");
    check->add_flag("--list", request.list, "List the rules by name and exit");
    check->add_option("--fuzz", request.fuzzSeconds,
                      "After the rules, call the functions with random shapes for this long (per module)")
        ->type_name("SECONDS");
    check->add_option("--fuzz-seed", request.fuzzSeed,
                      "Number the fuzz calls from N on; without --fuzz, make only fuzz call N (a finding's replay)")
        ->type_name("N");
    check->add_option("--fuzz-calls", request.fuzzCalls, "Make at most this many fuzz calls per module")
        ->type_name("COUNT");
    check->add_option("--allow-system-calls", request.allowSystemCalls,
                      "Let these system calls (NAME,...) through the filter of a call; given alone, every one "
                      "(the no-system-calls rule is off)")
        ->type_name("NAME,...")
        ->expected(0, 1);
    check->add_option("--include", request.include, "Check only this rule (repeat for more)")
        ->type_name("RULE")
        ->allow_extra_args(false);
    check->add_option("--exclude", request.exclude, "Do not check this rule (repeat for more)")
        ->type_name("RULE")
        ->allow_extra_args(false);
    // How zpkhost.exe starts itself as the child that makes the calls; not for users.
    check->add_option("--child-channel", request.childChannel)->group("");
    check->add_option("--child-step", request.childStep)->group("");
    check->add_option("--child-module-file", request.childModuleFile)->group("");
    check->add_option("--child-skip", request.childSkip)->group("")->allow_extra_args(false);
}

// The names an option of `command` is written by (--prices, -m), as its help lists them.
std::vector<std::string> optionNames(const CLI::App &command) {
    std::vector<std::string> names;
    for (const CLI::Option *option : command.get_options()) {
        if (option->get_group().empty()) continue;  // not for users
        for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string &name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// A word the parser could place nowhere: an option `command` does not have, named with the
// nearest it has (a formula that begins with '-', which only looks like one, goes after --); or a
// command zpkhost does not have. Empty for a word too many, which the parser's words name well.
std::string unexpectedWordText(const CLI::App &app, const CLI::App *command, const std::string &word) {
    const std::string in = command ? " in zpkhost " + command->get_name() : "";
    if (word.size() > 1 && word[0] == '-') {
        if (word.rfind("--", 0) == 0) {
            const std::string name = word.substr(0, word.find('='));
            return "no option " + name + in + zpk::host::didYouMean(name, optionNames(command ? *command : app));
        }
        const bool takesFormulas = command && (command->get_name() == "run" || command->get_name() == "scan");
        if (!takesFormulas) return "no option " + zpk::host::excerpt(word) + in;
        return "no option " + zpk::host::excerpt(word) + in +
               "; a formula that begins with '-' goes after --: zpkhost " + command->get_name() + " ... -- " +
               zpk::host::excerpt(word);
    }
    if (command) return "";
    std::vector<std::string> commands;
    for (const CLI::App *subcommand : app.get_subcommands(std::function<bool(const CLI::App *)>())) {
        commands.push_back(subcommand->get_name());
    }
    return "no command " + zpk::host::excerpt(word) + zpk::host::didYouMean(word, commands);
}

// The parser's complaint in words that say what to do, ending with the help to read: that of the
// command it was in (zpkhost scan --help lists scan's options), else zpkhost's own.
std::string parseErrorText(const CLI::App &app, const CLI::ParseError &error) {
    const std::vector<CLI::App *> parsed = app.get_subcommands();
    const CLI::App *command = parsed.empty() ? nullptr : parsed.back();
    std::string text = error.what();
    const std::vector<std::string> unexpected = app.remaining(true);
    if (!unexpected.empty() && (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr || command == nullptr)) {
        const std::string said = unexpectedWordText(app, command, unexpected.front());
        if (!said.empty()) text = said;
    }
    return text + " (see zpkhost " + (command ? command->get_name() + " " : std::string()) + "--help)";
}

}  // namespace

int main(int argc, char **argv) {
    const zpk::host::ConsoleText consoleText;
    std::atexit(reportCallThatEndedTheProcess);
    CLI::App app{"zpkhost: runs indicator plug-ins on price bars", "zpkhost"};
    // Options are written --name everywhere; a word starting with '/' is a path, also on Windows
    // (where the parser would otherwise take it for an option).
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("zpkhost ") + ZPK_VERSION_TEXT, "Print zpkhost's version and exit");
    zpk::host::InfoRequest infoRequest;
    zpk::host::RunRequest runRequest;
    zpk::host::CheckRequest checkRequest;
    zpk::host::ScanRequest scanRequest;
    std::string format = "csv";
    std::string checkFormat = "text";
    std::string infoFormat = "text";
    addInfoCommand(app, infoRequest, infoFormat);
    addRunCommand(app, runRequest, format);
    addScanCommand(app, scanRequest, format);
    addCheckCommand(app, checkRequest, checkFormat);

    // CLI11 takes the words after the program's name, last first.
    std::vector<std::string> words = commandLineWords(argc, argv);
    std::vector<std::string> reversed(words.rbegin(), words.rend() - (words.empty() ? 0 : 1));
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        complain(parseErrorText(app, e));
        return ExitBadInput;
    }

    try {
        if (app.got_subcommand("info")) {
            infoRequest.format = infoFormat == "json"       ? zpk::host::InfoFormat::Json
                                 : infoFormat == "markdown" ? zpk::host::InfoFormat::Markdown
                                 : infoFormat == "html"     ? zpk::host::InfoFormat::Html
                                                            : zpk::host::InfoFormat::Text;
            return withOutputDelivered(zpk::host::showInfo(infoRequest, std::cout));
        }
        if (app.got_subcommand("check")) {
            checkRequest.format =
                checkFormat == "json" ? zpk::host::CheckFormat::Json : zpk::host::CheckFormat::Text;
            return withOutputDelivered(zpk::host::checkModules(checkRequest, std::cout));
        }
        const auto outputFormat = format == "json" ? zpk::host::OutputFormat::Json : zpk::host::OutputFormat::Csv;
        if (app.got_subcommand("scan")) {
            scanRequest.format = outputFormat;
            return withOutputDelivered(zpk::host::scanPrices(scanRequest, std::cout, std::cerr));
        }
        runRequest.format = outputFormat;
        return withOutputDelivered(zpk::host::runCalls(runRequest, std::cout, std::cerr));
    } catch (const zpk::host::InputError &e) {
        complain(e.what());
        return ExitBadInput;
    }
}
