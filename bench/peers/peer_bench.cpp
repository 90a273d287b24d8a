// zpk_peer_bench: our calculation functions beside the open-source indicator libraries a user would
// pick instead, on the same data in one process: TA-Lib's C functions (single-precision input, as
// ours) and Tulip Indicators' (doubles, its only form). Ours are called as the host calls them: the
// built modules loaded by path, the entry points bound by name, the floating-point guard included.
//
// scripts/bench-peers.sh fetches and builds the peers and runs this; the table at the end gives, for
// every row, the best peer, ours and the ratio, beside the aim.
#include "heap_tally.hpp"
#include "hilbert_period.hpp"
#include "moving_average.hpp"
#include "price_series.hpp"
#include "protocol/module.hpp"
#include "result_table.hpp"
#include "zpk/zpk.h"

#include "indicators.h"
#include "ta_common.h"
#include "ta_func.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zpkbench {
namespace {

using Work = std::function<void()>;

// ---- Our side: the modules as the host loads them -------------------------------------------------

struct Modules {
    zpk::host::Module brevane;
    zpk::host::Module zenobar;
};

Modules &modules() {
    static Modules loaded = [] {
        Modules m;
        std::string error;
        m.brevane = zpk::host::Module::open(ZPK_PEER_BENCH_MODULE_DIR "/Brevane" ZPK_PEER_BENCH_MODULE_SUFFIX, error);
        if (!m.brevane.isOpen()) {
            std::fprintf(stderr, "zpk_peer_bench: %s\n", error.c_str());
            std::exit(1);
        }
        m.zenobar = zpk::host::Module::open(ZPK_PEER_BENCH_MODULE_DIR "/ZENOBAR" ZPK_PEER_BENCH_MODULE_SUFFIX, error);
        if (!m.zenobar.isOpen()) {
            std::fprintf(stderr, "zpk_peer_bench: %s\n", error.c_str());
            std::exit(1);
        }
        return m;
    }();
    return loaded;
}

CalcFunction entryPoint(const zpk::host::Module &module, const char *name) {
    const auto function = reinterpret_cast<CalcFunction>(module.symbol(name));
    if (function == nullptr) {
        std::fprintf(stderr, "zpk_peer_bench: no export %s\n", name);
        std::exit(1);
    }
    return function;
}

// The six records of one call over the first `bars` bars of the benchmark security, every series
// valid from bar 1 (the ZENOBAR functions take no data before bar 1), with `data` as the data
// array. Made in place and never copied: the records point into each other.
struct HostCall {
    HostCall(const Series &data, std::size_t bars) : output(bars, 0.0f) {
        const Security &s = security();
        const auto valid = [bars](const Series &values) {
            return DataArrayRec{const_cast<float32 *>(values.data()), 1, static_cast<int32>(bars) - 1};
        };
        prices.open = valid(s.open);
        prices.high = valid(s.high);
        prices.low = valid(s.low);
        prices.close = valid(s.close);
        prices.volume = valid(s.volume);
        dataArray = valid(data);
        dataArgs.args[0] = &dataArray;
        dataArgs.count = 1;
        outputRecord = DataArrayRec{output.data(), 0, -1};
        result.data = &outputRecord;
    }
    HostCall(const HostCall &) = delete;
    HostCall &operator=(const HostCall &) = delete;

    void run(CalcFunction function) {
        function(&prices, &dataArgs, &numericArgs, &stringArgs, &customArgs, &result);
    }

    PriceDataRec prices{};
    DataArrayRec dataArray{};
    DataArgs dataArgs{};
    NumericArgs numericArgs{};
    StringArgs stringArgs{};
    CustomArgs customArgs{};
    Series output;
    DataArrayRec outputRecord{};
    ResultRec result{};
};

Work ours(CalcFunction function, std::shared_ptr<HostCall> call) {
    return [function, call] { call->run(function); };
}

Work channel(const char *name, const Series &prices, float multiplier, float alternate) {
    auto call = std::make_shared<HostCall>(security().close, kBars);
    call->dataArray.firstValid = 0;
    // The channel's price series, high for ChannelHigh and low for ChannelLow.
    call->prices.high = call->prices.low = DataArrayRec{const_cast<float32 *>(prices.data()), 1, static_cast<int32>(kBars) - 1};
    call->numericArgs.args[0] = multiplier;
    call->numericArgs.args[1] = alternate;
    call->numericArgs.count = 2;
    return ours(entryPoint(modules().brevane, name), call);
}

Work brevanePeriod() {
    auto call = std::make_shared<HostCall>(security().close, kBars);
    return ours(entryPoint(modules().brevane, "BrevanePeriod"), call);
}

Work myMov(int32 method, int32 period, std::size_t bars) {
    auto call = std::make_shared<HostCall>(security().close, bars);
    call->numericArgs.args[0] = static_cast<float32>(period);
    call->numericArgs.count = 1;
    call->customArgs.args[0] = method;
    call->customArgs.count = 1;
    return ours(entryPoint(modules().zenobar, "MyMov"), call);
}

Work addN(std::size_t bars) {
    auto call = std::make_shared<HostCall>(security().close, bars);
    call->numericArgs.args[0] = 1.5f;
    call->numericArgs.count = 1;
    return ours(entryPoint(modules().zenobar, "AddN"), call);
}

Work signal(const char *name, std::size_t bars) {
    auto call = std::make_shared<HostCall>(security().high, bars);
    call->dataArgs.count = 0;
    return ours(entryPoint(modules().zenobar, name), call);
}

// ---- Chain floors: the loop-carried operations alone ----------------------------------------------
//
// A bar's stored value is computed from the previous bar's: the operations between the two form a
// chain that no processor can overlap from one bar to the next, however many it runs at once. A
// floor runs that chain alone over the same bars, with every operand that does not depend on the
// previous bar prepared before the timing; the function beside it cannot be faster.

// The exponential average's chain: the difference of the bar's value and the previous value, in
// double, multiplied by the factor, the product added to the previous value, and the sum rounded to
// float32 precision by adding and subtracting the shift of its binade (which the next bar reads).
// The tests beside the chain leave it: a value within its binade and the clamp's limits passes
// them. Each value is stored, as the function must.
Work exponentialChainFloor(int32 period, std::size_t bars) {
    auto out = std::make_shared<Series>(bars);
    return [period, bars, out] {
        const float32 *values = security().close.data();
        const double factor = 2.0 / period;
        double seed = 0.0;
        for (int32 i = 1; i <= period; ++i) seed = seed + static_cast<double>(values[i]);
        const float32 seedValue = static_cast<float32>(seed / period);
        const zenobar::FloatRounding rounding = zenobar::roundingNear(seedValue);
        double previous = seedValue;
        float32 *stored = out->data();
        for (std::size_t t = static_cast<std::size_t>(period) + 1; t < bars; ++t) {
            previous = rounding.rounded(previous + factor * (static_cast<double>(values[t]) - previous));
            stored[t] = static_cast<float32>(previous);
        }
    };
}

// The cycle period's chain: the engine's own steps from the previous period to this bar's (the
// gain, the filters that carry it, the phasors, the homodyne product, the arctangent, the rate
// limits, the bounds and the smoothing, with their roundings), over the smoothed input filtered
// beforehand, the only part of a bar that reads nothing carried.
Work cyclePeriodChainFloor() {
    auto filters = std::make_shared<std::vector<double>>(kBars);
    auto periods = std::make_shared<std::vector<float32>>(kBars);
    const int32 last = static_cast<int32>(kBars) - 1;
    brevane::filterSmoothedInput(security().close.data(), 1, last, filters->data());
    return [filters, periods, last] {
        std::fill(periods->begin(), periods->end(), 0.0f);
        brevane::carryPeriods(filters->data(), 1, last, periods->data());
    };
}

// SignalExt's logarithms alone: the natural logarithm of each bar's close over the previous one,
// as the function forms it, and nothing else.
Work logarithmsAlone(std::size_t bars) {
    auto out = std::make_shared<Series>(bars);
    return [bars, out] {
        const float32 *closes = security().close.data();
        for (std::size_t i = 1; i < bars; ++i) {
            (*out)[i] = static_cast<float32>(std::log(static_cast<double>(closes[i]) / static_cast<double>(closes[i - 1])));
        }
    };
}

// ---- The peers ------------------------------------------------------------------------------------

using TaLibFunction = TA_RetCode (*)(int, int, const float[], int, int *, int *, double[]);

Work taLib(TaLibFunction function, const Series &input, int period, std::size_t bars) {
    auto out = std::make_shared<std::vector<double>>(bars);
    return [function, &input, period, bars, out] {
        int begin = 0, count = 0;
        function(0, static_cast<int>(bars) - 1, input.data(), period, &begin, &count, out->data());
    };
}

Work taLibCyclePeriod() {
    auto out = std::make_shared<std::vector<double>>(kBars);
    return [out] {
        int begin = 0, count = 0;
        TA_S_HT_DCPERIOD(0, static_cast<int>(kBars) - 1, security().close.data(), &begin, &count, out->data());
    };
}

using TulipFunction = int (*)(int, TI_REAL const *const *, TI_REAL const *, TI_REAL *const *);

// Tulip reads doubles: the same data, widened once beforehand.
const std::vector<double> &widened(const Series &values) {
    static std::map<const Series *, std::vector<double>> copies;
    auto &copy = copies[&values];
    if (copy.empty()) copy.assign(values.begin(), values.end());
    return copy;
}

Work tulip(TulipFunction function, const Series &input, int period, std::size_t bars) {
    auto out = std::make_shared<std::vector<double>>(bars);
    const double *in = widened(input).data();
    return [function, in, period, bars, out] {
        const TI_REAL *inputs[] = {in};
        const TI_REAL options[] = {static_cast<TI_REAL>(period)};
        TI_REAL *outputs[] = {out->data()};
        function(static_cast<int>(bars), inputs, options, outputs);
    };
}

Work plainCopy(std::size_t bars) {
    auto out = std::make_shared<Series>(bars);
    return [bars, out] {
        const Series &closes = security().close;
        std::copy(closes.begin(), closes.begin() + static_cast<std::ptrdiff_t>(bars), out->begin());
    };
}

// ---- Rows and the table ---------------------------------------------------------------------------

enum class Aim { AtMost, Within, Under, None };

struct Row {
    std::string name;
    std::size_t bars;  // the time is shown per bar over this many, or per call when it is small
    std::string ours;
    std::vector<std::string> peers;
    Aim aim;
    double target;  // ratio to the best peer (AtMost, Within) or ns per call (Under)
};

std::vector<Row> &rows() {
    static std::vector<Row> list;
    return list;
}

std::map<std::string, double> &heapBytes() {
    static std::map<std::string, double> bytes;
    return bytes;
}

void registerWork(const std::string &name, std::size_t bars, Work work) {
    auto shared = std::make_shared<Work>(std::move(work));
    benchmark::RegisterBenchmark(name.c_str(), [shared, bars, name](benchmark::State &state) {
        {
            HeapTally tally;
            (*shared)();
            heapBytes()[name] = static_cast<double>(tally.bytes());
        }
        for (auto _ : state) {
            (*shared)();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bars));
    })->Unit(bars < 1000 ? benchmark::kNanosecond : benchmark::kMicrosecond);
}

// A row of the table: ours beside each peer (a peer without the work passes a null Work).
void addRow(const std::string &name, std::size_t bars, Work our, std::vector<std::pair<std::string, Work>> peers,
            Aim aim, double target) {
    Row row{name, bars, name + "/ours", {}, aim, target};
    registerWork(row.ours, bars, std::move(our));
    for (auto &[peer, work] : peers) {
        row.peers.push_back(name + "/" + peer);
        registerWork(row.peers.back(), bars, std::move(work));
    }
    rows().push_back(std::move(row));
}

class PeerTable : public ShownTimeReporter {
public:
    void print(std::ostream &out) const {
        out << "\nCPU time, medians of the repetitions when repeated; ns per bar over " << kBars
            << " bars, ns per call for the 16-bar calls; heap: bytes one call of ours obtains\n\n";
        out << "| work | best peer | peer | ours | ours / best peer | aim | met | heap, ours |\n";
        out << "|---|---|---:|---:|---:|---|---|---:|\n";
        for (const Row &row : rows()) {
            const ShownTime *our = shown(row.ours);
            if (our == nullptr) continue;
            const double perUnit = row.bars < 1000 ? 1.0 : static_cast<double>(row.bars);
            std::string bestName = "-";
            double best = 0;
            for (const std::string &peer : row.peers) {
                const ShownTime *it = shown(peer);
                if (it == nullptr) continue;
                if (bestName == "-" || it->ns < best) {
                    best = it->ns;
                    bestName = peer.substr(row.name.size() + 1);
                }
            }
            const double ours = our->ns / perUnit;
            const double ratio = bestName == "-" ? 0 : ours / (best / perUnit);
            std::string aim;
            bool met = false;
            char text[64];
            switch (row.aim) {
            case Aim::AtMost:
                std::snprintf(text, sizeof text, "<= %g", row.target);
                met = ratio <= row.target;
                break;
            case Aim::Within:
                std::snprintf(text, sizeof text, "within %g", row.target);
                met = ratio <= row.target;
                break;
            case Aim::Under:
                std::snprintf(text, sizeof text, "< %g ns a call", row.target);
                met = ours < row.target;
                break;
            case Aim::None:
                std::snprintf(text, sizeof text, "-");
                break;
            }
            aim = text;
            out << "| " << row.name << " | " << bestName << " | " << number(best / perUnit) << " | "
                << number(ours) << " | " << (bestName == "-" ? std::string("-") : number(ratio)) << " | "
                << aim << " | " << (row.aim == Aim::None ? "-" : met ? "yes" : "no") << " | " << bytes(heapBytes()[row.ours]) << " |\n";
        }
    }

private:
    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, value < 10 ? "%.2f" : value < 100 ? "%.1f" : "%.0f", value);
        return text;
    }
    static std::string bytes(double value) {
        char text[32];
        if (value >= 1024) {
            std::snprintf(text, sizeof text, "%.0f KiB", value / 1024);
        } else {
            std::snprintf(text, sizeof text, "%.0f B", value);
        }
        return text;
    }
};

constexpr std::size_t kShortCall = 16;

void registerRows() {
    const Series &highs = security().high;
    const Series &lows = security().low;
    const Series &closes = security().close;
    const Series &rising = risingSeries();
    const Series &falling = fallingSeries();

    // The channel with an alternate length n, from bar 1: the n bars before the current one, as
    // the peers' windows of n bars.
    struct Shape {
        const char *name;
        const Series *series;
        Aim aim;
        double target;
    };
    const Shape shapes[] = {{"random walk", &highs, Aim::AtMost, 1.0},
                            {"strictly falling", &falling, Aim::AtMost, 1.0},
                            {"strictly rising", &rising, Aim::Within, 2.0}};
    for (int window : {10, 100}) {
        for (const Shape &shape : shapes) {
            addRow("ChannelHigh AlternatePeriod " + std::to_string(window) + ", " + shape.name, kBars,
                   channel("ChannelHigh", *shape.series, 1, static_cast<float>(window)),
                   {{"TA-Lib MAX", taLib(TA_S_MAX, *shape.series, window, kBars)},
                    {"Tulip max", tulip(ti_max, *shape.series, window, kBars)}},
                   shape.aim, shape.target);
        }
    }
    for (int window : {10, 100}) {
        const Series &low = lows;
        addRow("ChannelLow AlternatePeriod " + std::to_string(window) + ", random walk", kBars,
               channel("ChannelLow", low, 1, static_cast<float>(window)),
               {{"TA-Lib MIN", taLib(TA_S_MIN, low, window, kBars)}, {"Tulip min", tulip(ti_min, low, window, kBars)}},
               Aim::AtMost, 1.0);
    }

    struct Average {
        const char *name;
        int32 method;
        TaLibFunction taLibFunction;
        TulipFunction tulipFunction;
        double target;
    };
    const Average averages[] = {{"simple", 0, TA_S_SMA, ti_sma, 1.2},
                                {"weighted", 2, TA_S_WMA, ti_wma, 1.2},
                                {"triangular", 1, TA_S_TRIMA, ti_trima, 1.5},
                                {"exponential", 3, TA_S_EMA, ti_ema, 1.5}};
    for (const Average &a : averages) {
        addRow(std::string("MyMov ") + a.name + " 200", kBars, myMov(a.method, 200, kBars),
               {{"TA-Lib", taLib(a.taLibFunction, closes, 200, kBars)},
                {"Tulip", tulip(a.tulipFunction, closes, 200, kBars)}},
               Aim::Within, a.target);
    }

    addRow("BrevanePeriod", kBars, brevanePeriod(), {{"TA-Lib HT_DCPERIOD", taLibCyclePeriod()}}, Aim::AtMost, 1.0);

    // The two whose bits carry a chain from bar to bar, beside that chain alone.
    addRow("MyMov exponential 200 beside its chain", kBars, myMov(3, 200, kBars),
           {{"chain floor", exponentialChainFloor(200, kBars)}}, Aim::Within, 1.15);
    addRow("BrevanePeriod beside its chain", kBars, brevanePeriod(), {{"chain floor", cyclePeriodChainFloor()}},
           Aim::Within, 1.15);

    // The fixed cost of a call, on 16 bars: what a scan over thousands of short series pays.
    addRow("MyMov simple 5, 16 bars", kShortCall, myMov(0, 5, kShortCall),
           {{"TA-Lib SMA", taLib(TA_S_SMA, closes, 5, kShortCall)}, {"Tulip sma", tulip(ti_sma, closes, 5, kShortCall)}},
           Aim::Under, 40);
    addRow("MyMov exponential 5, 16 bars", kShortCall, myMov(3, 5, kShortCall),
           {{"TA-Lib EMA", taLib(TA_S_EMA, closes, 5, kShortCall)}, {"Tulip ema", tulip(ti_ema, closes, 5, kShortCall)}},
           Aim::Under, 40);
    addRow("MyMov exponential 5, 16 bars, beside its chain", kShortCall, myMov(3, 5, kShortCall),
           {{"chain floor", exponentialChainFloor(5, kShortCall)}}, Aim::None, 0);
    addRow("AddN, 16 bars", kShortCall, addN(kShortCall), {{"plain copy", plainCopy(kShortCall)}}, Aim::Under, 40);
    for (const char *name : {"SignalVolume", "SignalRun", "SignalExt", "SignalAst"}) {
        addRow(std::string(name) + ", 16 bars", kShortCall, signal(name, kShortCall),
               {{"plain copy", plainCopy(kShortCall)}}, Aim::Under, 40);
    }
    // What the logarithms of a short SignalExt call cost by themselves.
    addRow("SignalExt, 16 bars, beside its 15 logarithms", kShortCall, signal("SignalExt", kShortCall),
           {{"logarithms alone", logarithmsAlone(kShortCall)}}, Aim::None, 0);
}

}  // namespace
}  // namespace zpkbench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (TA_Initialize() != TA_SUCCESS) {
        std::fprintf(stderr, "zpk_peer_bench: TA_Initialize failed\n");
        return 1;
    }
    zpkbench::registerRows();
    zpkbench::PeerTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    table.print(std::cout);
    benchmark::Shutdown();
    TA_Shutdown();
    return 0;
}
