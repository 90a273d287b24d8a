// zpkhost check: a plug-in module held against the rules of the interface, from its answers to
// the query protocol to the promises of every calculation function, by asking and calling it the
// way hosts may. The calls run in a child process by default, so that a module that crashes,
// aborts, exits or hangs is a finding of that module and the check goes on.
#ifndef ZPK_HOST_CHECK_HPP
#define ZPK_HOST_CHECK_HPP

#include "checker/rules.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zpk::host {

// The time one call may take unless the user gives another (--timeout).
constexpr int kDefaultCallTimeoutSeconds = 10;

// Fuzz calls of a module, after the calls of the rules: random shapes for `seconds`, at most
// `calls` of them (0 for no limit), numbered from `firstNumber` on. A replay makes only call
// `firstNumber`, without the calls of the rules.
struct FuzzPlan {
    double seconds = 0.0;  // 0: no fuzz calls
    std::uint64_t firstNumber = 0;
    std::size_t calls = 0;
    bool replay = false;
    bool active() const { return replay || seconds > 0.0; }
};

struct CheckOptions {
    check::RuleSelection rules;
    double timeoutSeconds = kDefaultCallTimeoutSeconds;  // per call
    bool inProcess = false;        // every call in zpkhost's own process, for a debugger
    FuzzPlan fuzz;
    std::vector<std::string> allowedSystemCalls;  // let through the filter by name (--allow-system-calls)
};

struct CheckFinding {
    std::string module;
    check::Rule rule;
    std::string function;  // empty for the module's own rules
    std::string message;   // the first call that broke the rule, and how
    std::size_t times = 1; // calls that broke it the same way
};

struct ModuleOutcome {
    std::string module;
    int functionCount = 0;               // as announced
    std::vector<std::string> functions;  // those whose calls were checked
    std::size_t calls = 0;               // calls made into the module
    std::vector<CheckFinding> findings;
    std::map<check::Rule, std::string> skipped;  // rules this run could not check, and why
    bool conforms() const { return findings.empty(); }
};

// Where a check's results go, as they are made.
class CheckSink {
public:
    virtual ~CheckSink() = default;
    virtual void finding(const CheckFinding &finding) = 0;
    virtual void moduleChecked(const ModuleOutcome &outcome) = 0;
};

// Checks the module at `path`: every finding is passed to `sink` as it is made, then the outcome.
ModuleOutcome checkModule(const std::string &path, const CheckOptions &options, CheckSink &sink);
// A module word that names no file (`why` says where it was looked for): a finding of that module,
// as one that does not load is, passed to `sink` with the outcome.
ModuleOutcome moduleNotFound(const std::string &word, const std::string &why, const CheckOptions &options,
                             CheckSink &sink);

// What a child process of `zpkhost check` is asked to do: the steps of one module's check from
// `firstStep` on, leaving out the calls of `skipped` functions, told to the parent through
// `channel` (a file descriptor or handle, as text). The child runs in a temporary folder of its
// own, so that what the module writes into its current folder is not left where the user stands.
struct ChildAssignment {
    std::string modulePath;  // as the user gave it: what messages and replay lines name
    std::string moduleFile;  // the file to load, when the child runs in another folder: modulePath made absolute
    std::size_t firstStep = 0;
    std::set<std::string> skipped;
    std::string channel;
    FuzzPlan fuzz;  // its seconds: those left of the module's fuzz time
    std::vector<std::string> allowedSystemCalls;
};
int runCheckChild(const ChildAssignment &assignment, const check::RuleSelection &rules);

// "conforms (3 functions, 450 calls)" or "2 findings (3 functions, 450 calls)".
std::string summaryOf(const ModuleOutcome &outcome);

}  // namespace zpk::host

#endif
