// The commands of zpkhost, apart from the parsing of its command line.
#ifndef ZPK_HOST_COMMANDS_HPP
#define ZPK_HOST_COMMANDS_HPP

#include "checker/check_report.hpp"
#include "prices/price_file.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zpk::host {

enum ExitStatus {
    ExitSuccess = 0,
    ExitFailureFound = 1,  // what was run or checked failed: a calculation (run, scan) or a rule (check)
    ExitBadInput = 2            // an InputError: a module, the price file, a formula, an option
};

enum class InfoFormat { Text, Json, Markdown, Html };

struct InfoRequest {
    std::string modulePath;
    std::string function;  // empty for every function of the module
    InfoFormat format = InfoFormat::Text;
};

enum class OutputFormat { Csv, Json };

struct RunRequest {
    // With --module: the modules whose functions the formulas call, and `words` are formulas.
    // Without: `words` are MODULE FUNCTION NAME=VALUE...
    std::vector<std::string> modulePaths;
    std::vector<std::string> words;
    std::string pricesPath;
    PriceFileOptions priceFile;  // --date-format, --missing, --decimal-comma, --columns
    OutputFormat format = OutputFormat::Csv;
    std::string range;      // FROM:TO, empty for every bar
    std::string chartPath;  // empty for no chart
    std::vector<std::string> panes;  // --pane N=price or N=own: the chart pane of the Nth formula
    std::string chartSize;           // --size WIDTHxHEIGHT; empty for the default
    bool logarithmicPrices = false;  // --log
};

struct ScanRequest {
    std::vector<std::string> modulePaths;
    std::vector<std::string> formulas;
    std::vector<std::string> priceSources;  // folders, files or patterns
    PriceFileOptions priceFile;             // how every file is read, as for run
    std::optional<std::string> where;
    std::optional<std::string> at;    // a date in any form of the price files
    std::optional<std::string> sort;  // symbol, a formula's number or a formula as written
    bool ascending = false;
    std::optional<std::size_t> top;
    unsigned jobs = 0;                // 0: one worker per processor
    OutputFormat format = OutputFormat::Csv;
    std::string reportPath;           // --report FILE.html; empty for none
    std::size_t reportBars = 500;     // the last bars of each row's chart
    std::size_t reportCharts = 100;   // the rows, from the first, with a chart
};

struct CheckRequest {
    std::vector<std::string> modulePaths;
    std::vector<std::string> include;  // rule names; empty for every rule
    std::vector<std::string> exclude;
    double timeoutSeconds = kDefaultCallTimeoutSeconds;
    bool inProcess = false;
    CheckFormat format = CheckFormat::Text;
    std::string junitPath;             // empty for no JUnit report
    bool onlyFailed = false;
    bool list = false;
    double fuzzSeconds = 0.0;                  // --fuzz: 0 for none
    std::optional<std::uint64_t> fuzzSeed;     // --fuzz-seed
    std::size_t fuzzCalls = 0;                 // --fuzz-calls: 0 for no limit
    // --allow-system-calls: given alone, every system call (the rule is off); else the names, by commas.
    std::optional<std::string> allowSystemCalls;
    // A child process of check (started by zpkhost itself): where it reports, where it starts.
    std::string childChannel;
    std::string childModuleFile;  // the module's file, made absolute
    std::size_t childStep = 0;
    std::vector<std::string> childSkip;
};

// Prints what the module answers to the query protocol, with the entries of the reference file
// beside it: the whole module, or one function of it; as text, JSON or a Markdown or HTML page. Throws
// InputError (a module that does not load, a function it lacks, a reference file not of its form).
ExitStatus showInfo(const InfoRequest &request, std::ostream &out);

// Runs every call on the price file and prints the output series (CSV or JSON) on `out`, and
// writes the chart when one is asked for. A call that fails is named on `err` with its error
// text; CSV output and the chart are then left out, JSON still shows every call's status.
// Throws InputError before anything is printed or written.
ExitStatus runCalls(const RunRequest &request, std::ostream &out, std::ostream &err);

// Evaluates the formulas on every security of the price sources and prints one row per security:
// its value of every formula at the bar looked at, or what is wrong with it. A progress bar is
// drawn on stderr when that is a terminal. Returns ExitFailureFound when any security
// failed. Throws InputError, before any file is scanned, for a module, formula or option that
// cannot be used, and for price sources that name no file.
ExitStatus scanPrices(const ScanRequest &request, std::ostream &out, std::ostream &err);

// Checks every module against the rules of the plug-in interface, each call in a child process
// unless asked otherwise, and prints every finding as it is made, then a summary of each module
// (text or JSON lines); writes the JUnit report when asked. A module that does not load is a
// finding of that module. Throws InputError for bad options, before anything is checked.
ExitStatus checkModules(const CheckRequest &request, std::ostream &out);

}  // namespace zpk::host

#endif
