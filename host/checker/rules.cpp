#include "checker/rules.hpp"

#include "base/input_error.hpp"

namespace zpk::host::check {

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

std::optional<Rule> ruleNamed(const std::string &name) {
    for (const RuleInfo &info : kRules) {
        if (name == info.name) return info.rule;
    }
    return std::nullopt;
}

RuleSelection::RuleSelection() {
    for (const RuleInfo &info : kRules) rules_.insert(info.rule);
}

RuleSelection::RuleSelection(const std::vector<std::string> &include, const std::vector<std::string> &exclude) {
    auto named = [](const std::string &name) {
        std::optional<Rule> rule = ruleNamed(name);
        if (!rule) throw InputError("no rule is called '" + name + "' (zpkhost check --list names them)");
        return *rule;
    };
    if (include.empty()) {
        for (const RuleInfo &info : kRules) rules_.insert(info.rule);
    }
    for (const std::string &name : include) rules_.insert(named(name));
    for (const std::string &name : exclude) rules_.erase(named(name));
}

std::vector<std::string> RuleSelection::asArguments() const {
    std::vector<std::string> words;
    for (const RuleInfo &info : kRules) {
        if (!selected(info.rule)) {
            words.push_back("--exclude");
            words.push_back(info.name);
        }
    }
    return words;
}

}  // namespace zpk::host::check
