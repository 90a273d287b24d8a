// Fuzz target of the Brevane module: the module as the host loads it, and the fast forms of the
// cycle engine and the channel, each called directly against its plain reference on the input.
#include "library_fuzzer.hpp"

#include "call_rules.hpp"
#include "channel_sweep.hpp"
#include "channel_rules.hpp"
#include "hilbert_period.hpp"
#include "protocol/call_frame.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A call whose reported range would start past the int32 limit reports no bars, 0..-1.
zpk::fuzz::ReportedBars barsReportedFor(const DataArrayRec &series) {
    const std::optional<brevane::ReportedRange> range = brevane::reportedRange(series);
    if (!range) {
        return {0, -1};
    }
    return {range->firstValid, range->lastValid};
}

zpk::fuzz::ReportedBars periodBars(const zpk::host::CallFrame &frame) {
    return barsReportedFor(*frame.data.args[0]);
}
zpk::fuzz::ReportedBars highChannelBars(const zpk::host::CallFrame &frame) {
    return barsReportedFor(frame.prices.high);
}
zpk::fuzz::ReportedBars lowChannelBars(const zpk::host::CallFrame &frame) {
    return barsReportedFor(frame.prices.low);
}

// The cycle is measured on the data argument; the channels are taken over high or low.
constexpr zpk::fuzz::FunctionReads kFunctions[] = {
    {"BrevanePeriod", "", true, periodBars},
    {"ChannelHigh", "H", true, highChannelBars},
    {"ChannelLow", "L", true, lowChannelBars},
};

constexpr zpk::fuzz::LibraryUnderTest kBrevane{"Brevane", kFunctions, sizeof kFunctions / sizeof kFunctions[0]};

// The input read as the channel's numbers and float bars: the price series' firstValid (0..7), an
// alternate length (none, or up to 101.6 before it is bounded) and a multiplier (up to 102), then
// the bars, which are the measured series and the prices alike.
struct ChannelInput {
    int32 first;
    float alternate;
    float multiplier;
    std::vector<float> values;
};

ChannelInput channelInputOf(const std::uint8_t *data, std::size_t size) {
    ChannelInput in{0, 0.0f, 1.0f, {}};
    if (size < 3) return in;
    in.first = data[0] % 8;
    in.alternate = (data[1] & 0x80) != 0 ? static_cast<float>(data[1] & 0x7F) * 0.8f : 0.0f;
    in.multiplier = static_cast<float>(data[2]) * 0.4f;
    // Enough bars for the deepest windows (5000 bars, beyond one summary word of the sweep's ring)
    // and not so many that the reference walk slows every run down.
    const std::size_t bars = std::min<std::size_t>((size - 3) / sizeof(float), 12000);
    in.values.resize(bars);
    if (bars > 0) std::memcpy(in.values.data(), data + 3, bars * sizeof(float));
    return in;
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The engine against its reference over the whole input, then the channel sweep (with the fixed
// window's form when an alternate length is drawn) against the walk, for both twins, on the periods
// measured; a difference aborts, so that libFuzzer keeps the input.
void checkEveryForm(const ChannelInput &in) {
    if (in.values.size() < 2) return;
    const int32 last = static_cast<int32>(in.values.size()) - 1;
    std::vector<float> periods(in.values.size(), 0.0f), referencePeriods = periods;
    if (brevane::CalcHilbertPeriod(in.values.data(), 0, last, periods.data(), last + 1) != brevane::kPeriodMeasured ||
        brevane::CalcHilbertPeriodReference(in.values.data(), 0, last, referencePeriods.data(), last + 1) !=
            brevane::kPeriodMeasured ||
        !sameBits(periods, referencePeriods)) {
        std::abort();
    }

    std::vector<float> values = in.values;
    const DataArrayRec series{values.data(), in.first, last};
    const brevane::LookBackLengths lengths = brevane::boundLookBackLengths(in.multiplier, in.alternate);
    for (const brevane::ChannelTwin *twin : {&brevane::kHighChannel, &brevane::kLowChannel}) {
        // Entries the forms leave unwritten hold the same pattern in both.
        std::vector<float> walked(in.values.size(), -1.5f), swept = walked;
        brevane::sweepChannelReference(*twin, series, periods.data(), periods.size(), lengths, walked.data());
        brevane::sweepChannel(*twin, series, periods.data(), periods.size(), lengths, swept.data());
        if (!sameBits(walked, swept)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return zpk::fuzz::initialize(kBrevane); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    checkEveryForm(channelInputOf(data, size));
    return zpk::fuzz::fuzzOneInput(data, size);
}
