#include "checker/check.hpp"

#include "base/encoding.hpp"
#include "base/input_error.hpp"
#include "checker/check_support.hpp"
#include "checker/child_process.hpp"
#include "checker/guarded_call.hpp"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <map>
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

// ---- the lines a child tells its parent -------------------------------------------------------------
//
//   D <functionCount> <name>...             the protocol is done; the functions whose calls follow
//   B <step> <rule> <function> <label>      a call begins
//   E                                       it returned
//   U                                       the fuzz calls begin
//   F <rule> <function> <key> <message>     a finding
//   X                                       the finding before was a guarded call's fault: the
//                                           child ends now, and that call needs no finding of its own
//   Z                                       every step is made
//
// Fields are separated by tabs; a tab, a line end or a backslash inside one is escaped.

std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::string> fieldsOfLine(const std::string &line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string lineOf(const std::vector<std::string> &fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : "\t") + escaped(fields[i]);
    return line;
}

// The child's events, told to the parent line by line.
class ParentChannel : public check::CheckEvents {
public:
    explicit ParentChannel(std::string channel) : channel_(std::move(channel)) {}
    void functionsDescribed(int32 functionCount, const std::vector<std::string> &callable) override {
        std::vector<std::string> fields = {"D", std::to_string(functionCount)};
        fields.insert(fields.end(), callable.begin(), callable.end());
        tell(fields);
    }
    void callStarted(std::size_t step, Rule rule, const std::string &function, const std::string &label) override {
        tell({"B", std::to_string(step), check::nameOf(rule), function, label});
    }
    void callEnded() override { tell({"E"}); }
    void fuzzBegins() override { tell({"U"}); }
    void finding(Rule rule, const std::string &function, const std::string &key, const std::string &message) override {
        tell({"F", check::nameOf(rule), function, key, message});
    }
    void allDone() { tell({"Z"}); }

    // A guarded call's fault, told from the fault handler: the line is put together without the heap.
    static void tellGuardFault(void *context, const char *rule, const char *function, const char *key,
                               const char *message) {
        char line[4096];
        std::size_t size = 0;
        auto add = [&](const char *text, bool escape) {
            for (; *text != '\0' && size + 4 < sizeof line; ++text) {
                const char c = *text;
                const char escapedAs = c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\0';
                if (escape && escapedAs != '\0') {
                    line[size++] = '\\';
                    line[size++] = escapedAs;
                } else {
                    line[size++] = c;
                }
            }
        };
        add("F\t", false);
        for (const char *field : {rule, function, key}) {
            add(field, true);
            add("\t", false);
        }
        add(message, true);
        add("\nX\n", false);
        check::tellParentBytes(static_cast<ParentChannel *>(context)->channel_, line, size);
    }

private:
    void tell(const std::vector<std::string> &fields) { check::tellParent(channel_, lineOf(fields)); }
    std::string channel_;
};

std::string quotedForShell(const std::string &word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                "0123456789_-+=./:@,") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The fuzz calls, one step each from `step` on: until the time is up or the calls are made. The
// time runs from the first fuzz call this process makes; a parent gives a later child what is left.
void fuzzSteps(const ChildAssignment &assignment, const check::ProtocolResult &protocol, std::size_t step,
               Findings &findings) {
    std::vector<const check::DescribedFunction *> functions;
    for (const check::DescribedFunction &function : protocol.callable) {
        if (function.argumentsUsable) functions.push_back(&function);
    }
    const FuzzPlan &fuzz = assignment.fuzz;
    const std::size_t calls = fuzz.replay ? 1 : fuzz.calls;
    const auto began = std::chrono::steady_clock::now();
    bool announced = false;
    for (std::size_t k = 0; calls == 0 || k < calls; ++k, ++step) {
        if (step < assignment.firstStep) continue;
        if (!announced) {
            findings.events().fuzzBegins();
            announced = true;
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
        if (!fuzz.replay && spent.count() >= fuzz.seconds) break;
        const std::uint64_t number = fuzz.firstNumber + k;
        const std::string replay = "zpkhost check --fuzz-seed " + std::to_string(number) + " " +
                                   quotedForShell(assignment.modulePath);
        findings.setStep(step);
        check::fuzzCall(functions, number, replay, findings);
    }
}

// The steps of a module's check from `assignment.firstStep` on. Step 0 loads the module and runs
// the query protocol; every later step is one case of one function. A child that starts later
// than step 0 runs the protocol again, quietly, to learn the functions, and takes up the count.
void checkSteps(const ChildAssignment &assignment, const RuleSelection &rules, check::CheckEvents &events) {
    Findings protocolFindings(events, rules, assignment.firstStep > 0);
    events.callStarted(0, Rule::Returns, {}, "loading the module (its load notification)");
    std::string why;
    Module module = Module::open(assignment.modulePath, why);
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
    const check::CalculationPlan plan{std::max<std::size_t>(assignment.firstStep, 1), &assignment.skipped};
    std::size_t step = 1;
    for (const check::DescribedFunction &function : protocol.callable) {
        if (function.argumentsUsable && !assignment.fuzz.replay) step = check::checkCalculation(function, step, plan, findings);
    }
    if (assignment.fuzz.active()) fuzzSteps(assignment, protocol, step, findings);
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
        const std::vector<std::string> f = fieldsOfLine(line);
        auto rule = [](const std::string &name) { return check::ruleNamed(name).value_or(Rule::Returns); };
        if (f[0] == "D" && f.size() >= 2) {
            functionsDescribed(static_cast<int32>(std::stol(f[1])), std::vector<std::string>(f.begin() + 2, f.end()));
        } else if (f[0] == "B" && f.size() == 5) {
            callStarted(std::stoul(f[1]), rule(f[2]), f[3], f[4]);
        } else if (f[0] == "E") {
            callEnded();
        } else if (f[0] == "U") {
            fuzzBegins();
        } else if (f[0] == "F" && f.size() == 5) {
            finding(rule(f[1]), f[2], f[3], f[4]);
        } else if (f[0] == "X") {
            faultTold_ = true;
        }
        return f[0] == "Z";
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

// A new process can take a while to start (under an emulator especially): the first line of a
// child is given at least this long.
constexpr double kStartSeconds = 30.0;

// The check of one module in child processes: one makes the calls until it ends; if it ended in a
// call, that call is a finding and a new child takes up at the next step. A function that ran past
// the time limit has its remaining calls skipped, each of which would cost the limit again.
void checkIsolated(const std::string &path, const CheckOptions &options, ModuleTally &tally) {
    ChildAssignment assignment{path, 0, {}, {}, options.fuzz};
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
        checkSteps(ChildAssignment{path, 0, {}, {}, options.fuzz}, options.rules, tally);
    } else {
        checkIsolated(path, options, tally);
    }
    ModuleOutcome outcome = tally.outcome();
    sink.moduleChecked(outcome);
    return outcome;
}

int runCheckChild(const ChildAssignment &assignment, const RuleSelection &rules) {
    check::prepareChildProcess();
    ParentChannel parent(assignment.channel);
    check::installGuardFaultHandler(&ParentChannel::tellGuardFault, &parent);
    checkSteps(assignment, rules, parent);
    parent.allDone();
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
