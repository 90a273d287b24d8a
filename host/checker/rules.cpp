#include "checker/rules.hpp"

#include "base/input_error.hpp"
#include "zpk/zpk.h"

namespace zpk::host::check {

const std::vector<RuleInfo> &allRules() {
    static const std::vector<RuleInfo> rules = {
        {Rule::Loads, "loads", "the module loads through the system's loader and exports ZPKInfo and ZPKNthFunction"},
        {Rule::QueryAnswers, "query-answers",
         "every query the answers announce returns 0 with NUL-ended Windows-1252 texts, counts and types "
         "in range, and nothing written beyond its record"},
        {Rule::QueryFailures, "query-failures",
         "indexes outside the tables return 1 and write only what a failing query writes"},
        {Rule::QueryRepeat, "query-repeat", "a query answers the same when asked again or in another order"},
        {Rule::Exports, "exports",
         "ZPKNthArg and ZPKNthCustomString are exported exactly when needed; every function is exported "
         "under its name, announced once, with a name a formula can call and at most " + std::to_string(MaxArgs) +
             " arguments of a type"},
        {Rule::Returns, "returns", "every call returns: no crash, abort or exit of the host's process"},
        {Rule::TimeLimit, "time-limit", "every call returns within the time limit (--timeout)"},
        {Rule::CalleeClears, "callee-clears",
         "on 32-bit x86 every entry point removes its own arguments from the stack and gives back EBX, ESI "
         "and EDI as it found them"},
        {Rule::Status, "status", "a calculation returns 0 or 1"},
        {Rule::FailureForm, "failure-form",
         "a failed call leaves a NUL-ended errorText and the range 0..-1; a successful one leaves errorText alone"},
        {Rule::ReadOnlyInputs, "read-only-inputs", "no input series, text or record of the host is written"},
        {Rule::OutputBounds, "output-bounds",
         "output entries and the reported range stay within the bars of the series given"},
        {Rule::UndefinedBytes, "undefined-bytes",
         "results do not change with bytes the host leaves undefined (hostData, series6, entries beyond "
         "the counts, the output range before the call)"},
        {Rule::NoState, "no-state", "the same call gives the same results whatever was called before"},
        {Rule::FloatEnvironment, "fp-environment",
         "in a host's floating-point environment (exceptions unmasked, rounding toward zero, flush-to-zero, "
         "on 32-bit x86 an extended-precision x87 unit) a call does not trap, gives the control words back "
         "unchanged and gives the same results"},
        {Rule::Threads, "threads", "calls from several threads at once give exactly the single-threaded results"},
    };
    return rules;
}

bool isPerFunction(Rule rule) {
    switch (rule) {
    case Rule::Loads:
    case Rule::QueryAnswers:
    case Rule::QueryFailures:
    case Rule::QueryRepeat:
    case Rule::Exports: return false;
    default: return true;
    }
}

const char *nameOf(Rule rule) {
    for (const RuleInfo &info : allRules()) {
        if (info.rule == rule) return info.name;
    }
    return "?";
}

std::optional<Rule> ruleNamed(const std::string &name) {
    for (const RuleInfo &info : allRules()) {
        if (name == info.name) return info.rule;
    }
    return std::nullopt;
}

RuleSelection::RuleSelection() {
    for (const RuleInfo &info : allRules()) rules_.insert(info.rule);
}

RuleSelection::RuleSelection(const std::vector<std::string> &include, const std::vector<std::string> &exclude) {
    auto named = [](const std::string &name) {
        std::optional<Rule> rule = ruleNamed(name);
        if (!rule) throw InputError("no rule is called '" + name + "' (zpkhost check --list names them)");
        return *rule;
    };
    if (include.empty()) {
        for (const RuleInfo &info : allRules()) rules_.insert(info.rule);
    }
    for (const std::string &name : include) rules_.insert(named(name));
    for (const std::string &name : exclude) rules_.erase(named(name));
}

std::vector<std::string> RuleSelection::asArguments() const {
    std::vector<std::string> words;
    for (const RuleInfo &info : allRules()) {
        if (!selected(info.rule)) {
            words.push_back("--exclude");
            words.push_back(info.name);
        }
    }
    return words;
}

}  // namespace zpk::host::check
