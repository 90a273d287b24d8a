// What the two halves of the checker share: the events a check tells and its findings, records
// with guard bytes behind them, and the reading of text fields.
#ifndef ZPK_HOST_CHECK_SUPPORT_HPP
#define ZPK_HOST_CHECK_SUPPORT_HPP

#include "checker/check.hpp"
#include "checker/rules.hpp"
#include "protocol/loaded_plugin.hpp"
#include "protocol/module.hpp"
#include "protocol/stack_checked_call.hpp"
#include "zpk/zpk.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zpk::host::check {

// What a check tells as it goes: the calls it makes, in order, and the rules they break. The
// checker in a child process sends these to its parent, which is how a crash or a hang is traced to
// the call that caused it.
class CheckEvents {
public:
    virtual ~CheckEvents() = default;
    // The protocol is done: the number of functions announced and those whose calls follow.
    virtual void functionsDescribed(int32 functionCount, const std::vector<std::string> &callable) = 0;
    // A call into the module begins: its step (see checkSteps), the rule a call that never returns
    // breaks, the function it belongs to (empty for the queries) and how it is made.
    virtual void callStarted(std::size_t step, Rule rule, const std::string &function,
                             const std::string &label) = 0;
    virtual void callEnded() = 0;
    // The fuzz calls begin (after the calls of the rules), for the parent to keep the fuzz time.
    virtual void fuzzBegins() {}
    // A rule this run could not check, and why (the system refused the filter of system calls).
    virtual void ruleSkipped(Rule, const std::string &) {}
    // `key` tells findings apart: the same rule, function and key is one finding however often.
    virtual void finding(Rule rule, const std::string &function, const std::string &key,
                         const std::string &message) = 0;
};

// The checker's side of the events: calls are announced, findings of the selected rules passed on.
// While a new child process repeats the query protocol to get back to where its predecessor
// stopped, findings are held back (`quiet`): they were told the first time.
class Findings {
public:
    Findings(CheckEvents &events, const RuleSelection &rules, bool quiet)
        : events_(events), rules_(rules), quiet_(quiet) {}

    bool selected(Rule rule) const { return rules_.selected(rule); }
    void add(Rule rule, const std::string &function, const std::string &key, const std::string &message) {
        if (!quiet_ && selected(rule)) events_.finding(rule, function, key, message);
    }
    // Module-wide findings: those of the query protocol.
    void add(Rule rule, const std::string &key, const std::string &message) { add(rule, std::string(), key, message); }

    void setStep(std::size_t step) { step_ = step; }
    std::size_t step() const { return step_; }

    // Calls `entry` with `args` as one announced call, through the stack check; a callee that
    // leaves argument bytes on the stack, removes too many or changes a kept register is a finding.
    template <class Fn, class... Args>
    int32 call(Rule rule, const std::string &function, const std::string &label, Fn entry, Args... args) {
        events_.callStarted(step_, rule, function, label);
        const StackCheckedResult result = callStackChecked(entry, args...);
        events_.callEnded();
        noteStack(function, label, result);
        return result.status;
    }
    void noteStack(const std::string &function, const std::string &label, const StackCheckedResult &checked);

    CheckEvents &events() { return events_; }

private:
    CheckEvents &events_;
    const RuleSelection &rules_;
    bool quiet_;
    std::size_t step_ = 0;
};

// A record of the host with guard bytes behind it, everything filled with one byte first, so
// that every byte a call writes can be seen, also those beyond the record.
template <class Record>
class Guarded {
public:
    static constexpr std::size_t kGuardBytes = 64;

    explicit Guarded(unsigned char fill) : fill_(fill) {
        new (bytes_) Record;
        std::memset(bytes_, fill, sizeof bytes_);
        std::memcpy(before_, bytes_, sizeof(Record));
    }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    Record *get() { return reinterpret_cast<Record *>(bytes_); }
    const Record &record() const { return *reinterpret_cast<const Record *>(bytes_); }

    bool unchanged() const { return std::memcmp(before_, bytes_, sizeof(Record)) == 0; }
    bool guardIntact() const {
        for (std::size_t i = sizeof(Record); i < sizeof bytes_; ++i) {
            if (bytes_[i] != fill_) return false;
        }
        return true;
    }
    // Whether the bytes from `offset` on, `size` of them, are as they were filled.
    bool bytesUnchanged(std::size_t offset, std::size_t size) const {
        return std::memcmp(before_ + offset, bytes_ + offset, size) == 0;
    }

private:
    alignas(16) unsigned char bytes_[sizeof(Record) + kGuardBytes];
    unsigned char before_[sizeof(Record)];
    unsigned char fill_;
};

// Why `text` is not a text of single-byte Windows-1252 characters, or nothing when it is.
std::optional<std::string> characterProblem(const std::string &text);

// A function as the protocol described it, with what the calculation checks need.
struct DescribedFunction {
    int32 index = 0;
    FunctionInfo info;           // name, arguments (types and choices); calculate when exported
    bool argumentsUsable = false;  // every argument described, of a known type, within MaxArgs
};

struct ProtocolResult {
    int32 functionCount = 0;                 // as ZPKInfo announced it
    std::vector<DescribedFunction> callable; // the functions whose entry points can be called
};

// Runs the query protocol in the host's order and again in reverse, and checks every answer, the
// failure paths and the exports.
ProtocolResult checkProtocol(const Module &module, Findings &findings);

class CallingThreads;

// How many threads call one function at once under the threads rule.
constexpr int kCallingThreads = 4;

// How the calculation checks run: the time and the steps to leave out.
struct CalculationPlan {
    std::size_t firstStep = 1;                    // steps before it were made by an earlier process
    const std::set<std::string> *skipped = nullptr;  // functions whose remaining calls are skipped
    // The threads of the threads rule, started before the system-call filter (kCallingThreads of
    // them); without them, threads are started for each function.
    CallingThreads *threads = nullptr;
};

// Calls `function` with empty, minimal and ordinary price data and every argument variant: each
// case is one step, numbered on from `step`, made of a call, the same call over other undefined
// bytes, the first again, one in a host's floating-point environment (where the platform lets the
// checker set one) and two in guarded pages, one per layout; one step more calls it from several
// threads at once. Returns the step after its last.
std::size_t checkCalculation(const DescribedFunction &function, std::size_t step, const CalculationPlan &plan,
                             Findings &findings);

// The fuzz calls of the module at `modulePath`, one step each from `step` on, until the plan's time
// is up or its calls are made; steps before `firstStep` were made by an earlier process. The time
// runs from the first fuzz call this process makes: a parent gives a later child what is left.
void fuzzSteps(const FuzzPlan &fuzz, const std::string &modulePath, const ProtocolResult &protocol, std::size_t step,
               std::size_t firstStep, Findings &findings);

}  // namespace zpk::host::check

#endif
