#include "checker/check.hpp"

#include "base/encoding.hpp"
#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "checker/check_support.hpp"
#include "checker/child_channel.hpp"
#include "checker/calling_threads.hpp"
#include "checker/child_process.hpp"
#include "checker/guarded_call.hpp"
#include "checker/system_call_filter.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <iomanip>
#include <map>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

namespace zpk::host {

namespace check {

void Findings::noteStack(const std::string &function, const std::string &label, const StackCheckedResult &checked) {
    const std::int32_t bytesLeft = -checked.stackDifference;
    if (bytesLeft != 0) {
        const std::string what =
            bytesLeft > 0 ? "left " + std::to_string(bytesLeft) + " bytes of its arguments on the stack (the caller-cleans "
                                                                  "convention; every entry point removes its own)"
                          : "removed " + std::to_string(-bytesLeft) + " bytes more than its arguments from the stack";
        add(Rule::CalleeClears, function, "stack", label + ": " + what);
    }
    if (checked.registersChanged != 0) {
        add(Rule::CalleeClears, function, "registers",
            label + ": gave back EBX, ESI or EDI changed (every entry point keeps them for its caller)");
    }
}

std::optional<std::string> characterProblem(const std::string &text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F;
        const bool unassigned = unassignedInWindows1252(byte);
        if (control || unassigned) {
            const char *hex = "0123456789ABCDEF";
            return std::string("holds byte 0x") + hex[byte >> 4] + hex[byte & 0xF] +
                   (control ? ", a control character" : ", which Windows-1252 leaves unassigned");
        }
    }
    return std::nullopt;
}

}  // namespace check

namespace {

using check::ChildProcess;
using check::Findings;
using check::Rule;
using check::RuleSelection;

// The steps of a module's check from `assignment.firstStep` on. Step 0 loads the module and runs
// the query protocol; every later step is one case of one function. A child that starts later
// than step 0 runs the protocol again, quietly, to learn the functions, and takes up the count.
// `beforeCalls`, when given, runs once the module is loaded and has answered its queries, before
// its first calculation, and may give the threads the calls from several threads are made on.
using BeforeCalls = std::function<check::CallingThreads *()>;
void checkSteps(const ChildAssignment &assignment, const RuleSelection &rules, check::CheckEvents &events,
                const BeforeCalls &beforeCalls = {}) {
    Findings protocolFindings(events, rules, assignment.firstStep > 0);
    events.callStarted(0, Rule::Returns, {}, "loading the module (its load notification)");
    std::string why;
    Module module = Module::open(assignment.moduleFile.empty() ? assignment.modulePath : assignment.moduleFile, why);
    events.callEnded();
    if (!module.isOpen()) {
        protocolFindings.add(Rule::Loads, "load", "does not load: " + why);
        return;
    }
    const check::ProtocolResult protocol = check::checkProtocol(module, protocolFindings);
    std::vector<std::string> callable;
    for (const check::DescribedFunction &function : protocol.callable) {
        if (function.argumentsUsable) callable.push_back(function.info.name);
    }
    events.functionsDescribed(protocol.functionCount, callable);

    Findings findings(events, rules, false);
    check::CalculationPlan plan{std::max<std::size_t>(assignment.firstStep, 1), &assignment.skipped};
    if (beforeCalls) plan.threads = beforeCalls();
    std::size_t step = 1;
    for (const check::DescribedFunction &function : protocol.callable) {
        if (function.argumentsUsable && !assignment.fuzz.replay) step = check::checkCalculation(function, step, plan, findings);
    }
    if (assignment.fuzz.active()) {
        check::fuzzSteps(assignment.fuzz, assignment.modulePath, protocol, step, assignment.firstStep, findings);
    }
    // Unloading runs the module's code once more.
    events.callStarted(0, Rule::Returns, {}, "unloading the module (its unload notification)");
    module = Module();
    events.callEnded();
}

// A call that began and has not returned.
struct OpenCall {
    std::size_t step;
    Rule rule;
    std::string function;
    std::string label;
};

// The findings of one module, each passed on when first made and counted when made again, and the
// call in progress, for the finding of a child that never comes back from it.
class ModuleTally : public check::CheckEvents {
public:
    ModuleTally(const std::string &path, const RuleSelection &rules, CheckSink &sink) : rules_(rules), sink_(sink) {
        outcome_.module = path;
    }

    void childStarting(std::size_t firstStep) {
        firstStep_ = firstStep;
        open_.reset();
        faultTold_ = false;
    }

    void functionsDescribed(int32 functionCount, const std::vector<std::string> &callable) override {
        outcome_.functionCount = functionCount;
        outcome_.functions = callable;
    }
    void callStarted(std::size_t step, Rule rule, const std::string &function, const std::string &label) override {
        open_ = OpenCall{step, rule, function, label};
        if (step >= firstStep_) ++outcome_.calls;
    }
    void callEnded() override { open_.reset(); }
    void ruleSkipped(Rule rule, const std::string &why) override { outcome_.skipped.emplace(rule, why); }
    void fuzzBegins() override {
        if (!fuzzBegan_) fuzzBegan_ = std::chrono::steady_clock::now();
    }
    // Of `seconds` of fuzz calls, those not yet spent.
    double fuzzSecondsLeft(double seconds) const {
        if (!fuzzBegan_) return seconds;
        return seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - *fuzzBegan_).count();
    }
    void finding(Rule rule, const std::string &function, const std::string &key, const std::string &message) override {
        if (!rules_.selected(rule)) return;
        const std::string id = std::string(check::nameOf(rule)) + '\t' + function + '\t' + key;
        auto [at, inserted] = indexOf_.emplace(id, outcome_.findings.size());
        if (!inserted) {
            ++outcome_.findings[at->second].times;
            return;
        }
        outcome_.findings.push_back(CheckFinding{outcome_.module, rule, function, message, 1});
        sink_.finding(outcome_.findings.back());
    }

    // Takes one line of a child; true for the line that says every step is made.
    bool apply(const std::string &line) {
        const check::ChildLine read = check::readChildLine(line, *this);
        if (read == check::ChildLine::FaultTold) faultTold_ = true;
        return read == check::ChildLine::AllDone;
    }

    // The child ended or was killed as `what` says. Returns the call it was in, with a finding for
    // it unless the child told that call's fault itself, or nothing (with a finding for the module) when it was in none.
    std::optional<OpenCall> abandon(const std::string &what, bool timedOut) {
        if (!open_) {
            finding(Rule::Returns, {}, "outside:" + what, "outside any call, " + what);
            return std::nullopt;
        }
        const OpenCall call = *open_;
        open_.reset();
        if (faultTold_ && !timedOut) return call;
        const Rule rule = timedOut ? Rule::TimeLimit : call.rule;
        const std::string after = timedOut && !call.function.empty() ? "; its remaining calls were not made" : "";
        finding(rule, call.function, (timedOut ? "timeout" : "ended:" + what), call.label + ": " + what + after);
        return call;
    }

    // The child made every step and then ended badly: while the module was unloaded.
    void endedAfterLastCall(const std::string &what) {
        finding(Rule::Returns, {}, "unload", "after the last call, while the module was unloaded: " + what);
    }

    const ModuleOutcome &outcome() const { return outcome_; }

private:
    const RuleSelection &rules_;
    CheckSink &sink_;
    ModuleOutcome outcome_;
    std::map<std::string, std::size_t> indexOf_;
    std::optional<OpenCall> open_;
    std::size_t firstStep_ = 0;
    bool faultTold_ = false;  // the child told the fault of a guarded call and ended
    std::optional<std::chrono::steady_clock::time_point> fuzzBegan_;  // when the first child began to fuzz
};

std::string seconds(double value) {
    std::ostringstream text;
    text << std::setprecision(3) << value << " s";
    return text.str();
}

// The module's file as the child, which runs in a folder of its own, finds it: made absolute.
std::string fileOutsideTheChildsFolder(const std::string &path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(pathOfText(path), failed);
    return failed ? path : textOfPath(absolute.lexically_normal());
}

// A new process can take a while to start (under an emulator especially): the first line of a
// child is given at least this long.
constexpr double kStartSeconds = 30.0;

// The check of one module in child processes: one makes the calls until it ends; if it ended in a
// call, that call is a finding and a new child takes up at the next step. A function that ran past
// the time limit has its remaining calls skipped, each of which would cost the limit again.
void checkIsolated(const std::string &path, const CheckOptions &options, ModuleTally &tally) {
    ChildAssignment assignment{path, fileOutsideTheChildsFolder(path), 0, {}, {}, options.fuzz,
                               options.allowedSystemCalls};
    for (;;) {
        tally.childStarting(assignment.firstStep);
        assignment.fuzz.seconds = options.fuzz.replay ? 0.0 : tally.fuzzSecondsLeft(options.fuzz.seconds);
        ChildProcess child = ChildProcess::start(assignment, options.rules);
        bool allDone = false;
        bool timedOut = false;
        bool anyLine = false;
        for (std::string line;;) {
            const double limit = anyLine ? options.timeoutSeconds : std::max(options.timeoutSeconds, kStartSeconds);
            const ChildProcess::Read read = child.readLine(line, limit);
            if (read == ChildProcess::Read::Line) {
                anyLine = true;
                allDone = tally.apply(line) || allDone;
                continue;
            }
            if (read == ChildProcess::Read::TimedOut) {
                timedOut = true;
                child.kill();
            }
            break;
        }
        if (!anyLine && !timedOut) {
            throw InputError("zpkhost's child process " + child.howItEnded() + " before it began to check '" +
                             path + "'");
        }
        if (allDone && !timedOut) {
            if (!child.exitedCleanly()) tally.endedAfterLastCall(child.howItEnded());
            return;
        }
        const std::string what = timedOut ? "did not return within " + seconds(options.timeoutSeconds)
                                           : child.howItEnded();
        std::optional<OpenCall> call = tally.abandon(what, timedOut);
        // A call of the protocol, or one made again while a new child repeated the protocol, would
        // end the next child the same way: the module's check ends here.
        if (!call || call->step == 0 || call->step < assignment.firstStep) return;
        if (timedOut) assignment.skipped.insert(call->function);
        assignment.firstStep = call->step + 1;
    }
}

}  // namespace

ModuleOutcome checkModule(const std::string &path, const CheckOptions &options, CheckSink &sink) {
    ModuleTally tally(path, options.rules, sink);
    if (options.inProcess) {
        check::installGuardFaultHandler(nullptr, nullptr);
        // No filter can go on zpkhost's own process: it could not be taken off again.
        tally.ruleSkipped(Rule::NoSystemCalls, "with --in-process no filter of system calls confines the calls");
        checkSteps(ChildAssignment{path, {}, 0, {}, {}, options.fuzz}, options.rules, tally);
    } else {
        checkIsolated(path, options, tally);
    }
    ModuleOutcome outcome = tally.outcome();
    sink.moduleChecked(outcome);
    return outcome;
}

ModuleOutcome moduleNotFound(const std::string &word, const std::string &why, const CheckOptions &options,
                             CheckSink &sink) {
    ModuleTally tally(word, options.rules, sink);
    tally.finding(Rule::Loads, {}, "load", "does not load: " + why);
    ModuleOutcome outcome = tally.outcome();
    sink.moduleChecked(outcome);
    return outcome;
}

int runCheckChild(const ChildAssignment &assignment, const RuleSelection &rules) {
    check::prepareChildProcess();
    check::ChannelToParent parent(check::parentChannelNamed(assignment.channel));
    check::installGuardFaultHandler(&check::ChannelToParent::tellGuardFault, &parent);
    std::unique_ptr<check::CallingThreads> threads;
    const BeforeCalls sandbox = [&]() -> check::CallingThreads * {
        if (!rules.selected(Rule::NoSystemCalls)) return nullptr;
        const std::vector<long> allowed = check::systemCallNumbers(assignment.allowedSystemCalls);
        const int descriptor = static_cast<int>(parent.channel().value);
        std::string why;
        if (!check::systemCallFilterBuilt()) {
            parent.ruleSkipped(Rule::NoSystemCalls, "only Linux has the filter of system calls");
            return nullptr;
        }
        check::checkLeaksBeforeTheFilter();
        check::installSystemCallTrap(&check::ChannelToParent::tellSystemCall, &parent);
        // The threads of the threads rule are started now, while the child may still start
        // threads; each then filters itself, as the main thread does (see calling_threads.hpp).
        threads = std::make_unique<check::CallingThreads>(check::kCallingThreads);
        std::vector<std::string> refused(check::kCallingThreads + 1);
        threads->run([&](int t) { check::filterThisThread(descriptor, allowed, refused[static_cast<std::size_t>(t)]); });
        check::filterThisThread(descriptor, allowed, refused.back());
        for (const std::string &one : refused) {
            if (!one.empty()) why = one;
        }
        if (!why.empty()) parent.ruleSkipped(Rule::NoSystemCalls, why);
        return threads.get();
    };
    checkSteps(assignment, rules, parent, sandbox);
    parent.allDone();
    // A filtered child ends at once: what a process does on its way out (a sanitizer's leak check,
    // its streams flushed) makes calls the filter refuses, none of them the module's.
    if (threads) std::_Exit(0);
    return 0;
}

std::string summaryOf(const ModuleOutcome &outcome) {
    auto counted = [](std::size_t n, const char *word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    const std::string counts = "(" + counted(static_cast<std::size_t>(std::max(outcome.functionCount, 0)), "function") +
                               ", " + counted(outcome.calls, "call") + ")";
    if (outcome.conforms()) return "conforms " + counts;
    return counted(outcome.findings.size(), "finding") + " " + counts;
}

}  // namespace zpk::host
