// ZENOBAR's computations on the benchmark security: MyMov's methods beside their reference sums, and
// the one-pass functions beside a plain copy of the same array.
#include "benchmarks.hpp"

#include "array_arithmetic.hpp"
#include "moving_average.hpp"
#include "price_series.hpp"
#include "result_table.hpp"
#include "signals.hpp"

#include "protocol/call_frame.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zpkbench {
namespace {

constexpr int32 kLastBar = static_cast<int32>(kBars) - 1;

// The host's call frame over the benchmark security, every series valid from bar 1 on (the
// ZENOBAR functions take no data before bar 1), with `data` as its data argument when given.
using zpk::host::CallFrame;

zpk::host::Series validFromBar1(const Series &values) { return zpk::host::Series(values, 1, kLastBar); }

std::shared_ptr<CallFrame> callOver(const Series *data) {
    const Security &s = security();
    auto frame = std::make_shared<CallFrame>(kBars, zpk::host::kHostFill);
    frame->setPrices(validFromBar1(s.open), validFromBar1(s.high), validFromBar1(s.low), validFromBar1(s.close),
                     validFromBar1(s.volume));
    if (data != nullptr) frame->addData(validFromBar1(*data));
    return frame;
}

zpk::Call callOf(CallFrame &frame) {
    return zpk::Call{&frame.prices, &frame.data, &frame.numeric, &frame.strings, &frame.custom, &frame.result};
}

// MyMov as shipped, through its computation.
Computation myMov(const Series &data, int32 method, int32 period) {
    auto frame = callOver(&data);
    frame->addNumber(static_cast<float32>(period));
    frame->addCustom(method);
    return [frame] { zenobar::movingAverage(callOf(*frame)); };
}

// The reference sums afresh of the same method: one window pass, or two through a scratch series.
Computation myMovReference(const Series &data, int32 method, int32 period) {
    auto frame = callOver(&data);
    return [frame, method, period] {
        const DataArrayRec &source = *frame->data.args[0];
        DataArrayRec &target = *frame->result.data;
        if (method == zenobar::TriangularMethod) {
            const int32 m = zenobar::triangularLength(period);
            std::vector<float32> scratchValues(static_cast<std::size_t>(source.lastValid) + 2, 0.0f);
            DataArrayRec scratch{scratchValues.data(), 0, -1};
            zenobar::windowAverageReference(source, scratch, m, false);
            zenobar::windowAverageReference(scratch, target, m, false);
        } else {
            zenobar::windowAverageReference(source, target, period, method == zenobar::WeightedMethod);
        }
    };
}

void addMyMovPair(const std::string &row, const Series &data, int32 method, int32 period) {
    addPair(row, myMovReference(data, method, period), myMov(data, method, period));
}

// A computation of the library called with the records it reads.
Computation libraryCall(int32 (*compute)(const zpk::Call &), std::shared_ptr<CallFrame> frame) {
    return [compute, frame] { compute(callOf(*frame)); };
}

Computation plainCopy() {
    auto out = std::make_shared<Series>(kBars);
    return [out] {
        const Series &closes = security().close;
        std::copy(closes.begin() + 1, closes.end(), out->begin() + 1);
    };
}

}  // namespace

void registerZenobarBenchmarks() {
    const Series &closes = security().close;
    struct Method {
        int32 id;
        const char *name;
    };
    const Method methods[] = {{zenobar::SimpleMethod, "simple"},
                              {zenobar::TriangularMethod, "triangular"},
                              {zenobar::WeightedMethod, "weighted"}};
    addHeading("MyMov on the closes (random walk)");
    for (const Method &method : methods) {
        for (int32 period : {10, 200, 5000}) {
            addMyMovPair(std::string("MyMov ") + method.name + " " + std::to_string(period), closes, method.id,
                         period);
        }
    }
    addHeading("MyMov on the closes with one value of 1e30 at bar 50,000");
    addMyMovPair("MyMov simple 200, one huge value", closesWithOneHugeValue(), zenobar::SimpleMethod, 200);
    addMyMovPair("MyMov simple 5000, one huge value", closesWithOneHugeValue(), zenobar::SimpleMethod, 5000);
    addMyMovPair("MyMov weighted 5000, one huge value", closesWithOneHugeValue(), zenobar::WeightedMethod, 5000);

    addHeading("MyMov exponential (one pass in its reference form)");
    for (int32 period : {10, 200, 5000}) {
        addSingle("MyMov exponential " + std::to_string(period), myMov(closes, zenobar::ExponentialMethod, period));
    }

    addHeading("One-pass functions, beside a plain copy of the closes");
    addSingle("plain copy", plainCopy());

    auto addN = callOver(&closes);
    addN->addNumber(1.5f);
    addSingle("AddN 1.5", libraryCall(zenobar::addNumber, addN), "plain copy");
    addPair("AddN 1.5, bar by bar / by blocks", libraryCall(zenobar::addNumberReference, addN),
            libraryCall(zenobar::addNumber, addN));

    auto sum = callOver(nullptr);
    sum->addText("OHLC");
    addSingle("SumArrays \"OHLC\" (four letters)", libraryCall(zenobar::sumArrays, sum), "plain copy", 4,
              "letter");
    addPair("SumArrays \"OHLC\", bar by bar / by blocks", libraryCall(zenobar::sumArraysReference, sum),
            libraryCall(zenobar::sumArrays, sum));

    addSingle("SignalVolume", libraryCall(zenobar::countedVolume, callOver(nullptr)),
              "plain copy");
    addSingle("SignalAst (copies the high)", libraryCall(zenobar::highCopy, callOver(nullptr)),
              "plain copy");
}

}  // namespace zpkbench
