// zpkhost check on our three plug-ins and on test plug-ins built to break the rules: Broken (one
// fault in every entry point and function), Misfit (surplus exports, a range beyond the bars, an
// odd status), Lacking (a function with an argument, no ZPKNthArg), and the faulty C plug-ins, each
// of which crashes, aborts, exits, hangs, leaves its arguments on the stack, changes a kept
// register, changes the floating-point controls, keeps state or shares scratch memory between
// threads, or starts a process of its own that would outlive the check. (The report over all the
// faulty plug-ins at once, and in JSON: faulty_module_check_test.)
#include "zpkhost_runner.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zpk::test {
namespace {

namespace fs = std::filesystem;

std::size_t linesHolding(const std::vector<std::string> &lines, const std::string &text) {
    std::size_t count = 0;
    for (const std::string &line : lines) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

TEST_F(ZpkhostTest, CheckFindsNothingToReportInPluginsThatKeepTheRules) {
    // Probe follows every rule too; all four are checked in one run.
    const std::vector<std::string> modules = {"Ambrel", "Brevane", "ZENOBAR", "Probe"};
    const std::vector<std::string> functionCounts = {"(1 function,", "(3 functions,", "(22 functions,",
                                                     "(1 function,"};
    std::vector<std::string> args = {"check"};
    for (const std::string &module : modules) args.push_back("@" + module);
    RunOutcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), modules.size()) << outcome.out;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        EXPECT_EQ(lines[m].rfind(modulePath(modules[m]) + ": conforms " + functionCounts[m], 0), 0u)
            << lines[m];
    }
}

TEST_F(ZpkhostTest, CheckFindsNoSystemCallInOurLibrariesEvenUnderFuzzCalls) {
    // Bounded and seeded: the same calls every time, far fewer than the time allowed would fit.
    const RunOutcome outcome = run({"check", "--include", "no-system-calls", "--include", "returns", "--fuzz", "600",
                                    "--fuzz-seed", "33", "--fuzz-calls", "150", "@Brevane", "@Ambrel", "@ZENOBAR"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(linesHolding(linesOf(outcome.out), ": conforms ("), 3u) << outcome.out;
}

#if defined(__linux__)
TEST_F(ZpkhostTest, CheckAllowsTheSystemCallsNamedOrAllOfThem) {
    struct AllowCase {
        const char *what;
        std::vector<std::string> args;
        int status;
        const char *output;  // what the output holds
    };
    // 32-bit x86 programs open sockets through socketcall.
#if defined(__i386__)
    const std::string socketCalls = "socketcall,close";
#else
    const std::string socketCalls = "socket,close";
#endif
    const AllowCase cases[] = {
        {"by default a socket is a finding", {"@Socket"}, 1, "opened a socket (socket"},
        {"the calls named are let through", {"--allow-system-calls", socketCalls, "@Socket"}, 0, ": conforms"},
        {"another call named lets nothing else through", {"--allow-system-calls", "openat,connect", "@Socket"}, 1,
         "opened a socket (socket"},
        {"given alone, every call is let through", {"--allow-system-calls", "@Socket"}, 0, ": conforms"},
        {"given alone after the modules, too", {"@Socket", "--allow-system-calls"}, 0, ": conforms"},
        {"a name the filter does not know", {"--allow-system-calls", "sockets", "@Socket"}, 2, ""},
    };
    for (const AllowCase &c : cases) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutcome outcome = run(args);
        EXPECT_EQ(outcome.status, c.status) << c.what << "\n" << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find(c.output), std::string::npos) << c.what << "\n" << outcome.out;
    }
}
#endif

TEST_F(ZpkhostTest, CheckReportsTheSystemCallRuleSkippedWhereNoFilterConfinesTheCalls) {
    // In zpkhost's own process: Socket's socket is no finding, and the reports say why.
    const RunOutcome outcome = run({"check", "--in-process", "--junit", "@dir/report.xml", "@Socket"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    const std::string junit = readText(pathIn("report.xml"));
    const std::size_t at = junit.find("name=\"Socket: no-system-calls\"");
    ASSERT_NE(at, std::string::npos) << junit;
    EXPECT_NE(junit.find("<skipped message=\"with --in-process no filter of system calls confines the calls\"/>", at),
              std::string::npos)
        << junit;
    const RunOutcome counted = run({"check", "--format", "json", "@Socket"});
#if defined(__linux__)
    // Every call of Socket opened its socket: one finding, counted once per call.
    EXPECT_NE(counted.out.find("{\"function\":\"Socket\",\"rule\":\"no-system-calls\",\"times\":"), std::string::npos)
        << counted.out;
    EXPECT_EQ(counted.out.find("\"times\":1}"), std::string::npos) << counted.out;
#endif
    const RunOutcome json = run({"check", "--in-process", "--format", "json", "@Socket"});
    EXPECT_NE(json.out.find("\"skipped\":{\"no-system-calls\":\"with --in-process"), std::string::npos) << json.out;
}

struct FaultCase {
    const char *module;
    const char *fault;   // the fault built into the module
    const char *report;  // what the line reporting it holds
};

TEST_F(ZpkhostTest, CheckReportsEveryFaultOfTheBrokenPluginsOnALineOfItsOwn) {
    const FaultCase cases[] = {
        {"Broken", "ZPKInfo: copyright without NUL", "ZPKInfo(): copyright is not NUL-terminated within its 100 bytes"},
        {"Broken", "ZPKNthFunction writes argCount for an index outside the table",
         "ZPKNthFunction(-1) failed but wrote into the record"},
        {"Broken", "ZPKNthArg leaves customStringCount on failure",
         "ZPKNthArg(0, -1) failed but left customStringCount -1515870811 (want 0)"},
        {"Broken", "ZPKNthCustomString answers one string beyond the count",
         "ZPKNthCustomString(10, 0, 2) returned 0 for a triple that names no custom string (want 1)"},
        {"Broken", "Ghost is not exported", "function Ghost is announced but not exported under that name"},
        {"Broken", "BadType's argument type 7", "ZPKNthArg(7, 0): argType 7 is no argument type"},
        {"Broken", "CountedNumber's numeric argument with custom strings",
         "ZPKNthArg(8, 0): customStringCount is 2 for a Numeric argument (want 0)"},
        {"Broken", "Fickle's description changes", "ZPKNthFunction(9) answers differently when asked again or in another order"},
        {"Broken", "Twice offers Up with two ids", "function Twice, argument 0: custom string 'Up' is offered twice, with ids 1 and 2"},
        {"Broken", "WritesInput writes close", "WritesInput() on 1 bar: wrote into the close series (at bar 1)"},
        {"Broken", "NoMessage's errorText has no NUL", "NoMessage() on no bars: failed without a NUL-terminated errorText"},
        {"Broken", "FailsWithRange keeps a range", "FailsWithRange() on no bars: failed but reported the range 0..0"},
        {"Broken", "ChattySuccess writes errorText", "ChattySuccess() on no bars: succeeded but wrote into errorText"},
        {"Broken", "ReadsBeyondCount reads the entry after its count",
         "ReadsBeyondCount(1) on 1 bar: gave another result when only bytes the host leaves undefined changed"},
        {"Broken", "WritesPastEnd writes one entry too many",
         "WritesPastEnd() on no bars: wrote output entry 0, outside the entries 0 to the largest lastValid"},
        {"Broken", "WritesRecord overwrites its number", "WritesRecord(1) on no bars: changed the NumericArgs record"},
        {"Misfit", "a ZPKNthArg nobody needs", "ZPKNthArg is exported, but no function takes arguments"},
        {"Misfit", "a ZPKNthCustomString nobody needs", "ZPKNthCustomString is exported, but no argument is a custom one"},
        {"Misfit", "WideRange reports -3..N+5", "WideRange() on no bars: reported the range -3..4, which reaches outside"},
        {"Misfit", "OddStatus returns 7", "OddStatus() on no bars: returned 7 (want 0 or 1)"},
        {"Lacking", "no ZPKNthArg", "functions take arguments, but ZPKNthArg is not exported"},
    };
    // The hand-written functions of Broken compute in whatever rounding mode the caller left, which
    // the floating-point rule reports on top; that rule is tested on ControlWord.
    for (const char *module : {"Broken", "Misfit", "Lacking"}) {
        RunOutcome outcome = run({"check", "--exclude", "fp-environment", std::string("@") + module});
        EXPECT_EQ(outcome.status, 1) << module;
        EXPECT_EQ(outcome.err, "") << module;
        std::vector<std::string> lines = linesOf(outcome.out);
        std::size_t faults = 0;
        for (const FaultCase &c : cases) {
            if (std::string(c.module) != module) continue;
            ++faults;
            EXPECT_EQ(linesHolding(lines, modulePath(module) + ": " + c.report), 1u)
                << module << ", " << c.fault << ": zpkhost printed\n" << outcome.out;
        }
        // Each fault on one line, nothing else reported, then the summary.
        ASSERT_EQ(lines.size(), faults + 1) << module << ": zpkhost printed\n" << outcome.out;
        EXPECT_EQ(lines.back().rfind(modulePath(module) + ": " + std::to_string(faults) +
                                         (faults == 1 ? " finding (" : " findings ("), 0), 0u)
            << lines.back();
    }
}

TEST_F(ZpkhostTest, CheckEndsTheProcessesAModuleStartsTogetherWithItsChild) {
    struct SpawnCase {
        const char *what;
        const char *returns;  // ZPK_SPAWN_RETURNS: whether the call returns after starting its process
        int status;           // 1 for the time-limit finding; 0 where every call returns in time
        const char *timeout;  // seconds: enough for the hanging call to start its process first,
                              // ample where every call returns (under Wine, on a loaded machine,
                              // starting a process takes long)
    };
    const SpawnCase cases[] = {
        {"the call hangs and its child is killed at the time limit", "", 1, "3"},
        {"the call returns and its child ends by itself", "1", 0, "30"},
    };
    for (const SpawnCase &c : cases) {
        const std::string pidFile = pathIn(std::string("started") + c.returns + ".txt");
        const ScopedVariable recorded("ZPK_SPAWN_PID_FILE", pidFile);
        const ScopedVariable returns("ZPK_SPAWN_RETURNS", c.returns);
        // Spawn's process is what this test is about: the filter would stop its fork.
        const RunOutcome outcome = run({"check", "--allow-system-calls", "--timeout", c.timeout, "@Spawn"});
        EXPECT_EQ(outcome.status, c.status) << c.what << "\n" << outcome.out << outcome.err;

        std::istringstream started(readText(pidFile));
        std::vector<unsigned long> pids;
        for (unsigned long pid = 0; started >> pid;) pids.push_back(pid);
        ASSERT_FALSE(pids.empty()) << c.what << ": Spawn started no process\n" << outcome.out << outcome.err;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (unsigned long pid : pids) {
            EXPECT_TRUE(processEndsBy(pid, deadline)) << c.what << ": process " << pid << " outlived the check";
        }
    }
}

TEST_F(ZpkhostTest, CheckRunsItsChildInATemporaryFolderOfItsOwnAndLeavesNothingBehind) {
    // Log writes zpk-call.log into its current folder on every call, and says which folder that is:
    // allowed to, as it would be at load, which runs before the filter of system calls.
    const std::string seen = pathIn("folder.txt");
    const ScopedVariable folderFile("ZPK_LOG_FOLDER_FILE", seen);
    const fs::path here = fs::current_path();
    const RunOutcome outcome = run({"check", "--allow-system-calls", "@Log"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    const fs::path folder(readText(seen));
    ASSERT_FALSE(folder.empty()) << "Log was not called";
    EXPECT_FALSE(fs::equivalent(folder.parent_path(), here)) << folder;
#ifndef _WIN32
    // Wine names the child's temporary folder in its own prefix, whatever TMP the test was given.
    EXPECT_TRUE(fs::equivalent(folder.parent_path(), fs::temp_directory_path())) << folder;
#endif
    EXPECT_FALSE(fs::exists(folder)) << folder << " was left behind";
    EXPECT_FALSE(fs::exists(here / "zpk-call.log"));
}

TEST_F(ZpkhostTest, CheckWritesAJUnitReportThatXmllintAccepts) {
    if (std::string(ZPK_XMLLINT).empty()) GTEST_SKIP() << "xmllint does not run where these tests run";
    // Findings of many kinds, some quoting the module's own texts, and a crash.
    const RunOutcome outcome = run({"check", "--junit", "@dir/report.xml", "@Broken", "@Crash", "@Ambrel"});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    const std::string lint = std::string(ZPK_XMLLINT) + " --noout '" + pathIn("report.xml") + "'";
    EXPECT_EQ(std::system(lint.c_str()), 0) << readText(pathIn("report.xml"));
}

TEST_F(ZpkhostTest, CheckOptionsSelectRulesAndWhatIsShown) {
    struct OptionCase {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lineStarts;
    };
    const std::string stateful = modulePath("Stateful");
    const std::string crash = modulePath("Crash");
    const OptionCase cases[] = {
        {"--only-failed shows findings alone", {"--only-failed", "@Crash", "@Ambrel"}, 1,
         {crash + ": Crash() on 7 bars: "}},
        {"--include checks the rules named", {"--include", "no-state", "@Stateful", "@ControlWord"}, 1,
         {stateful + ": Stateful() on 1 bar: gave another result", stateful + ": 1 finding",
          modulePath("ControlWord") + ": conforms"}},
        {"--exclude leaves a rule out, and what follows from it is not blamed on another",
         {"--exclude", "no-state", "@Stateful"}, 0, {stateful + ": conforms"}},
        {"--exclude leaves out a crash too, and the calls after it are still made",
         {"--exclude", "returns", "@Crash"}, 0, {crash + ": conforms (1 function, 26 calls)"}},
    };
    for (const OptionCase &c : cases) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOutcome outcome = run(args);
        EXPECT_EQ(outcome.status, c.status) << c.what << "\n" << outcome.out;
        const std::vector<std::string> lines = linesOf(outcome.out);
        ASSERT_EQ(lines.size(), c.lineStarts.size()) << c.what << "\n" << outcome.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.lineStarts[i], 0), 0u) << c.what << ": " << lines[i];
        }
    }
}

TEST_F(ZpkhostTest, CheckInProcessMakesTheSameCallsAsInChildProcesses) {
    const RunOutcome isolated = run({"check", "@ZENOBAR", "@Probe"});
    const RunOutcome inProcess = run({"check", "--in-process", "@ZENOBAR", "@Probe"});
    EXPECT_EQ(isolated.status, 0) << isolated.out;
    EXPECT_EQ(inProcess.status, 0) << inProcess.out;
    EXPECT_EQ(inProcess.out, isolated.out);
    EXPECT_EQ(linesHolding(linesOf(isolated.out), ": conforms ("), 2u) << isolated.out;
}

TEST_F(ZpkhostTest, CheckListNamesEveryRuleOnce) {
    RunOutcome outcome = run({"check", "--list"});
    EXPECT_EQ(outcome.status, 0);
    const std::vector<std::string> lines = linesOf(outcome.out);
    for (const char *rule : {"loads", "query-answers", "query-failures", "query-repeat", "exports", "returns",
                             "time-limit", "callee-clears", "status", "failure-form", "read-only-inputs",
                             "input-bounds", "output-bounds", "undefined-bytes", "no-state", "fp-environment", "threads",
                             "no-system-calls"}) {
        EXPECT_EQ(linesHolding(lines, std::string(rule) + ": "), 1u) << rule << "\n" << outcome.out;
    }
    EXPECT_EQ(lines.size(), 18u) << outcome.out;
}

TEST_F(ZpkhostTest, CheckOfAModuleThatDoesNotLoadOrIsNotFoundIsAFindingAndTheOthersAreStillChecked) {
    writeFile("not_a_module.so", "text");
    struct MissingCase {
        const char *what;
        std::string word;    // as given on the command line
        std::string module;  // as the report names it
        std::string why;     // how its finding goes on after "does not load: "
    };
    const MissingCase cases[] = {
        {"a file that is no module", "@dir/not_a_module.so", pathIn("not_a_module.so"), ""},
        {"a name found in no folder", "Nosuch", "Nosuch", "no module 'Nosuch' ("},
    };
    for (const MissingCase &c : cases) {
        RunOutcome outcome = run({"check", c.word, "@Ambrel"});
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_EQ(outcome.err, "") << c.what;
        const std::vector<std::string> lines = linesOf(outcome.out);
        ASSERT_EQ(lines.size(), 3u) << c.what << "\n" << outcome.out;
        EXPECT_EQ(lines[0].rfind(c.module + ": does not load: " + c.why, 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].substr(lines[0].size() - 8), " [loads]") << lines[0];
        EXPECT_EQ(lines[1].rfind(c.module + ": 1 finding (0 functions,", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind(modulePath("Ambrel") + ": conforms", 0), 0u) << lines[2];
    }
}

TEST_F(ZpkhostTest, CheckWithBadOptionsChecksNothingAndExits2) {
    const std::vector<std::vector<std::string>> cases = {
        {"check", "--include", "no-such-rule", "@Ambrel"},
        {"check", "--exclude", "Returns", "@Ambrel"},
        {"check", "--timeout", "0", "@Ambrel"},
        {"check", "--timeout", "soon", "@Ambrel"},
        {"check", "--format", "xml", "@Ambrel"},
        {"check", "--fuzz", "-1", "@Ambrel"},
        {"check", "--fuzz-calls", "5", "@Ambrel"},
        {"check", "--fuzz-seed", "many", "@Ambrel"},
        {"check"},
    };
    for (const std::vector<std::string> &args : cases) {
        RunOutcome outcome = run(args);
        EXPECT_EQ(outcome.status, 2) << args[1];
        EXPECT_EQ(outcome.out, "") << args[1];
        EXPECT_EQ(linesOf(outcome.err).size(), 1u) << outcome.err;
    }
}

}  // namespace
}  // namespace zpk::test
