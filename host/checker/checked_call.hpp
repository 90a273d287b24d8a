// One call of the checker's calculation checks, and what describes it: the price data of a case
// (a set of ranges over a walk of prices), the argument values, the two fillings of what the host
// leaves undefined, and the call itself with the rules every call must keep. The fixed cases
// (check_calls.cpp) and the fuzz calls (fuzz_calls.cpp) are made of these.
#ifndef ZPK_HOST_CHECK_CHECKED_CALL_HPP
#define ZPK_HOST_CHECK_CHECKED_CALL_HPP

#include "checker/check_support.hpp"
#include "checker/fault_messages.hpp"
#include "checker/float_environment.hpp"
#include "checker/guarded_call.hpp"
#include "protocol/call_frame.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zpk::host::check {

struct Range {
    int32 first;
    int32 last;
};

// Price data of one kind: how many entries each array has, and the range of each series a library
// may read. Hosts number bars from 1 (entry 0 a slot before the first bar); one set numbers them
// from 0 as well.
struct PriceSet {
    std::string label;
    std::size_t entries;
    Range open, high, low, close, volume, series7;

    int32 largestLastValid() const {
        return std::max({open.last, high.last, low.last, close.last, volume.last, series7.last});
    }
};

// A plausible day-by-day walk: the same numbers on every platform (raw engine output only).
struct Walk {
    std::vector<float> open, high, low, close, volume, openInterest;
};

// `bars` days of it, from `seed`.
Walk walkOf(std::size_t bars, std::uint32_t seed = 20260101u);

// ---- argument values ------------------------------------------------------------------------------

enum class SeriesForm { Whole, Inner, Empty, Drawn };

struct ArgumentChoice {
    SeriesForm series = SeriesForm::Whole;  // DataArrayArg: a copy of close over this range
    Range drawn{0, -1};                     // the range of SeriesForm::Drawn
    float number = 1.0f;                    // NumericArg
    std::string text = "C";                 // StringArg
    int32 id = 0;                           // CustomArg
    std::string label;                      // how the value is shown in messages
};

using ArgumentSet = std::vector<ArgumentChoice>;

// "MyMov(close, 3) on 7 bars": how messages name a call.
std::string callLabel(const FunctionInfo &function, const ArgumentSet &arguments, const PriceSet &prices);

// ---- the undefined bytes of a call ---------------------------------------------------------------

// What the two calls of a case put where the host leaves things undefined: two fillings that differ
// in every such byte. Inputs are padded alike in both, output entries hold a signalling NaN no
// computation produces, and entries beyond the argument counts are decoys a call may follow.
inline constexpr float kOutsideValue = 77.25f;
constexpr UndefinedFill checkerFill(unsigned char byte) {
    UndefinedFill fill;
    fill.byte = fill.errorTextByte = byte;
    fill.outputBits = kSignallingNanBits;
    fill.beyondCount = UndefinedFill::BeyondCount::Decoys;
    fill.padValue = kOutsideValue;
    return fill;
}
inline constexpr UndefinedFill kFirst = [] {
    UndefinedFill fill = checkerFill(0xA5);
    fill.outputFirst = static_cast<int32>(0xA5A5A5A5);
    fill.outputLast = 7;
    fill.series6First = 0;
    fill.series6Last = 1;
    fill.decoyValue = 3.0f;
    fill.decoyText = "decoy one";
    return fill;
}();
inline constexpr UndefinedFill kSecond = [] {
    UndefinedFill fill = checkerFill(0x5A);
    fill.outputFirst = -7;
    fill.outputLast = 123456;
    fill.series6First = 2;
    fill.series6Last = 1;
    fill.decoyValue = 9999.0f;
    fill.decoyText = "OHLCVI decoy";
    return fill;
}();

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
    // The same call with the records and arrays in guarded pages laid out as `layout` says: a read or
    // write where the call must not ends the process with a finding that names it.
    void callGuarded(Findings &findings, const std::string &label, GuardLayout layout,
                     const FloatControls &controls = defaultControls());
    // The same call from one of several threads: nothing announced, nothing checked but the result.
    void callFromThread() {
        frame_.callWith([&](auto... records) { return callStackChecked(function_.calculate, records...).status; });
    }
    // Every rule of one call; `label` names the call in messages.
    void checkRules(const std::string &label, Findings &findings) const;
    ReportedResult result() const;

private:
    void addArguments(const ArgumentSet &arguments, const Walk &walk, bool countsUndefined, unsigned char byte);
    void noteControls(Findings &findings, const std::string &label, const FloatControls &controls,
                      const FloatControls &returned) const;
    void checkStatus(const std::string &label, Findings &findings) const;
    void checkInputs(const std::string &label, Findings &findings) const;
    void checkOutput(const std::string &label, Findings &findings) const;
    void report(Findings &findings, Rule rule, const std::string &key, const std::string &label,
                const std::string &what) const {
        findings.add(rule, function_.name, key, label + ": " + what);
    }
    void report(Findings &findings, const FaultFinding<GrowingText> &finding, const std::string &label) const {
        report(findings, finding.rule, finding.key.text(), label, finding.message.text());
    }

    const FunctionInfo &function_;
    int32 largestLastValid_;  // a call writes output entries 0 up to this one at most: the largest
                              // lastValid of the price series and the data arguments
    CallFrame frame_;
};

bool sameResult(const ReportedResult &a, const ReportedResult &b);

// The results of one case's calls: the first filling of the undefined bytes, the second, and the
// first again. A function seen to keep state is named once for that and not blamed on anything else.
void compareRepeats(const FunctionInfo &function, const std::string &label, const ReportedResult &first,
                    const ReportedResult &second, const ReportedResult &again, bool &keepsState, Findings &findings);

}  // namespace zpk::host::check

#endif
