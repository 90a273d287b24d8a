// zpk_forms_bench: MyMov with each vector form of its sliding windows' blocks, side by side in one
// run, on every MyMov call of the peers' table (bench/peers): the same computation, the same data,
// only the block form differs. Run with repetitions and random interleaving, so that a shared,
// noisy machine slows both forms alike:
//
//   zpk_forms_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// The table at the end gives the medians and the ratio of the narrower form to the wider one.
#include "moving_average.hpp"
#include "price_series.hpp"
#include "result_table.hpp"
#include "sliding_block_forms.hpp"

#include "protocol/call_frame.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zpkbench {
namespace {

using zpk::host::CallFrame;

// The first `bars` values of `values`, valid from bar 1 (the ZENOBAR functions take no data before
// bar 1), as the peers' table passes them.
zpk::host::Series firstBars(const Series &values, std::size_t bars) {
    return zpk::host::Series(Series(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(bars)), 1,
                             static_cast<int32>(bars) - 1);
}

// One MyMov call over the first `bars` bars of the benchmark security, its closes as the data.
std::shared_ptr<CallFrame> myMovCall(int32 method, int32 period, std::size_t bars) {
    const Security &s = security();
    auto frame = std::make_shared<CallFrame>(bars, zpk::host::kHostFill);
    frame->setPrices(firstBars(s.open, bars), firstBars(s.high, bars), firstBars(s.low, bars),
                     firstBars(s.close, bars), firstBars(s.volume, bars));
    frame->addData(firstBars(s.close, bars));
    frame->addNumber(static_cast<float32>(period));
    frame->addCustom(method);
    return frame;
}

struct Row {
    std::string name;
    int32 method;
    int32 period;
    std::size_t bars;
};

// The MyMov rows of the peers' table.
const std::vector<Row> &rows() {
    static const std::vector<Row> list = {
        {"MyMov simple 200", zenobar::SimpleMethod, 200, kBars},
        {"MyMov weighted 200", zenobar::WeightedMethod, 200, kBars},
        {"MyMov triangular 200", zenobar::TriangularMethod, 200, kBars},
        {"MyMov exponential 200", zenobar::ExponentialMethod, 200, kBars},
        {"MyMov simple 5, 16 bars", zenobar::SimpleMethod, 5, 16},
        {"MyMov exponential 5, 16 bars", zenobar::ExponentialMethod, 5, 16},
    };
    return list;
}

const zenobar::SlidingBlockForm *formNamed(const char *name) {
    for (const zenobar::SlidingBlockForm &form : zenobar::runnableSlidingBlockForms()) {
        if (std::strcmp(form.name, name) == 0) return &form;
    }
    return nullptr;
}

void registerForm(const Row &row, const zenobar::SlidingBlockForm &form) {
    auto frame = myMovCall(row.method, row.period, row.bars);
    const zenobar::SlidingBlockForm *chosen = &form;
    benchmark::RegisterBenchmark((row.name + "/" + form.name).c_str(), [frame, chosen](benchmark::State &state) {
        const zpk::Call call{&frame->prices, &frame->data, &frame->numeric, &frame->strings, &frame->custom,
                             &frame->result};
        if (zenobar::movingAverageWith(call, *chosen) != StatusSuccess || frame->lastValid() < frame->firstValid()) {
            state.SkipWithError("the call computes nothing");
            return;
        }
        for (auto _ : state) {
            zenobar::movingAverageWith(call, *chosen);
            benchmark::ClobberMemory();
        }
    })->Unit(row.bars < 1000 ? benchmark::kNanosecond : benchmark::kMicrosecond);
}

class FormsTable : public ShownTimeReporter {
public:
    void print(std::ostream &out, const char *narrow, const char *wide) const {
        out << "\nCPU time, medians of the repetitions when repeated; ns per bar over " << kBars
            << " bars, ns per call for the 16-bar calls\n\n";
        out << "| MyMov call | " << narrow << " alone | " << narrow << " + " << wide << " | " << narrow << " / " << wide
            << " |\n|---|---:|---:|---:|\n";
        for (const Row &row : rows()) {
            const ShownTime *a = shown(row.name + "/" + narrow);
            const ShownTime *b = shown(row.name + "/" + wide);
            if (a == nullptr || b == nullptr) continue;
            const double perUnit = row.bars < 1000 ? 1.0 : static_cast<double>(row.bars);
            char line[256];
            std::snprintf(line, sizeof line, "| %s | %.3g | %.3g | %.2f |\n", row.name.c_str(), a->ns / perUnit,
                          b->ns / perUnit, a->ns / b->ns);
            out << line;
        }
    }
};

}  // namespace
}  // namespace zpkbench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char *narrow = "SSE2";
    const char *wide = "AVX2";
    const zenobar::SlidingBlockForm *narrowForm = zpkbench::formNamed(narrow);
    const zenobar::SlidingBlockForm *wideForm = zpkbench::formNamed(wide);
    if (narrowForm == nullptr || wideForm == nullptr) {
        std::fprintf(stderr, "zpk_forms_bench: this processor does not run both the %s and the %s form\n", narrow,
                     wide);
        return 1;
    }
    for (const zpkbench::Row &row : zpkbench::rows()) {
        zpkbench::registerForm(row, *narrowForm);
        zpkbench::registerForm(row, *wideForm);
    }
    zpkbench::FormsTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    table.print(std::cout, narrow, wide);
    benchmark::Shutdown();
    return 0;
}
