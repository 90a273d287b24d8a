// Fuzz target of the ZENOBAR module: the module as the host loads it, and the forms of the sliding
// window averages that this processor runs, each called directly against the reference sums afresh.
#include "library_fuzzer.hpp"

#include "array_arithmetic.hpp"
#include "moving_average.hpp"
#include "numeric.hpp"
#include "protocol/call_frame.hpp"
#include "signals.hpp"
#include "sliding_block_forms.hpp"
#include "sliding_window_average.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using zpk::fuzz::FunctionReads;
using zpk::fuzz::ReportedBars;
using zpk::host::CallFrame;
using namespace zenobar;

// A range as the module reports it: one whose first bar passes the int32 limit is the empty result.
ReportedBars reported(BarRange range) {
    DataArrayRec output{};
    setRange(output, range.first, range.last);
    return {output.firstValid, output.lastValid};
}

ReportedBars myMovBars(const CallFrame &frame) {
    return reported(myMovRange(*frame.data.args[0], frame.numeric.args[0],
                               static_cast<Method>(frame.custom.args[0]), frame.prices.close));
}
ReportedBars addNumberBars(const CallFrame &frame) {
    return reported(addNumberRange(*frame.data.args[0], frame.prices.close));
}
ReportedBars sumArraysBars(const CallFrame &frame) {
    return reported(sumArraysRange(frame.strings.args[0], frame.prices));
}
ReportedBars countedVolumeBars(const CallFrame &frame) { return reported(countedVolumeRange(frame.prices)); }
ReportedBars signalBars(const CallFrame &frame) { return reported(signalRange(frame.prices)); }

// What a function reads and the rule of its range, by the computation its table row names. MyMov
// and AddN read their data argument inside the close range; SumArrays the series its text names,
// inside the close range; the Signal functions the five price series over the bars that high and
// low share.
constexpr FunctionReads readsOf(const char *name, zpk::Computation computation) {
    if (computation == movingAverage) return {name, "C", true, myMovBars};
    if (computation == addNumber) return {name, "C", true, addNumberBars};
    if (computation == sumArrays) return {name, "OHLCVI", false, sumArraysBars};
    if (computation == countedVolume) return {name, "OHLCV", false, countedVolumeBars};
    return {name, "OHLCV", false, signalBars};
}

// Every function of the module, from its table.
#define ZPK_FUZZ_CHOICES(...)
#define ZPK_FUZZ_ARGUMENTS(...)
#define ZPK_FUZZ_LOAD_NOTIFICATION(...)
#define ZPK_FUZZ_FUNCTION(name, description, computation) readsOf(#name, computation),
#define ZPK_FUZZ_FUNCTION_ARGS(name, description, computation, args) readsOf(#name, computation),
constexpr FunctionReads kFunctions[] = {
#define ZPK_TABLE_PASS FUZZ
#include "../zenobar/functions.inc"
#undef ZPK_TABLE_PASS
};

constexpr zpk::fuzz::LibraryUnderTest kZenobar{"ZENOBAR", kFunctions, sizeof kFunctions / sizeof kFunctions[0]};

// The input read as a window length, a weighted flag and float bars (the module's own fuzzing draws
// its values from the input as well, but calls the one form the module chose).
struct WindowInput {
    int32 n;
    bool weighted;
    std::vector<float> values;
};

WindowInput windowInputOf(const std::uint8_t *data, std::size_t size) {
    WindowInput in{1, false, {}};
    if (size < 2) return in;
    in.n = 1 + data[0] % 80;
    in.weighted = (data[1] & 1) != 0;
    const std::size_t bars = (size - 2) / sizeof(float);
    in.values.resize(bars);
    if (bars > 0) std::memcpy(in.values.data(), data + 2, bars * sizeof(float));
    return in;
}

// Empty arrays may have no storage, and memcmp must not be given a null pointer.
bool sameBytes(const void *a, const void *b, std::size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; }

bool sameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size() * sizeof(float));
}

// Intermediate doubles: the same bits, or both NaN (which NaN an addition of two passes on is the
// compiler's choice of operand order; the stored averages, which clamp every NaN alike, are compared
// bit for bit).
bool sameSums(const std::vector<double> &a, const std::vector<double> &b, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0 && !(a[k] != a[k] && b[k] != b[k])) return false;
    }
    return true;
}

// Every form over bars 1 .. last of the input, and each step of every form on its own, against
// the reference one; a difference aborts, so that libFuzzer keeps the input.
void checkEveryForm(const WindowInput &in) {
    if (in.values.size() < 2) return;
    const int32 last = static_cast<int32>(in.values.size()) - 1;
    const DataArrayRec source{const_cast<float *>(in.values.data()), 1, last};
    std::vector<float> reference(in.values.size(), 0.0f);
    DataArrayRec referenceOut{reference.data(), 0, -1};
    windowAverageReference(source, referenceOut, in.n, in.weighted);

    const SlidingBlockForms forms = runnableSlidingBlockForms();
    const std::size_t count = forms.count;
    const std::size_t bars = in.values.size();
    std::vector<double> sums(bars), referenceDifferences(bars), differences(bars);
    for (std::size_t k = 0; k < bars; ++k) sums[k] = static_cast<double>(in.values[k]) * 3.0;
    const double divisor = windowDivisor(in.n, in.weighted);
    std::vector<float> referenceStored(bars), stored(bars);
    forms[0].storeAverages(sums.data(), bars, divisor, referenceStored.data());
    const bool referenceHeld = forms[0].heldDifferences(in.values.data() + 1, in.values.data(), bars - 1, 0x1p20,
                                                      0x1.8p40, referenceDifferences.data());
    const int32 afreshLength = 1 + (in.n - 1) % 8;
    const std::size_t fit = bars >= static_cast<std::size_t>(afreshLength) ? bars - afreshLength + 1 : 0;
    const std::size_t windows = fit < 64 ? fit : 64;
    std::vector<float> referenceAverages(windows), formAverages(windows);
    forms[0].averagesAfresh(in.values.data(), windows, afreshLength, in.weighted, divisor, referenceAverages.data());

    // The exponential average with its carried rounding, against the reference one.
    std::vector<float> referenceExponential(in.values.size(), 0.0f), exponential(in.values.size(), 0.0f);
    DataArrayRec referenceExponentialOut{referenceExponential.data(), 0, -1};
    DataArrayRec exponentialOut{exponential.data(), 0, -1};
    if (static_cast<Bar>(in.n) <= last) {
        exponentialAverageReference(source, referenceExponentialOut, in.n);
        runningExponentialAverage(source, exponentialOut, in.n);
        if (!sameBits(exponential, referenceExponential)) std::abort();
    }

    // The slides on whole numbers up to 2^15 in magnitude (the low bits of each value), whose
    // window sums are exact in any order, with a length from which the side-by-side carries are taken.
    const int32 carryLength = 15 + in.n % 50;
    const std::size_t carried = bars > static_cast<std::size_t>(carryLength) ? bars - carryLength : 0;
    std::vector<float> whole(bars);
    for (std::size_t k = 0; k < bars; ++k) {
        std::uint32_t bits;
        std::memcpy(&bits, &in.values[k], sizeof bits);
        whole[k] = static_cast<float>(static_cast<std::int16_t>(bits & 0xFFFFu));
    }
    // -2^15 is no value below 2^15: a block that holds one is refused by every form alike.
    const double plainStart = carried > 0 ? windowSumAfresh(whole.data(), 0, carryLength, false) : 0.0;
    const double weightedStart = carried > 0 ? windowSumAfresh(whole.data(), 0, carryLength, true) : 0.0;
    std::vector<float> referenceSlid[2], formSlid(carried);
    double referencePlain[2], referenceWeighted[2];
    bool referenceHeldBlock[2];
    const auto slideWhole = [&](const SlidingBlockForm &form, bool weighted, double &plain, double &sum,
                                std::vector<float> &out) {
        out.assign(carried, 0.0f);
        const SlideBlock block{whole.data() + carryLength, whole.data(), carried, 0x1p15, 0x1.8p52,
                               static_cast<double>(carryLength), windowDivisor(carryLength, weighted), out.data()};
        return (weighted ? form.slideWeighted : form.slidePlain)(block, plain, sum);
    };
    for (int weighted = 0; weighted < 2; ++weighted) {
        referencePlain[weighted] = plainStart, referenceWeighted[weighted] = weightedStart;
        referenceHeldBlock[weighted] = slideWhole(forms[0], weighted == 1, referencePlain[weighted],
                                                referenceWeighted[weighted], referenceSlid[weighted]);
    }

    for (std::size_t f = 0; f < count; ++f) {
        std::vector<float> fast(in.values.size(), 0.0f);
        DataArrayRec fastOut{fast.data(), 0, -1};
        slidingWindowAverageWith(source, fastOut, in.n, in.weighted, forms[f]);
        if (!sameBits(fast, reference) || fastOut.firstValid != referenceOut.firstValid ||
            fastOut.lastValid != referenceOut.lastValid) {
            std::abort();
        }
        forms[f].storeAverages(sums.data(), bars, divisor, stored.data());
        if (!sameBits(stored, referenceStored)) std::abort();
        const bool held = forms[f].heldDifferences(in.values.data() + 1, in.values.data(), bars - 1, 0x1p20,
                                                   0x1.8p40, differences.data());
        if (held != referenceHeld || !sameSums(differences, referenceDifferences, bars - 1)) std::abort();
        forms[f].averagesAfresh(in.values.data(), windows, afreshLength, in.weighted, divisor, formAverages.data());
        if (!sameBits(formAverages, referenceAverages)) std::abort();
        for (int weighted = 0; weighted < 2; ++weighted) {
            double plain = plainStart, sum = weightedStart;
            if (slideWhole(forms[f], weighted == 1, plain, sum, formSlid) != referenceHeldBlock[weighted] ||
                std::memcmp(&plain, &referencePlain[weighted], sizeof plain) != 0 ||
                std::memcmp(&sum, &referenceWeighted[weighted], sizeof sum) != 0 ||
                (referenceHeldBlock[weighted] && !sameBits(formSlid, referenceSlid[weighted]))) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return zpk::fuzz::initialize(kZenobar); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    checkEveryForm(windowInputOf(data, size));
    return zpk::fuzz::fuzzOneInput(data, size);
}
