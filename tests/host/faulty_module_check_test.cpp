// zpkhost check on the faulty C plug-ins, each in child processes of its own: every module's
// finding on its own line, the modules after a crash still checked, and the JUnit and JSON reports.
// These plug-ins crash, abort or race on purpose, which a sanitized child reports and ends its own
// way: a program of its own, so that the sanitizer runs can leave it out by its label.
#include "zpkhost_runner.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zpk::test {
namespace {

// How a process that met a fault of its module ends, as zpkhost reports it on this platform.
#if defined(_WIN32)
constexpr const char *kCrashed = "ended with exception 0xC0000005 (an access violation)";
constexpr const char *kAborted = "ended the process with exit status 3";
#else
constexpr const char *kCrashed = "was killed by signal 11 (SIGSEGV, an invalid memory access)";
constexpr const char *kAborted = "was killed by signal 6 (SIGABRT, abort)";
#endif

struct FaultyCase {
    const char *module;
    const char *rule;     // the rule the finding is filed under
    std::string finding;  // how the line of the finding starts; empty where the module conforms
};

// The faulty C plug-ins and the one finding each must get. The caller-cleans convention and the
// kept registers exist only on 32-bit x86; elsewhere CallerCleans and KeptRegister conform.
std::vector<FaultyCase> faultyCases() {
    return {
        {"Crash", "returns", std::string("Crash() on 7 bars: ") + kCrashed},
        {"Hang", "time-limit", "Hang() on 250 bars: did not return within 1 s; its remaining calls were not made"},
        {"Exit", "returns", "Exit() on no bars: ended the process with exit status 0"},
        {"Abort", "returns", std::string("Abort() on 1 bar: ") + kAborted},
        {"CallerCleans", "callee-clears",
         ZPK_IS_X86_32 ? "CallerCleans() on no bars: left 24 bytes of its arguments on the stack" : ""},
        {"KeptRegister", "callee-clears",
         ZPK_IS_X86_32 ? "KeptRegister() on no bars: gave back EBX, ESI or EDI changed" : ""},
        {"ControlWord", "fp-environment",
         "ControlWord() on no bars: returned with the caller's floating-point controls changed (MXCSR 0x1F80 "
         "became 0x7F80)"},
        {"Stateful", "no-state",
         "Stateful() on 1 bar: gave another result when the same call was made again: its results depend on "
         "earlier calls"},
        // Which of the calls made at once is named depends on the threads' timing.
        {"SharedScratch", "threads", "SharedScratch() on 250 bars"},
    };
}

TEST_F(ZpkhostTest, CheckReportsEachFaultyModuleOnItsOwnLineAndChecksTheModulesAfterIt) {
    std::vector<std::string> args = {"check", "--timeout", "1", "--junit", "@dir/report.xml", "@ZENOBAR"};
    for (const FaultyCase &c : faultyCases()) args.push_back(std::string("@") + c.module);
    args.push_back("@Ambrel");
    RunOutcome outcome = run(args);
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    const std::vector<std::string> lines = linesOf(outcome.out);

    std::vector<std::string> expected = {modulePath("ZENOBAR") + ": conforms (22 functions,"};
    std::size_t failures = 0;
    for (const FaultyCase &c : faultyCases()) {
        const std::string path = modulePath(c.module);
        if (c.finding.empty()) {
            expected.push_back(path + ": conforms (1 function,");
            continue;
        }
        ++failures;
        expected.push_back(path + ": " + c.finding);
        expected.push_back(path + ": 1 finding (1 function,");
    }
    expected.push_back(modulePath("Ambrel") + ": conforms (1 function,");
    ASSERT_EQ(lines.size(), expected.size()) << outcome.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << "line " << i << " is\n" << lines[i] << "\nwant it to start\n"
                                                      << expected[i];
    }
    for (const FaultyCase &c : faultyCases()) {
        if (c.finding.empty()) continue;
        for (const std::string &line : lines) {
            if (line.find(c.finding) == std::string::npos) continue;
            const std::string rule = std::string(" [") + c.rule + "]";
            EXPECT_EQ(line.compare(line.size() - rule.size(), rule.size(), rule), 0) << line;
        }
    }

    // The JUnit report: one test case per rule and function, failed where a finding is.
    const std::string junit = readText(pathIn("report.xml"));
    EXPECT_NE(junit.find("<testsuites name=\"zpkhost check\" tests=\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("failures=\"" + std::to_string(failures) + "\">"), std::string::npos) << junit;
    for (const FaultyCase &c : faultyCases()) {
        const std::string testCase = std::string("name=\"") + c.module + ": " + c.rule + "\"";
        const std::size_t at = junit.find(testCase);
        ASSERT_NE(at, std::string::npos) << testCase;
        const std::string element = junit.substr(at, junit.find("<testcase", at) - at);
        EXPECT_EQ(element.find("<failure") != std::string::npos, !c.finding.empty()) << element;
    }
}

TEST_F(ZpkhostTest, CheckInJsonGivesOneObjectPerFindingAndPerModule) {
    RunOutcome outcome = run({"check", "--format", "json", "@Crash", "@Ambrel"});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    const std::vector<std::string> lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    const nlohmann::json finding = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(finding["type"], "finding");
    EXPECT_EQ(finding["module"], modulePath("Crash"));
    EXPECT_EQ(finding["rule"], "returns");
    EXPECT_EQ(finding["function"], "Crash");
    EXPECT_EQ(finding["message"], std::string("Crash() on 7 bars: ") + kCrashed);
    const nlohmann::json crash = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(crash["type"], "module");
    EXPECT_EQ(crash["conforms"], false);
    EXPECT_EQ(crash["functions"], 1);
    ASSERT_EQ(crash["findings"].size(), 1u);
    // Every case with 7 bars or more crashed, each in a child process of its own.
    EXPECT_GE(crash["findings"][0]["times"].get<int>(), 4);
    const nlohmann::json ambrel = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(ambrel["module"], modulePath("Ambrel"));
    EXPECT_EQ(ambrel["conforms"], true);
    EXPECT_EQ(ambrel["findings"].size(), 0u);
}

}  // namespace
}  // namespace zpk::test
