// The fuzz calls: shapes a fixed set of cases never meets (odd lengths, NaN in the last bars, ranges
// that start late, arguments across and beyond their sensible values), each drawn whole from its
// number and made as the fixed cases are, over both fillings and again, guarded.
#include "base/float_text.hpp"
#include "checker/check_support.hpp"
#include "checker/checked_call.hpp"

#include <chrono>
#include <iterator>
#include <limits>
#include <random>

namespace zpk::host::check {

// ---- fuzz calls -------------------------------------------------------------------------------------
//
// A fuzz call is drawn whole from its number: the function, the shape of the data, the values, the
// arguments, the layout and the floating-point environment. Only the engine's raw output is used,
// so that a number draws the same call on every platform, and a finding's number replays it.

namespace {

class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(engine_() % n); }
    bool chance(std::size_t oneIn) { return below(oneIn) == 0; }
    int32 between(int32 low, int32 high) {  // low..high, both included; low when high < low
        return high < low ? low : low + static_cast<int32>(below(static_cast<std::size_t>(high - low) + 1));
    }
    template <class T, std::size_t N>
    const T &among(const T (&values)[N]) { return values[below(N)]; }

private:
    std::mt19937_64 engine_;
};

// A valid range over `entries` entries: often from the first bar to the last, as hosts call;
// otherwise starting and ending anywhere, or empty.
Range drawRange(Draw &draw, std::size_t entries) {
    const int32 last = static_cast<int32>(entries) - 1;
    if (draw.chance(16)) return Range{0, -1};
    const int32 first = draw.chance(2) ? draw.between(0, std::min(1, last)) : draw.between(0, last);
    return Range{first, draw.chance(2) ? last : draw.between(first - 1, last)};
}

std::string rangeText(const Range &range) { return std::to_string(range.first) + ".." + std::to_string(range.last); }

// Bar counts from none to a few thousand, small ones often.
std::size_t drawEntries(Draw &draw) {
    return draw.chance(4) ? 1 + draw.below(12) : 1 + draw.below(4000);
}

// NaN, infinities, denormals and huge values at a few random bars of the price series.
std::string spoilValues(Draw &draw, Walk &walk) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e-40f, -1e-42f, 3e38f, -3e38f};
    std::vector<float> *series[] = {&walk.open, &walk.high, &walk.low, &walk.close, &walk.volume, &walk.openInterest};
    const char letters[] = "OHLCVI";
    std::string text;
    for (std::size_t n = draw.below(4); n > 0; --n) {
        const std::size_t s = draw.below(std::size(series));
        const std::size_t bar = draw.below(series[s]->size());
        const float value = draw.among(specials);
        (*series[s])[bar] = value;
        text += std::string(", ") + formatValue(value) + " at " + letters[s] + "[" + std::to_string(bar) + "]";
    }
    return text;
}

ArgumentChoice drawArgument(Draw &draw, const ArgumentInfo &arg, std::size_t entries) {
    ArgumentChoice choice;
    switch (arg.type) {
    case DataArrayArg:
        choice.series = SeriesForm::Drawn;
        choice.drawn = drawRange(draw, entries);
        choice.label = "close[" + rangeText(choice.drawn) + "]";
        break;
    case NumericArg: {
        const float numbers[] = {0.0f, -1.0f, 1.0f, 2.0f, 2.5f, 7.0f, 14.0f, 100.0f, 1e6f, -1e6f, 3e38f, 1e-40f,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
        choice.number = draw.chance(3) ? static_cast<float>(draw.between(-50, 5000)) : draw.among(numbers);
        choice.label = formatValue(choice.number);
        break;
    }
    case StringArg: {
        const char *texts[] = {"", "C", "O", "H", "L", "V", "I", "OHLCVI", "ohlc", "Zz 9?"};
        if (draw.chance(3)) {
            const std::size_t length = draw.below(400);
            for (std::size_t i = 0; i < length; ++i) choice.text += static_cast<char>(' ' + draw.below(95));
        } else {
            choice.text = draw.among(texts);
        }
        choice.label = choice.text.size() > 20 ? "a text of " + std::to_string(choice.text.size()) + " characters"
                                               : "\"" + choice.text + "\"";
        break;
    }
    default: {
        // Mostly an id the argument offers; otherwise one out of range.
        const int32 outside[] = {-1, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max(), 1000000};
        if (!arg.choices.empty() && !draw.chance(4)) {
            const CustomChoice &custom = arg.choices[draw.below(arg.choices.size())];
            choice.id = custom.id;
            choice.label = custom.text;
        } else {
            choice.id = draw.chance(2) ? draw.among(outside) : draw.between(-20, 20);
            choice.label = "custom id " + std::to_string(choice.id);
        }
    }
    }
    return choice;
}

// Makes fuzz call `number` of one of `functions`: everything about the call is drawn from the
// number alone, so that `replay` (the command line that makes the same call again, quoted in every
// finding it gives) does.
void fuzzCall(const std::vector<const DescribedFunction *> &functions, std::uint64_t number,
              const std::string &replay, Findings &findings) {
    if (functions.empty()) return;
    Draw draw(number);
    const FunctionInfo &function = functions[draw.below(functions.size())]->info;
    PriceSet set;
    set.entries = drawEntries(draw);
    for (Range *range : {&set.open, &set.high, &set.low, &set.close, &set.volume, &set.series7}) {
        *range = drawRange(draw, set.entries);
    }
    Walk walk = walkOf(set.entries, static_cast<std::uint32_t>(number));
    const std::string spoiled = spoilValues(draw, walk);
    ArgumentSet arguments;
    for (const ArgumentInfo &arg : function.args) arguments.push_back(drawArgument(draw, arg, set.entries));
    const GuardLayout layout = draw.chance(2) ? GuardLayout::EndsAtGuard : GuardLayout::StartsAfterGuard;
    const bool underHost = draw.chance(2) && floatControlsAvailable();
    const FloatControls controls = underHost ? hostControls() : defaultControls();

    set.label = std::to_string(set.entries) + " entries (O " + rangeText(set.open) + ", H " + rangeText(set.high) +
                ", L " + rangeText(set.low) + ", C " + rangeText(set.close) + ", V " + rangeText(set.volume) +
                ", I " + rangeText(set.series7) + spoiled + "), " + describeLayout(layout) +
                (underHost ? ", in a host's floating-point environment" : "") + " (fuzz call; replay: " + replay + ")";
    const std::string label = callLabel(function, arguments, set);
    CheckedCall first(function, set, walk, arguments, kFirst);
    first.callGuarded(findings, label, layout, controls);
    first.checkRules(label, findings);
    CheckedCall second(function, set, walk, arguments, kSecond);
    second.call(findings, Rule::Returns, label, controls);
    second.checkRules(label, findings);
    CheckedCall again(function, set, walk, arguments, kFirst);
    again.call(findings, Rule::Returns, label + ", made again", controls);
    bool keepsState = false;
    compareRepeats(function, label, first.result(), second.result(), again.result(), keepsState, findings);
}

std::string quotedForShell(const std::string &word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                "0123456789_-+=./:@,") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

void fuzzSteps(const FuzzPlan &fuzz, const std::string &modulePath, const ProtocolResult &protocol, std::size_t step,
               std::size_t firstStep, Findings &findings) {
    std::vector<const DescribedFunction *> functions;
    for (const DescribedFunction &function : protocol.callable) {
        if (function.argumentsUsable) functions.push_back(&function);
    }
    const std::size_t calls = fuzz.replay ? 1 : fuzz.calls;
    const auto began = std::chrono::steady_clock::now();
    bool announced = false;
    for (std::size_t k = 0; calls == 0 || k < calls; ++k, ++step) {
        if (step < firstStep) continue;
        if (!announced) {
            findings.events().fuzzBegins();
            announced = true;
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
        if (!fuzz.replay && spent.count() >= fuzz.seconds) break;
        const std::uint64_t number = fuzz.firstNumber + k;
        const std::string replay = "zpkhost check --fuzz-seed " + std::to_string(number) + " " + quotedForShell(modulePath);
        findings.setStep(step);
        fuzzCall(functions, number, replay, findings);
    }
}

}  // namespace zpk::host::check
