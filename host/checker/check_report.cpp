#include "checker/check_report.hpp"

#include "base/path_text.hpp"
#include "base/xml_text.hpp"
#include "checker/float_environment.hpp"
#include "checker/system_call_filter.hpp"
#include "protocol/stack_checked_call.hpp"

#include <nlohmann/json.hpp>


namespace zpk::host {

namespace {

using check::Rule;

std::string dumped(const nlohmann::json &object) {
    // Texts of a module may hold bytes that are no UTF-8; they are shown as U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `text` as XML character data: bytes that are no UTF-8 and characters XML does not allow replaced
// by U+FFFD, markup escaped.
std::string xmlText(const std::string &text) {
    const std::string valid = nlohmann::json::parse(dumped(text)).get<std::string>();
    std::string allowed;
    for (char c : valid) {
        const bool control = static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
        allowed += control ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
    return xmlEscaped(allowed);
}

// Why a rule cannot be checked on this build, or null.
const char *notCheckableHere(Rule rule) {
    if (rule == Rule::CalleeClears && !kStackIsChecked) return "only 32-bit x86 has the callee-clears convention";
    if (rule == Rule::FloatEnvironment && !check::floatControlsAvailable()) {
        return "this target has no floating-point control words the checker sets";
    }
    if (rule == Rule::NoSystemCalls && !check::systemCallFilterBuilt()) return "only Linux has the filter of system calls";
    return nullptr;
}

struct TestCase {
    std::string name;
    std::vector<const CheckFinding *> failures;
    const char *skipped = nullptr;
};

std::vector<TestCase> testCasesOf(const ModuleOutcome &module, const check::RuleSelection &rules) {
    std::vector<TestCase> cases;
    for (const check::RuleInfo &info : check::kRules) {
        if (!rules.selected(info.rule)) continue;
        auto add = [&](const std::string &function) {
            const auto skippedHere = module.skipped.find(info.rule);
            const char *skipped = skippedHere != module.skipped.end() ? skippedHere->second.c_str() : notCheckableHere(info.rule);
            TestCase test{function.empty() ? info.name : function + ": " + info.name, {}, skipped};
            for (const CheckFinding &finding : module.findings) {
                if (finding.rule == info.rule && finding.function == function) test.failures.push_back(&finding);
            }
            cases.push_back(test);
        };
        bool moduleWide = !check::isPerFunction(info.rule);
        for (const CheckFinding &finding : module.findings) {
            moduleWide = moduleWide || (finding.rule == info.rule && finding.function.empty());
        }
        if (moduleWide) add({});
        if (check::isPerFunction(info.rule)) {
            for (const std::string &function : module.functions) add(function);
        }
    }
    return cases;
}

std::string timesNote(const CheckFinding &finding) {
    return finding.times == 1 ? "" : " (" + std::to_string(finding.times) + " calls)";
}

}  // namespace

void StreamCheckSink::finding(const CheckFinding &finding) {
    if (format_ == CheckFormat::Json) {
        out_ << dumped({{"type", "finding"},
                        {"module", finding.module},
                        {"rule", check::nameOf(finding.rule)},
                        {"function", finding.function},
                        {"message", finding.message}})
             << '\n';
    } else {
        out_ << finding.module << ": " << finding.message << " [" << check::nameOf(finding.rule) << "]\n";
    }
    out_.flush();
}

void StreamCheckSink::moduleChecked(const ModuleOutcome &outcome) {
    if (onlyFindings_) return;
    if (format_ == CheckFormat::Json) {
        nlohmann::json findings = nlohmann::json::array();
        for (const CheckFinding &finding : outcome.findings) {
            findings.push_back({{"rule", check::nameOf(finding.rule)},
                                {"function", finding.function},
                                {"times", finding.times}});
        }
        nlohmann::json skipped = nlohmann::json::object();
        for (const auto &[rule, why] : outcome.skipped) skipped[check::nameOf(rule)] = why;
        out_ << dumped({{"type", "module"},
                        {"module", outcome.module},
                        {"conforms", outcome.conforms()},
                        {"functions", outcome.functionCount},
                        {"calls", outcome.calls},
                        {"findings", findings},
                        {"skipped", skipped}})
             << '\n';
    } else {
        out_ << outcome.module << ": " << summaryOf(outcome) << '\n';
    }
    out_.flush();
}

std::string junitReport(const std::vector<ModuleOutcome> &modules, const check::RuleSelection &rules) {
    std::string suites;
    std::size_t allTests = 0, allFailures = 0;
    for (const ModuleOutcome &module : modules) {
        const std::vector<TestCase> cases = testCasesOf(module, rules);
        const std::string className = xmlText(fileNameOf(module.module));
        std::size_t failures = 0, skipped = 0;
        std::string body;
        for (const TestCase &test : cases) {
            body += "    <testcase classname=\"" + className + "\" name=\"" + xmlText(test.name) + "\"";
            if (test.failures.empty() && test.skipped == nullptr) {
                body += "/>\n";
                continue;
            }
            body += ">\n";
            if (!test.failures.empty()) {
                ++failures;
                std::string details;
                for (const CheckFinding *finding : test.failures) details += finding->message + timesNote(*finding) + "\n";
                body += "      <failure type=\"" + std::string(check::nameOf(test.failures.front()->rule)) +
                        "\" message=\"" + xmlText(test.failures.front()->message) + "\">" + xmlText(details) +
                        "</failure>\n";
            } else {
                ++skipped;
                body += "      <skipped message=\"" + xmlText(test.skipped) + "\"/>\n";
            }
            body += "    </testcase>\n";
        }
        allTests += cases.size();
        allFailures += failures;
        suites += "  <testsuite name=\"" + xmlText(module.module) + "\" tests=\"" + std::to_string(cases.size()) +
                  "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                  std::to_string(skipped) + "\">\n" + body + "  </testsuite>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"zpkhost check\" tests=\"" +
           std::to_string(allTests) + "\" failures=\"" + std::to_string(allFailures) + "\">\n" + suites +
           "</testsuites>\n";
}

void writeRuleList(std::ostream &out) {
    for (const check::RuleInfo &info : check::kRules) {
        out << info.name << ": " << info.summary;
        if (const char *why = notCheckableHere(info.rule)) out << " (not checked here: " << why << ")";
        if (info.rule == Rule::NoSystemCalls && *check::runtimeAllowance() != '\0') {
            out << " (" << check::runtimeAllowance() << ")";
        }
        out << '\n';
    }
}

}  // namespace zpk::host
