#include "checker/checked_call.hpp"

#include "base/float_text.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace zpk::host::check {

Walk walkOf(std::size_t bars, std::uint32_t seed) {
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

std::string callLabel(const FunctionInfo &function, const ArgumentSet &arguments, const PriceSet &prices) {
    std::string label = function.name + "(";
    for (std::size_t a = 0; a < arguments.size(); ++a) {
        if (a != 0) label += ", ";
        label += arguments[a].label;
    }
    return label + ") on " + prices.label;
}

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
            if (choice.series == SeriesForm::Drawn) range = choice.drawn;
            if (choice.series == SeriesForm::Empty || range.first > range.last) range = Range{0, -1};
            frame_.addData(Series(walk.close, range.first, range.last),
                           "its data-array argument " + function_.args[a].name);
            // A data argument is a series the call reads: its output may reach as far.
            largestLastValid_ = std::max(largestLastValid_, range.last);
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
        FaultFinding<GrowingText> finding;
        switch (change.kind) {
        case CallFrame::InputChange::Series: inputWritten(finding, change.what.c_str(), change.bar); break;
        case CallFrame::InputChange::Decoy: decoyWritten(finding, change.what.c_str()); break;
        case CallFrame::InputChange::Text: textWritten(finding); break;
        default: recordChanged(finding, change.what.c_str());
        }
        report(findings, finding, label);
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
    noteControls(findings, label, controls, returned);
}

void CheckedCall::callGuarded(Findings &findings, const std::string &label, GuardLayout layout,
                              const FloatControls &controls) {
    StackCheckedResult checked{};
    FloatControls returned = controls;
    frame_.callWith([&](PriceDataRec *prices, DataArgs *data, NumericArgs *numeric, StringArgs *strings,
                        CustomArgs *custom, ResultRec *result) {
        GuardedRecords guarded(frame_, layout, prices, frame_.pricesTail, data, numeric, strings, custom, result);
        guarded.arm(function_.name, label);
        findings.events().callStarted(findings.step(), Rule::Returns, function_.name, label);
        returned = runUnderControls(controls, [&] {
            checked = callStackChecked(function_.calculate, guarded.prices(), guarded.data(), guarded.numeric(),
                                       guarded.strings(), guarded.custom(), guarded.result());
        });
        findings.events().callEnded();
        guarded.copyBack(result);
        return checked.status;
    });
    findings.noteStack(function_.name, label, checked);
    noteControls(findings, label, controls, returned);
}

void CheckedCall::noteControls(Findings &findings, const std::string &label, const FloatControls &controls,
                               const FloatControls &returned) const {
    if (returned != controls) {
        findings.add(Rule::FloatEnvironment, function_.name, "controls",
                     label + ": returned with the caller's floating-point controls changed (" +
                         describeChange(controls, returned) + ")");
    }
}

void compareRepeats(const FunctionInfo &function, const std::string &label, const ReportedResult &first,
                    const ReportedResult &second, const ReportedResult &again, bool &keepsState, Findings &findings) {
    if (!sameResult(first, again)) {
        keepsState = true;
        findings.add(Rule::NoState, function.name, "state",
                     label + ": gave another result when the same call was made again: its results "
                             "depend on earlier calls (state kept between calls)");
    } else if (!sameResult(first, second)) {
        findings.add(Rule::UndefinedBytes, function.name, "undefined",
                     label + ": gave another result when only bytes the host leaves undefined "
                             "changed (hostData, series6, entries beyond the argument counts" +
                         std::string(function.args.empty() ? " and the counts themselves" : "") +
                         ", the output range before the call)");
    }
}

}  // namespace zpk::host::check
