// How zpkhost check shows its results: one line per finding and a summary line per module, or one
// JSON object per line (per finding, per module), each written and flushed as it is made; and a
// JUnit XML report of the whole run, one test case per rule and function, for CI systems.
#ifndef ZPK_HOST_CHECK_REPORT_HPP
#define ZPK_HOST_CHECK_REPORT_HPP

#include "checker/check.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace zpk::host {

enum class CheckFormat { Text, Json };

class StreamCheckSink : public CheckSink {
public:
    // `onlyFindings`: the findings alone, no summary of a module.
    StreamCheckSink(std::ostream &out, CheckFormat format, bool onlyFindings)
        : out_(out), format_(format), onlyFindings_(onlyFindings) {}
    void finding(const CheckFinding &finding) override;
    void moduleChecked(const ModuleOutcome &outcome) override;

private:
    std::ostream &out_;
    CheckFormat format_;
    bool onlyFindings_;
};

// The JUnit XML of the modules checked with the rules selected.
std::string junitReport(const std::vector<ModuleOutcome> &modules, const check::RuleSelection &rules);

// The rules, one per line: name, then what it holds a module to.
void writeRuleList(std::ostream &out);

}  // namespace zpk::host

#endif
