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

// A system call made in a call is a finding where the filter of system calls runs: on Linux.
#if defined(__linux__)
constexpr bool kSystemCallsFiltered = true;
#else
constexpr bool kSystemCallsFiltered = false;
#endif
std::string filtered(const char *finding) { return kSystemCallsFiltered ? finding : ""; }
// A thread a call starts: seen on Windows as well, through zpkhost's own TLS callback.
#if defined(_WIN32)
const std::string kThreadStarted = "Thread() on no bars: started a thread (CreateThread)";
#else
const std::string kThreadStarted = filtered("Thread() on no bars: started a thread (clone");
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
        {"Hang", "time-limit", "Hang() on 250 bars: did not return within 3 s; its remaining calls were not made"},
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
        // What only the guarded calls see: the value read or the write put back changes no result.
        {"ReadPastEnd", "input-bounds",
         "ReadPastEnd() on 1 bar, every array ending at a guard page: read entry 2 of the close series, outside "
         "the 2 entries the host gave"},
        {"ReadBeforeStart", "input-bounds",
         "ReadBeforeStart() on no bars, every array starting after a guard page: read entry -1 of the close "
         "series, outside the 1 entry the host gave"},
        {"WriteRestore", "read-only-inputs",
         "WriteRestore() on no bars, every array ending at a guard page: wrote into the close series (at bar "
         "0); input series are read only"},
        // Its fault needs a length none of the checker's fixed cases has.
        {"RareLength", "input-bounds", ""},
        // What a computation must not reach: a file, the network, a thread, another program (whose
        // process is stopped at its clone, before it runs).
        {"Log", "no-system-calls", filtered("Log() on no bars: opened a file (openat \"zpk-call.log\")")},
        {"Socket", "no-system-calls", filtered("Socket() on no bars: opened a socket (socket")},
        {"Thread", "no-system-calls", kThreadStarted},
        {"RunProgram", "no-system-calls", filtered("RunProgram() on no bars: started a process (clone")},
    };
}

TEST_F(ZpkhostTest, CheckReportsEachFaultyModuleOnItsOwnLineAndChecksTheModulesAfterIt) {
    std::vector<std::string> args = {"check", "--timeout", "3", "--junit", "@dir/report.xml", "@ZENOBAR"};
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

TEST_F(ZpkhostTest, CheckInProcessMakesGuardedCallsTooAndAFaultEndsTheRunNamingIt) {
    const RunOutcome outcome = run({"check", "--in-process", "@ReadPastEnd", "@Ambrel"});
    EXPECT_NE(outcome.status, 0) << outcome.out;
    EXPECT_NE(outcome.status, 1) << outcome.out;
    EXPECT_NE(outcome.err.find("zpkhost check: ReadPastEnd() on 1 bar, every array ending at a guard page: read "
                               "entry 2 of the close series, outside the 2 entries the host gave [input-bounds]"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out.find("Ambrel"), std::string::npos) << outcome.out;
}

TEST_F(ZpkhostTest, CheckFuzzFindsTheRareLengthFaultAndItsReplayLineGivesTheSameFinding) {
    // The seed is pinned and the calls bounded, so the run is the same every time; the time allowed
    // is far more than those calls take, even under an emulator.
    const RunOutcome fuzzed =
        run({"check", "--fuzz", "600", "--fuzz-seed", "1000", "--fuzz-calls", "400", "@RareLength", "@Ambrel"});
    EXPECT_EQ(fuzzed.status, 1) << fuzzed.out << fuzzed.err;
    const std::vector<std::string> lines = linesOf(fuzzed.out);
    ASSERT_EQ(lines.size(), 3u) << fuzzed.out;
    const std::string path = modulePath("RareLength");
    EXPECT_EQ(lines[0].rfind(path + ": RareLength() on 2041 entries (", 0), 0u) << lines[0];
    const std::string fault = ": read entry 2041 of the close series, outside the 2041 entries the host gave [input-bounds]";
    ASSERT_GE(lines[0].size(), fault.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - fault.size()), fault) << lines[0];
    EXPECT_EQ(lines[2].rfind(modulePath("Ambrel") + ": conforms (1 function, ", 0), 0u) << lines[2];

    // The replay: the seed of that one call, on its own.
    const std::string replay = "(fuzz call; replay: zpkhost check --fuzz-seed ";
    const std::size_t at = lines[0].find(replay);
    ASSERT_NE(at, std::string::npos) << lines[0];
    const std::string seed = lines[0].substr(at + replay.size(), lines[0].find(' ', at + replay.size()) - at - replay.size());
    const RunOutcome replayed = run({"check", "--fuzz-seed", seed, "@RareLength"});
    EXPECT_EQ(replayed.status, 1) << replayed.out;
    const std::vector<std::string> again = linesOf(replayed.out);
    ASSERT_EQ(again.size(), 2u) << replayed.out;
    EXPECT_EQ(again[0], lines[0]);
}

}  // namespace
}  // namespace zpk::test
