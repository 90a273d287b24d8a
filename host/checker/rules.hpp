// The rules zpkhost check holds a plug-in to, by name: what --list prints, what --include and
// --exclude select, and what every finding and every JUnit test case is filed under. The names and
// summaries stand once, in kRules: constant data that the fault handler of a guarded call reads as
// well as the reports, since a handler may neither allocate nor take a lock.
#ifndef ZPK_HOST_CHECK_RULES_HPP
#define ZPK_HOST_CHECK_RULES_HPP

#include "zpk/zpk.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zpk::host::check {

enum class Rule {
    Loads,           // the module loads and exports ZPKInfo and ZPKNthFunction
    QueryAnswers,    // announced queries answer 0 with well-formed records
    QueryFailures,   // indexes outside the tables answer 1 and write only what a failure may
    QueryRepeat,     // the same query gives the same answer again and in another order
    Exports,         // the optional queries exported exactly when needed; functions exported by name
    Returns,         // a call returns: no crash, abort or exit of the process
    TimeLimit,       // a call returns within the time limit
    CalleeClears,    // an entry point removes its own arguments and keeps EBX/ESI/EDI (32-bit x86)
    Status,          // a calculation returns 0 or 1
    FailureForm,     // a failed call: NUL-ended errorText and range 0..-1; a success leaves errorText
    ReadOnlyInputs,  // the host's series, texts and records are not written
    InputBounds,     // no access outside the input arrays given
    OutputBounds,    // output entries and the reported range stay within the bars given
    UndefinedBytes,  // results do not depend on bytes the host leaves undefined
    NoState,         // results do not depend on earlier calls
    FloatEnvironment,// a host's floating-point environment: no trap, kept, same results
    Threads,         // calls from several threads at once give the single-threaded results
    NoSystemCalls,   // a call reaches nothing of the system but memory, its own thread and the clocks
};

struct RuleInfo {
    Rule rule;
    const char *name;     // as options and reports write it
    const char *summary;  // what a module is held to, as --list prints it
};

// Every rule, in the order of the enumeration (a rule's row is kRules[rule]).
inline constexpr RuleInfo kRules[] = {
    {Rule::Loads, "loads", "the module loads through the system's loader and exports ZPKInfo and ZPKNthFunction"},
    {Rule::QueryAnswers, "query-answers",
     "every query the answers announce returns 0 with NUL-ended Windows-1252 texts, counts and types in range, "
     "and nothing written beyond its record"},
    {Rule::QueryFailures, "query-failures",
     "indexes outside the tables return 1 and write only what a failing query writes"},
    {Rule::QueryRepeat, "query-repeat", "a query answers the same when asked again or in another order"},
    // The 9 is the interface's MaxArgs: see the assertion below the table.
    {Rule::Exports, "exports",
     "ZPKNthArg and ZPKNthCustomString are exported exactly when needed; every function is exported under its "
     "name, announced once, with a name a formula can call and at most 9 arguments of a type"},
    {Rule::Returns, "returns", "every call returns: no crash, abort or exit of the host's process"},
    {Rule::TimeLimit, "time-limit", "every call returns within the time limit (--timeout)"},
    {Rule::CalleeClears, "callee-clears",
     "on 32-bit x86 every entry point removes its own arguments from the stack and gives back EBX, ESI and EDI "
     "as it found them"},
    {Rule::Status, "status", "a calculation returns 0 or 1"},
    {Rule::FailureForm, "failure-form",
     "a failed call leaves a NUL-ended errorText and the range 0..-1; a successful one leaves errorText alone"},
    {Rule::ReadOnlyInputs, "read-only-inputs",
     "no input series, text or record of the host is written, not even to put the old value back (in guarded "
     "calls the processor stops such a write)"},
    {Rule::InputBounds, "input-bounds",
     "no entry before the first or after the last of an input array is read or written (guarded calls put a "
     "page with no access right after and right before the arrays)"},
    {Rule::OutputBounds, "output-bounds", "output entries and the reported range stay within the bars of the series given"},
    {Rule::UndefinedBytes, "undefined-bytes",
     "results do not change with bytes the host leaves undefined (hostData, series6, entries beyond the counts, "
     "the output range before the call)"},
    {Rule::NoState, "no-state", "the same call gives the same results whatever was called before"},
    {Rule::FloatEnvironment, "fp-environment",
     "in a host's floating-point environment (exceptions unmasked, rounding toward zero, flush-to-zero, on "
     "32-bit x86 an extended-precision x87 unit) a call does not trap, gives the control words back unchanged "
     "and gives the same results"},
    {Rule::Threads, "threads", "calls from several threads at once give exactly the single-threaded results"},
    {Rule::NoSystemCalls, "no-system-calls",
     "a call makes no system call but for memory, futexes, its own signals and the clocks: no file, socket, "
     "thread, process or output (on Linux a filter of system calls stops the others; a module may open what "
     "it needs while it loads)"},
};

constexpr bool rowsInEnumerationOrder() {
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
        if (static_cast<std::size_t>(kRules[i].rule) != i) return false;
    }
    return true;
}
static_assert(rowsInEnumerationOrder(), "kRules holds one row per rule, in the order of the enumeration");
static_assert(MaxArgs == 9, "the exports rule's summary names the interface's MaxArgs");
static_assert(std::size(kRules) == static_cast<std::size_t>(Rule::NoSystemCalls) + 1, "every rule has a row");

// The rule's name: a constant text, safe to read in a fault handler.
constexpr const char *nameOf(Rule rule) { return kRules[static_cast<std::size_t>(rule)].name; }

// Whether findings of the rule belong to a calculation function (else to the module).
bool isPerFunction(Rule rule);

std::optional<Rule> ruleNamed(const std::string &name);

// The rules a run checks: all of them, those named by --include, less those named by --exclude.
class RuleSelection {
public:
    RuleSelection();  // every rule
    // Throws InputError for a name that is no rule.
    RuleSelection(const std::vector<std::string> &include, const std::vector<std::string> &exclude);
    bool selected(Rule rule) const { return rules_.count(rule) != 0; }
    // The selection as command-line words, for a child process.
    std::vector<std::string> asArguments() const;

private:
    std::set<Rule> rules_;
};

}  // namespace zpk::host::check

#endif
