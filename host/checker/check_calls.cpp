// The calculation half of the checker: every function called the way hosts may call it, with no
// bars, one bar, a few and many, with each argument varied in turn. Each case is called with one
// filling of everything the host leaves undefined (hostData, series6, what follows the price record,
// argument entries beyond the counts, the output range before the call), with another, with the
// first again, and once more in a host's floating-point environment; then the function is called
// from several threads at once. Every call must return 0 or 1, fail only with a NUL-terminated
// message and the empty range 0..-1, leave errorText alone when it succeeds, write nothing but its
// output entries within the bars and its output range, give the same result every time, and give
// the caller's floating-point controls back.
#include "base/float_text.hpp"
#include "base/threads_together.hpp"
#include "checker/check_support.hpp"
#include "checker/float_environment.hpp"
#include "protocol/call_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

namespace zpk::host::check {

namespace {

struct Range {
    int32 first;
    int32 last;
};

// Price data of one kind: how many entries each array has, and the range of each series a library
// may read. Hosts number bars from 1 (entry 0 a slot before the first bar); one set numbers them
// from 0 as well.
struct PriceSet {
    const char *label;
    std::size_t entries;
    Range open, high, low, close, volume, series7;

    int32 largestLastValid() const {
        return std::max({open.last, high.last, low.last, close.last, volume.last, series7.last});
    }
};

std::vector<PriceSet> priceSets() {
    const Range none{0, -1}, one{1, 1}, seven{1, 7}, all{1, 250}, fromZero{0, 249};
    return {
        {"no bars", 1, none, none, none, none, none, none},
        {"1 bar", 2, one, one, one, one, one, one},
        {"7 bars", 8, seven, seven, seven, seven, seven, seven},
        {"250 bars", 251, all, all, all, all, all, all},
        {"250 bars, each series with a range of its own", 251,
         {4, 250}, {1, 246}, {3, 248}, {1, 250}, {11, 241}, {6, 250}},
        {"250 bars numbered from 0", 250, fromZero, fromZero, fromZero, fromZero, fromZero, fromZero},
    };
}

// A plausible day-by-day walk: the same numbers on every platform (raw engine output only).
struct Walk {
    std::vector<float> open, high, low, close, volume, openInterest;
};

Walk walkOf(std::size_t bars, std::uint32_t seed = 20260101u) {
    std::mt19937 engine(seed);
    Walk walk;
    double close = 100.0;
    for (std::size_t i = 0; i < bars; ++i) {
        const double step = (static_cast<double>(engine() % 2001) - 1000.0) / 500.0;
        const double open = close;
        close = std::max(1.0, close + step + 3.0 * std::sin(static_cast<double>(i) / 9.0) / 9.0);
        const double spread = static_cast<double>(engine() % 300) / 100.0;
        walk.open.push_back(static_cast<float>(open));
        walk.close.push_back(static_cast<float>(close));
        walk.high.push_back(static_cast<float>(std::max(open, close) + spread));
        walk.low.push_back(static_cast<float>(std::min(open, close) - spread / 2.0));
        walk.volume.push_back(static_cast<float>(100000 + engine() % 900000));
        walk.openInterest.push_back(static_cast<float>(5000 + i * 3));
    }
    return walk;
}

// ---- argument values ------------------------------------------------------------------------------

enum class SeriesForm { Whole, Inner, Empty };

struct ArgumentChoice {
    SeriesForm series = SeriesForm::Whole;  // DataArrayArg: a copy of close over this range
    float number = 1.0f;                    // NumericArg
    std::string text = "C";                 // StringArg
    int32 id = 0;                           // CustomArg
    std::string label;                      // how the value is shown in messages
};

using ArgumentSet = std::vector<ArgumentChoice>;

std::string seriesLabel(SeriesForm form) {
    switch (form) {
    case SeriesForm::Whole: return "close";
    case SeriesForm::Inner: return "close[first+3..last-3]";
    default: return "an empty series";
    }
}

ArgumentChoice baselineChoice(const ArgumentInfo &arg) {
    ArgumentChoice choice;
    switch (arg.type) {
    case DataArrayArg: choice.label = seriesLabel(choice.series); break;
    case NumericArg: choice.label = formatValue(choice.number); break;
    case StringArg: choice.label = "\"" + choice.text + "\""; break;
    default:
        choice.id = arg.choices.front().id;
        choice.label = arg.choices.front().text;
    }
    return choice;
}

// The other values tried for `arg`, one at a time, the others at their baseline.
std::vector<ArgumentChoice> variantsOf(const ArgumentInfo &arg) {
    std::vector<ArgumentChoice> variants;
    ArgumentChoice choice = baselineChoice(arg);
    switch (arg.type) {
    case DataArrayArg:
        for (SeriesForm form : {SeriesForm::Inner, SeriesForm::Empty}) {
            choice.series = form;
            choice.label = seriesLabel(form);
            variants.push_back(choice);
        }
        break;
    case NumericArg:
        for (float number : {0.0f, -1.0f, 2.5f, 10.0f, 1e6f, std::numeric_limits<float>::quiet_NaN()}) {
            choice.number = number;
            choice.label = formatValue(number);
            variants.push_back(choice);
        }
        break;
    case StringArg:
        for (std::string text : {std::string(), std::string("OHLCVI"), std::string("ohlc"),
                                 std::string("Zz 9?"), std::string(150, 'C')}) {
            choice.text = text;
            choice.label = text.size() > 20 ? "\"" + text.substr(0, 8) + "...\" (" +
                                                  std::to_string(text.size()) + " characters)"
                                            : "\"" + text + "\"";
            variants.push_back(choice);
        }
        break;
    default:
        for (const CustomChoice &custom : arg.choices) {
            bool seen = custom.id == arg.choices.front().id;
            for (const ArgumentChoice &earlier : variants) seen = seen || earlier.id == custom.id;
            if (seen) continue;
            choice.id = custom.id;
            choice.label = custom.text;
            variants.push_back(choice);
        }
    }
    return variants;
}

std::vector<ArgumentSet> argumentSets(const FunctionInfo &function) {
    ArgumentSet baseline;
    for (const ArgumentInfo &arg : function.args) baseline.push_back(baselineChoice(arg));
    std::vector<ArgumentSet> sets = {baseline};
    for (std::size_t a = 0; a < function.args.size(); ++a) {
        for (const ArgumentChoice &variant : variantsOf(function.args[a])) {
            ArgumentSet set = baseline;
            set[a] = variant;
            sets.push_back(set);
        }
    }
    return sets;
}

std::string callLabel(const FunctionInfo &function, const ArgumentSet &arguments, const PriceSet &prices) {
    std::string label = function.name + "(";
    for (std::size_t a = 0; a < arguments.size(); ++a) {
        if (a != 0) label += ", ";
        label += arguments[a].label;
    }
    return label + ") on " + prices.label;
}

// ---- the undefined bytes of a call ---------------------------------------------------------------

// What the two calls of a case put where the host leaves things undefined: two fillings that differ
// in every such byte. Inputs are padded alike in both, output entries hold a quiet NaN no
// computation produces.
constexpr std::uint32_t kOutputFill = 0x7FA5A5A5;
constexpr float kOutsideValue = 77.25f;
const UndefinedFill kFirst{0xA5, 0xA5, kOutputFill, static_cast<int32>(0xA5A5A5A5), 7, 0, 1,
                           UndefinedFill::BeyondCount::Decoys, 3.0f, "decoy one", kOutsideValue};
const UndefinedFill kSecond{0x5A, 0x5A, kOutputFill, -7, 123456, 2, 1,
                            UndefinedFill::BeyondCount::Decoys, 9999.0f, "OHLCVI decoy", kOutsideValue};

// ---- one call --------------------------------------------------------------------------------------

// What a call left behind that the two calls of a case must agree on.
struct ReportedResult {
    int32 status;
    int32 firstValid;
    int32 lastValid;
    std::string errorText;
    std::vector<std::uint32_t> reportedBits;  // the output entries of the reported bars
};

// One call of the checker: the frame laid out from a price set and an argument set, and the rules
// the call must keep.
class CheckedCall {
public:
    CheckedCall(const FunctionInfo &function, const PriceSet &set, const Walk &walk,
                const ArgumentSet &arguments, const UndefinedFill &fill);

    // One announced call under `controls`; a callee that leaves bytes on the stack, changes a kept
    // register or returns with other control words is a finding of its own.
    void call(Findings &findings, Rule rule, const std::string &label, const FloatControls &controls);
    // The same call from one of several threads: nothing announced, nothing checked but the result.
    void callFromThread() {
        frame_.callWith([&](auto... records) { return callStackChecked(function_.calculate, records...).status; });
    }
    // Every rule of one call; `label` names the call in messages.
    void checkRules(const std::string &label, Findings &findings) const;
    ReportedResult result() const;

private:
    void addArguments(const ArgumentSet &arguments, const Walk &walk, bool countsUndefined, unsigned char byte);
    void checkStatus(const std::string &label, Findings &findings) const;
    void checkInputs(const std::string &label, Findings &findings) const;
    void checkOutput(const std::string &label, Findings &findings) const;
    void report(Findings &findings, Rule rule, const std::string &key, const std::string &label,
                const std::string &what) const {
        findings.add(rule, function_.name, key, label + ": " + what);
    }

    const FunctionInfo &function_;
    int32 largestLastValid_;  // a call writes output entries 0 up to this one at most
    CallFrame frame_;
};

CheckedCall::CheckedCall(const FunctionInfo &function, const PriceSet &set, const Walk &walk,
                         const ArgumentSet &arguments, const UndefinedFill &fill)
    : function_(function), largestLastValid_(set.largestLastValid()), frame_(set.entries, fill) {
    frame_.setPrices(Series(walk.open, set.open.first, set.open.last),
                     Series(walk.high, set.high.first, set.high.last),
                     Series(walk.low, set.low.first, set.low.last),
                     Series(walk.close, set.close.first, set.close.last),
                     Series(walk.volume, set.volume.first, set.volume.last),
                     Series(walk.openInterest, set.series7.first, set.series7.last));
    // A function without arguments reads none of the argument records, not even their counts.
    addArguments(arguments, walk, function.args.empty() && fill.byte != kFirst.byte, fill.byte);
}

void CheckedCall::addArguments(const ArgumentSet &arguments, const Walk &walk, bool countsUndefined,
                               unsigned char byte) {
    const Range close = {frame_.prices.close.firstValid, frame_.prices.close.lastValid};
    for (std::size_t a = 0; a < arguments.size(); ++a) {
        const ArgumentChoice &choice = arguments[a];
        switch (function_.args[a].type) {
        case DataArrayArg: {
            Range range = close;
            if (choice.series == SeriesForm::Inner) range = Range{close.first + 3, close.last - 3};
            if (choice.series == SeriesForm::Empty || range.first > range.last) range = Range{0, -1};
            frame_.addData(Series(walk.close, range.first, range.last),
                           "its data-array argument " + function_.args[a].name);
            break;
        }
        case NumericArg: frame_.addNumber(choice.number); break;
        case StringArg: frame_.addText(choice.text); break;
        default: frame_.addCustom(choice.id);
        }
    }
    if (countsUndefined) {
        const int32 garbage = static_cast<int32>(0x01010101u * byte);
        frame_.data.count = frame_.numeric.count = frame_.strings.count = frame_.custom.count = garbage;
    }
}

void CheckedCall::checkStatus(const std::string &label, Findings &findings) const {
    const int32 status = frame_.status();
    if (status != StatusSuccess && status != StatusFailure) {
        report(findings, Rule::Status, "status", label, "returned " + std::to_string(status) + " (want 0 or 1)");
        return;
    }
    if (status == StatusFailure) {
        if (!readField(frame_.result.errorText).terminated) {
            report(findings, Rule::FailureForm, "errorText", label, "failed without a NUL-terminated errorText within its " + std::to_string(TextFieldSize) + " bytes");
        }
        if (frame_.firstValid() != 0 || frame_.lastValid() != -1) {
            report(findings, Rule::FailureForm, "failRange", label,
                   "failed but reported the range " + std::to_string(frame_.firstValid()) + ".." +
                       std::to_string(frame_.lastValid()) + " (a failed call reports 0..-1)");
        }
    } else if (!frame_.errorTextUntouched()) {
        report(findings, Rule::FailureForm, "successText", label, "succeeded but wrote into errorText");
    }
}

void CheckedCall::checkInputs(const std::string &label, Findings &findings) const {
    for (const CallFrame::InputChange &change : frame_.changedInputs()) {
        switch (change.kind) {
        case CallFrame::InputChange::Series:
            report(findings, Rule::ReadOnlyInputs, "input" + change.what, label,
                   "wrote into " + change.what + " (at bar " + std::to_string(change.bar) +
                       "); input series are read only");
            break;
        case CallFrame::InputChange::Decoy: report(findings, Rule::ReadOnlyInputs, "inputDecoy", label, "wrote into " + change.what); break;
        case CallFrame::InputChange::Text: report(findings, Rule::ReadOnlyInputs, "inputText", label, "wrote into " + change.what); break;
        default: report(findings, Rule::ReadOnlyInputs, change.what, label, "changed " + change.what + ", which belongs to the host");
        }
    }
}

void CheckedCall::checkOutput(const std::string &label, Findings &findings) const {
    const std::string allowed = "0 to the largest lastValid of the series it was given (" +
                                std::to_string(largestLastValid_) + ")";
    if (const std::optional<long long> entry = frame_.writeOutside(0, largestLastValid_)) {
        report(findings, Rule::OutputBounds, "outputBeyond", label,
               "wrote output entry " + std::to_string(*entry) + ", outside the entries " + allowed);
    }
    const bool nonEmpty = frame_.firstValid() <= frame_.lastValid();
    if (frame_.status() == StatusSuccess && nonEmpty &&
        (frame_.firstValid() < 0 || frame_.lastValid() > largestLastValid_)) {
        report(findings, Rule::OutputBounds, "rangeBeyond", label,
               "reported the range " + std::to_string(frame_.firstValid()) + ".." +
                   std::to_string(frame_.lastValid()) + ", which reaches outside " + allowed);
    }
}

void CheckedCall::checkRules(const std::string &label, Findings &findings) const {
    checkStatus(label, findings);
    checkInputs(label, findings);
    checkOutput(label, findings);
}

ReportedResult CheckedCall::result() const {
    const CallOutcome outcome = frame_.outcome();
    ReportedResult result{outcome.status, outcome.firstValid, outcome.lastValid, {}, {}};
    if (outcome.status == StatusFailure) result.errorText = outcome.errorText;
    const long long first = std::max<long long>(outcome.firstValid, 0);
    const long long last = std::min<long long>(outcome.lastValid, static_cast<long long>(outcome.output.size()) - 1);
    for (long long bar = first; bar <= last; ++bar) {
        result.reportedBits.push_back(bitsOf(outcome.output[static_cast<std::size_t>(bar)]));
    }
    return result;
}

bool sameResult(const ReportedResult &a, const ReportedResult &b) {
    return a.status == b.status && a.firstValid == b.firstValid && a.lastValid == b.lastValid &&
           a.errorText == b.errorText && a.reportedBits == b.reportedBits;
}

void CheckedCall::call(Findings &findings, Rule rule, const std::string &label, const FloatControls &controls) {
    StackCheckedResult checked{};
    findings.events().callStarted(findings.step(), rule, function_.name, label);
    const FloatControls returned = runUnderControls(controls, [&] {
        frame_.callWith([&](auto... records) {
            checked = callStackChecked(function_.calculate, records...);
            return checked.status;
        });
    });
    findings.events().callEnded();
    findings.noteStack(function_.name, label, checked);
    if (returned != controls) {
        findings.add(Rule::FloatEnvironment, function_.name, "controls",
                     label + ": returned with the caller's floating-point controls changed (" +
                         describeChange(controls, returned) + ")");
    }
}

// How many threads call one function at once, how many calls each makes, and how many different
// calls they share out: threads that work on different data at the same moment are what shows a
// scratch array or any other data a module shares between calls.
constexpr int kThreads = 4;
constexpr int kCallsPerThread = 8;
constexpr std::size_t kThreadCases = 8;

struct ThreadCase {
    PriceSet set;
    Walk walk;
    ArgumentSet arguments;
    std::string label;
    ReportedResult alone;
};

// The cases the threads share: each argument set in turn over the ordinary price sets (bars from 1,
// ranges of their own, bars from 0), up to kThreadCases, each on prices of its own, so that a call
// that works in another's data gives other numbers.
std::vector<ThreadCase> threadCases(const FunctionInfo &function) {
    const std::vector<PriceSet> sets = priceSets();
    const PriceSet ordinary[] = {sets[3], sets[4], sets[5]};
    const std::vector<ArgumentSet> arguments = argumentSets(function);
    const std::size_t count = std::min(kThreadCases, std::max<std::size_t>(arguments.size(), std::size(ordinary)));
    std::vector<ThreadCase> cases;
    for (std::size_t c = 0; c < count; ++c) {
        const PriceSet &set = ordinary[c % std::size(ordinary)];
        const ArgumentSet &args = arguments[c % arguments.size()];
        const auto seed = static_cast<std::uint32_t>(20260201u + c);
        cases.push_back(ThreadCase{set, walkOf(set.entries, seed), args, callLabel(function, args, set), {}});
    }
    return cases;
}

// Every case from kThreads threads at once, each call with records of its own, against the result
// of the same call made alone.
void checkThreads(const FunctionInfo &function, Findings &findings) {
    std::vector<ThreadCase> cases = threadCases(function);
    for (ThreadCase &c : cases) {
        CheckedCall alone(function, c.set, c.walk, c.arguments, kFirst);
        alone.call(findings, Rule::Returns, c.label, defaultControls());
        c.alone = alone.result();
    }
    std::vector<std::size_t> differing(kThreads, cases.size());  // per thread: a case that differed
    findings.events().callStarted(findings.step(), Rule::Threads, function.name,
                                  function.name + "() from " + std::to_string(kThreads) + " threads at once, on " +
                                      std::to_string(cases.size()) + " different calls");
    runTogether(kThreads, [&](int t) {
        for (int k = 0; k < kCallsPerThread; ++k) {
            const std::size_t c = static_cast<std::size_t>(t + k) % cases.size();
            CheckedCall call(function, cases[c].set, cases[c].walk, cases[c].arguments, kFirst);
            call.callFromThread();
            if (!sameResult(call.result(), cases[c].alone)) differing[static_cast<std::size_t>(t)] = c;
        }
    });
    findings.events().callEnded();
    for (std::size_t c : differing) {
        if (c == cases.size()) continue;
        findings.add(Rule::Threads, function.name, "threads",
                     cases[c].label + ": gave other results while " + std::to_string(kThreads) +
                         " threads called the function at once, each with records of its own, than when "
                         "called alone");
        break;
    }
}

}  // namespace

std::size_t checkCalculation(const DescribedFunction &described, std::size_t step, const CalculationPlan &plan,
                             Findings &findings) {
    const FunctionInfo &function = described.info;
    const bool skipped = plan.skipped != nullptr && plan.skipped->count(function.name) != 0;
    const bool checkFloat = floatControlsAvailable() && findings.selected(Rule::FloatEnvironment);
    // Once a function is seen to keep state, its results are expected to differ from call to call:
    // that is reported once, under its own name, and not blamed on anything else.
    bool keepsState = false;
    for (const PriceSet &set : priceSets()) {
        const Walk walk = walkOf(set.entries);
        for (const ArgumentSet &arguments : argumentSets(function)) {
            const std::size_t thisStep = step++;
            if (skipped || thisStep < plan.firstStep) continue;
            findings.setStep(thisStep);
            const std::string label = callLabel(function, arguments, set);
            CheckedCall first(function, set, walk, arguments, kFirst);
            first.call(findings, Rule::Returns, label, defaultControls());
            first.checkRules(label, findings);
            CheckedCall second(function, set, walk, arguments, kSecond);
            second.call(findings, Rule::Returns, label, defaultControls());
            second.checkRules(label, findings);
            CheckedCall again(function, set, walk, arguments, kFirst);
            again.call(findings, Rule::Returns, label + ", made again", defaultControls());
            const ReportedResult firstResult = first.result();
            if (!sameResult(firstResult, again.result())) {
                keepsState = true;
                findings.add(Rule::NoState, function.name, "state",
                             label + ": gave another result when the same call was made again: its results "
                                     "depend on earlier calls (state kept between calls)");
            } else if (!sameResult(firstResult, second.result())) {
                findings.add(Rule::UndefinedBytes, function.name, "undefined",
                             label + ": gave another result when only bytes the host leaves undefined "
                                     "changed (hostData, series6, entries beyond the argument counts" +
                                 std::string(function.args.empty() ? " and the counts themselves" : "") +
                                 ", the output range before the call)");
            }
            if (checkFloat) {
                const FloatControls host = hostControls();
                const std::string hostLabel = label + ", in a host's floating-point environment (" +
                                              describeControls(host) + ")";
                CheckedCall underHost(function, set, walk, arguments, kFirst);
                underHost.call(findings, Rule::FloatEnvironment, hostLabel, host);
                if (!keepsState && !sameResult(firstResult, underHost.result())) {
                    findings.add(Rule::FloatEnvironment, function.name, "results",
                                 hostLabel + ": gave other results than in the default environment");
                }
            }
        }
    }
    const std::size_t threadStep = step++;
    if (!skipped && threadStep >= plan.firstStep && !keepsState && findings.selected(Rule::Threads)) {
        findings.setStep(threadStep);
        checkThreads(function, findings);
    }
    return step;
}

}  // namespace zpk::host::check
