// zpk_scan_bench: zpkhost scan over a generated folder of securities, with one worker and with
// two side by side, and the parts a security's time goes to: reading its file, binding and
// evaluating the formulas, writing the output.
//
// The folder (5,000 securities of 2,000 daily bars, about 0.5 GB) is written once into a temporary
// folder and removed at the end; ZPK_SCAN_SECURITIES sets another number of securities for a
// quicker look. Every iteration scans every security, so the times are seconds: run with
// --benchmark_repetitions to see how much a shared machine moves them.
#include "prices/price_file.hpp"
#include "runner/expression.hpp"
#include "runner/library_set.hpp"
#include "scan/scan.hpp"
#include "scan/scan_report.hpp"
#include "scan/security_files.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zpk::host;

constexpr std::size_t kBarsPerSecurity = 2000;

std::size_t securityCount() {
    const char *count = std::getenv("ZPK_SCAN_SECURITIES");
    return count ? static_cast<std::size_t>(std::strtoul(count, nullptr, 10)) : 5000;
}

// Two plug-in calls and an expression, as a daily scan would have them.
const std::vector<std::string> kFormulas = {"ChannelHigh(high, 1, 0)", "MyMov(close, 20, Simple)",
                                            "(close - open) / (high - low)"};

// One security's file: a random walk of daily bars from 2010 on, weekdays only.
void writeSecurity(const fs::path &path, std::mt19937 &random) {
    std::FILE *file = std::fopen(path.string().c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    std::normal_distribution<double> move(0.0, 0.015);
    std::uniform_real_distribution<double> spread(0.0, 0.01);
    std::uniform_int_distribution<int> volume(10000, 3000000);
    std::fprintf(file, "Date,Open,High,Low,Close,Volume\n");
    double price = 20.0 + 200.0 * spread(random) * 100.0;
    long long day = 14610;  // 2010-01-01 in days since 1970-01-01
    for (std::size_t bar = 0; bar < kBarsPerSecurity; ++bar, ++day) {
        while ((day + 4) % 7 >= 5) ++day;  // 1970-01-01 was a Thursday: skip Saturdays and Sundays
        // Civil date from a day number.
        const long long z = day + 719468, era = z / 146097, doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
        const long long y = yoe + era * 400 + (m <= 2);
        const double open = price;
        price *= std::exp(move(random));
        const double high = std::max(open, price) * (1.0 + spread(random));
        const double low = std::min(open, price) * (1.0 - spread(random));
        std::fprintf(file, "%04lld-%02lld-%02lld,%.2f,%.2f,%.2f,%.2f,%d\n", y, m, d, open, high, low, price,
                     volume(random));
    }
    std::fclose(file);
}

// The generated folder, its securities, the modules and the formulas, made once for every benchmark.
struct ScanWorld {
    fs::path folder;
    std::vector<SecurityFile> securities;
    LibrarySet libraries;
    ScanSettings settings;

    ScanWorld() {
        folder = fs::temp_directory_path() / ("zpk_scan_bench_" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        std::mt19937 random(20240101);
        const std::size_t count = securityCount();
        std::cerr << "Writing " << count << " securities of " << kBarsPerSecurity << " bars into " << folder << "\n";
        for (std::size_t s = 0; s < count; ++s) {
            char name[32];
            std::snprintf(name, sizeof name, "SEC%05zu.csv", s);
            writeSecurity(folder / name, random);
        }
        securities = findSecurityFiles({folder.string()});
        libraries.add(ZPK_BREVANE_MODULE);
        libraries.add(ZPK_ZENOBAR_MODULE);
        settings.libraries = &libraries;
        for (const std::string &formula : kFormulas) settings.columns.push_back(parseFormula(formula));
        checkScanFormulas(settings);
    }
    ~ScanWorld() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

ScanWorld &world() {
    static ScanWorld made;
    return made;
}

void countSecurities(benchmark::State &state, std::size_t securities) {
    state.counters["securities/s"] =
        benchmark::Counter(static_cast<double>(securities), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ms/security"] = benchmark::Counter(
        static_cast<double>(securities) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole scan as zpkhost runs it: the pool, the order, the CSV.
void BM_Scan(benchmark::State &state) {
    ScanWorld &w = world();
    const unsigned workers = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        std::vector<ScanRow> rows = selectRows(scanSecurities(w.settings, w.securities, workers), ScanOrder{});
        std::ostringstream out;
        writeScanCsv(out, w.settings, rows);
        benchmark::DoNotOptimize(out.str().size());
    }
    countSecurities(state, w.securities.size());
}

// Reading and parsing every file, nothing else.
void BM_ReadFiles(benchmark::State &state) {
    ScanWorld &w = world();
    for (auto _ : state) {
        for (const SecurityFile &security : w.securities) {
            PriceTable prices = readPriceFile(security.path);
            benchmark::DoNotOptimize(prices.close.values.data());
        }
    }
    countSecurities(state, w.securities.size());
}

// Binding and evaluating the formulas on prices already read: the plug-in calls and the
// expression.
void BM_EvaluateFormulas(benchmark::State &state) {
    ScanWorld &w = world();
    // A sample of the securities held in memory, so that no file is read while timing.
    const std::size_t sample = std::min<std::size_t>(w.securities.size(), 500);
    std::vector<PriceTable> tables;
    for (std::size_t s = 0; s < sample; ++s) tables.push_back(readPriceFile(w.securities[s].path));
    for (auto _ : state) {
        for (const PriceTable &prices : tables) {
            for (const FormulaExpression &formula : w.settings.columns) {
                Evaluation evaluation = evaluateExpression(bindExpression(formula, w.libraries, prices), prices);
                benchmark::DoNotOptimize(evaluation.result.values.data());
            }
        }
    }
    countSecurities(state, sample);
}

// Ordering and writing the rows of every security.
void BM_WriteOutput(benchmark::State &state) {
    ScanWorld &w = world();
    std::vector<ScanRow> rows(w.securities.size());
    for (std::size_t s = 0; s < rows.size(); ++s) {
        rows[s].security = w.securities[s];
        rows[s].date = Date{2017, 8, 31};
        rows[s].values = {101.25f + static_cast<float>(s), 99.125f, 0.33333334f};
        rows[s].kept = true;
    }
    for (auto _ : state) {
        std::ostringstream out;
        writeScanCsv(out, w.settings, selectRows(rows, ScanOrder{}));
        benchmark::DoNotOptimize(out.str().size());
    }
    countSecurities(state, rows.size());
}

}  // namespace

// Wall-clock time gives the rates; the CPU column is the whole process's, every worker included,
// so that on a machine shared with other work it shows what the scan itself spent.
BENCHMARK(BM_Scan)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_ReadFiles)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_EvaluateFormulas)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOutput)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();  // the folder is written before the clock starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
