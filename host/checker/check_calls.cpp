// The calculation half of the checker: every function called the way hosts may call it, with no
// bars, one bar, a few and many, with each argument varied in turn. Each case is called with one
// filling of everything the host leaves undefined (hostData, series6, what follows the price record,
// argument entries beyond the counts, the output range before the call), with another, with the
// first again, once more in a host's floating-point environment, and twice in guarded pages; then
// the function is called from several threads at once. Every call must return 0 or 1, fail only with a NUL-terminated
// message and the empty range 0..-1, leave errorText alone when it succeeds, write nothing but its
// output entries within the bars and its output range, give the same result every time, and give
// the caller's floating-point controls back.
#include "base/float_text.hpp"
#include "base/threads_together.hpp"
#include "checker/calling_threads.hpp"
#include "checker/check_support.hpp"
#include "checker/checked_call.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>

namespace zpk::host::check {

namespace {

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

// How many threads call one function at once, how many calls each makes, and how many different
// calls they share out: threads that work on different data at the same moment are what shows a
// scratch array or any other data a module shares between calls.
constexpr int kThreads = kCallingThreads;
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
void checkThreads(const FunctionInfo &function, CallingThreads *threads, Findings &findings) {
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
    const std::function<void(int)> work = [&](int t) {
        for (int k = 0; k < kCallsPerThread; ++k) {
            const std::size_t c = static_cast<std::size_t>(t + k) % cases.size();
            CheckedCall call(function, cases[c].set, cases[c].walk, cases[c].arguments, kFirst);
            call.callFromThread();
            if (!sameResult(call.result(), cases[c].alone)) differing[static_cast<std::size_t>(t)] = c;
        }
    };
    if (threads != nullptr) {
        threads->run(work);
    } else {
        runTogether(kThreads, work);
    }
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
            compareRepeats(function, label, firstResult, second.result(), again.result(), keepsState, findings);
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
            for (GuardLayout layout : {GuardLayout::EndsAtGuard, GuardLayout::StartsAfterGuard}) {
                const std::string guardedLabel = label + ", " + describeLayout(layout);
                CheckedCall guarded(function, set, walk, arguments, kFirst);
                guarded.callGuarded(findings, guardedLabel, layout);
                guarded.checkRules(guardedLabel, findings);
            }
        }
    }
    const std::size_t threadStep = step++;
    if (!skipped && threadStep >= plan.firstStep && !keepsState && findings.selected(Rule::Threads)) {
        findings.setStep(threadStep);
        checkThreads(function, plan.threads, findings);
    }
    return step;
}

}  // namespace zpk::host::check
