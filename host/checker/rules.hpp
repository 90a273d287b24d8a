// The rules zpkhost check holds a plug-in to, by name: what --list prints, what --include and
// --exclude select, and what every finding and every JUnit test case is filed under.
#ifndef ZPK_HOST_CHECK_RULES_HPP
#define ZPK_HOST_CHECK_RULES_HPP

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
    OutputBounds,    // output entries and the reported range stay within the bars given
    UndefinedBytes,  // results do not depend on bytes the host leaves undefined
    NoState,         // results do not depend on earlier calls
    FloatEnvironment,// a host's floating-point environment: no trap, kept, same results
    Threads,         // calls from several threads at once give the single-threaded results
};

// Whether findings of the rule belong to a calculation function (else to the module).
bool isPerFunction(Rule rule);

struct RuleInfo {
    Rule rule;
    const char *name;
    std::string summary;
};

const std::vector<RuleInfo> &allRules();
const char *nameOf(Rule rule);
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
