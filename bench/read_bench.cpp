// zpk_read_bench: reading price files, in nanoseconds per row, for each dialect zpkhost reads, at
// the length of a scanned security (2,000 rows) and of a long history (100,000 rows). The texts are
// written once, before the clock starts, from the benchmark program's random walk; the reading is
// from memory, so that the disk plays no part, except in ReadFile, which reads a 2,000-row file the
// way zpkhost scan reads each security.
//
// Trick/...: each trick of the one-pass reading, zpkhost's reading (with) beside a build of it
// without that trick (without), in turns within one benchmark, on 100,000 rows of a dialect the
// trick serves; the pages given back behind the reading on a file read through its path, with the
// peak memory of a reading beside. Run them so:
//   zpk_read_bench --benchmark_filter=Trick --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "price_series.hpp"
#include "prices/price_file.hpp"
#include "prices/price_reading.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <unistd.h>
#endif

// The builds of the one-pass reading without one trick each (bench/CMakeLists.txt).
namespace zpk::host {
namespace without_page_release { OnePassReader pricesInOnePass; }
namespace without_same_month_days { OnePassReader pricesInOnePass; }
}  // namespace zpk::host

namespace {

namespace fs = std::filesystem;
using zpk::host::Date;

// How the files of one kind of export look.
enum class Dialect {
    Plain,           // commas, YYYY-MM-DD, decimal points
    QuotedGrouped,   // every field quoted, commas grouping the volume's thousands
    DecimalCommas,   // semicolons, DD.MM.YYYY, decimal commas, dots grouping thousands
    DayFirstSlashes, // DD/MM/YYYY, told day-first from the whole column, an ignored Adj Close
    IntradayTabs,    // tabs, <NAMES>, YYYYMMDD and a Time column hhmmss, minute bars
    IntradayStamps,  // commas, YYYY-MM-DD hh:mm:ss, minute bars
};

// The day after `date`.
Date nextDay(const Date &date) {
    if (auto next = zpk::host::calendarDate(date.year, date.month, date.day + 1)) return *next;
    if (auto first = zpk::host::calendarDate(date.year, date.month + 1, 1)) return *first;
    return Date{date.year + 1, 1, 1};
}

std::string twoDecimals(float value, char decimalMark) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    std::string written = text;
    if (decimalMark != '.') written[written.find('.')] = decimalMark;
    return written;
}

// A whole number with its thousands grouped by `mark`.
std::string grouped(float value, char mark) {
    std::string digits = std::to_string(static_cast<long long>(value));
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, mark);
    return digits;
}

std::string header(Dialect dialect) {
    switch (dialect) {
    case Dialect::Plain: return "Date,Open,High,Low,Close,Volume\n";
    case Dialect::QuotedGrouped: return "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\n";
    case Dialect::DecimalCommas: return "Date;Open;High;Low;Close;Volume\n";
    case Dialect::DayFirstSlashes: return "Date,Open,High,Low,Close,Volume,Adj Close\n";
    case Dialect::IntradayTabs: return "<TICKER>\t<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<VOL>\n";
    case Dialect::IntradayStamps: return "Date,Open,High,Low,Close,Volume\n";
    }
    return {};
}

// Row `bar` of a file of `dialect`, dated `date` (and `minute` of the day for intraday rows).
std::string row(Dialect dialect, std::size_t bar, const Date &date, int minute) {
    const zpkbench::Security &s = zpkbench::security();
    char day[32];
    switch (dialect) {
    case Dialect::Plain:
    case Dialect::QuotedGrouped:
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", date.year, date.month, date.day);
        break;
    case Dialect::DecimalCommas:
        std::snprintf(day, sizeof day, "%02d.%02d.%04d", date.day, date.month, date.year);
        break;
    case Dialect::DayFirstSlashes:
        std::snprintf(day, sizeof day, "%02d/%02d/%04d", date.day, date.month, date.year);
        break;
    case Dialect::IntradayTabs:
        std::snprintf(day, sizeof day, "%04d%02d%02d\t%02d%02d00", date.year, date.month, date.day, minute / 60,
                      minute % 60);
        break;
    case Dialect::IntradayStamps:
        std::snprintf(day, sizeof day, "%04d-%02d-%02d %02d:%02d:00", date.year, date.month, date.day, minute / 60,
                      minute % 60);
        break;
    }
    const char decimal = dialect == Dialect::DecimalCommas ? ',' : '.';
    const std::string prices[] = {twoDecimals(s.open[bar], decimal), twoDecimals(s.high[bar], decimal),
                                  twoDecimals(s.low[bar], decimal), twoDecimals(s.close[bar], decimal)};
    const std::string volume = grouped(s.volume[bar], dialect == Dialect::DecimalCommas ? '.' : ',');
    std::string line;
    auto cells = [&](const std::string &before, const std::string &separator, const std::string &after) {
        line += before + day + after;
        for (const std::string &price : prices) line += separator + before + price + after;
    };
    switch (dialect) {
    case Dialect::Plain:
    case Dialect::IntradayStamps:
        cells("", ",", "");
        line += "," + std::to_string(static_cast<long long>(s.volume[bar]));
        break;
    case Dialect::QuotedGrouped:
        cells("\"", ",", "\"");
        line += ",\"" + volume + "\"";
        break;
    case Dialect::DecimalCommas:
        cells("", ";", "");
        line += ";" + volume;
        break;
    case Dialect::DayFirstSlashes:
        cells("", ",", "");
        line += "," + std::to_string(static_cast<long long>(s.volume[bar])) + "," + prices[3];
        break;
    case Dialect::IntradayTabs:
        line += "XYZ\t";
        cells("", "\t", "");
        line += "\t" + std::to_string(static_cast<long long>(s.volume[bar]));
        break;
    }
    return line + "\n";
}

// A file of `rows` rows: daily bars from 2000-01-03 on, or minute bars of whole days.
std::string priceText(Dialect dialect, std::size_t rows) {
    std::string text = header(dialect);
    Date date{2000, 1, 3};
    int minute = 0;
    for (std::size_t bar = 0; bar < rows; ++bar) {
        text += row(dialect, bar, date, minute);
        const bool intraday = dialect == Dialect::IntradayTabs || dialect == Dialect::IntradayStamps;
        if (!intraday || ++minute == 24 * 60) {
            date = nextDay(date);
            minute = 0;
        }
    }
    return text;
}

void countRows(benchmark::State &state, std::size_t rows) {
    state.counters["time/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// `reference`: the reading every file fell to before the one-pass reading, which still reads the
// files out of the way: side by side, the one-pass reading's gain.
void BM_ParsePrices(benchmark::State &state, Dialect dialect, bool reference) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::string text = priceText(dialect, rows);
    for (auto _ : state) {
        std::istringstream in(text);
        zpk::host::PriceTable table = reference ? zpk::host::parsePricesReference(in, "bench.csv")
                                                : zpk::host::parsePrices(in, "bench.csv");
        if (table.barCount() != rows) state.SkipWithError("the file was not read whole");
        benchmark::DoNotOptimize(table.close.values.data());
    }
    countRows(state, rows);
}

// A file of `rows` rows of `dialect` in the temporary folder, removed with it.
class TemporaryPriceFile {
public:
    TemporaryPriceFile(Dialect dialect, std::size_t rows)
        : path_(fs::temp_directory_path() / ("zpk_read_bench_" + std::to_string(std::random_device{}()) + ".csv")) {
        std::ofstream(path_, std::ios::binary) << priceText(dialect, rows);
    }
    TemporaryPriceFile(const TemporaryPriceFile &) = delete;
    TemporaryPriceFile &operator=(const TemporaryPriceFile &) = delete;
    ~TemporaryPriceFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// A file on disk, read through its path as zpkhost scan reads each security.
void BM_ReadFile(benchmark::State &state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const TemporaryPriceFile file(Dialect::Plain, rows);
    for (auto _ : state) {
        zpk::host::PriceTable table = zpk::host::readPriceFile(file.path());
        benchmark::DoNotOptimize(table.close.values.data());
    }
    countRows(state, rows);
}

void registerDialect(const std::string &name, Dialect dialect) {
    for (const bool reference : {false, true}) {
        benchmark::RegisterBenchmark((name + (reference ? "/Reference" : "/OnePass")).c_str(), BM_ParsePrices, dialect,
                                     reference)
            ->ArgName("rows")
            ->Arg(2000)
            ->Arg(100000);
    }
}

// The process's resident memory in bytes (Linux), or -1.
double residentBytes() {
#if defined(__unix__)
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = -1;
    statm >> size >> resident;
    return resident < 0 ? -1 : static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
#else
    return -1;
#endif
}

// How far the process's resident memory rises above where it stood while `work` runs, in bytes,
// sampled every 20 microseconds by a thread of its own (the kernel's own peak misses pages of a
// mapping unmapped before it is read); -1 where it cannot be told.
template <typename Work>
double peakOfWork(Work work) {
    const double before = residentBytes();
    if (before < 0) return -1;
    std::atomic<bool> done{false};
    double peak = before;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, residentBytes());
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak - before;
}

// The thread's CPU time taken by `work`, in nanoseconds (elsewhere than POSIX, the wall clock's).
template <typename Work>
double cpuNanoseconds(Work work) {
#if defined(__unix__)
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return 1e9 * static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec);
#else
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
#endif
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One trick of the one-pass reading: zpkhost's reading (with it) and a build without it, each
// iteration reading 100,000 rows of `dialect` once with and once without, in turns (which goes
// first alternates), each timed in the thread's CPU time, so that the machine's load, which moves
// from second to second on a shared host, weighs on both alike. `gain` is the median over the
// iterations of without / with; with_ns and without_ns the medians of each, a row. Read from
// memory, or through a file's path (`fromFile`), where the growth of the peak resident memory of
// one read is counted beside (peak_MB_with, peak_MB_without) and its ratio (memory_gain).
void BM_Trick(benchmark::State &state, Dialect dialect, zpk::host::OnePassReader *without, bool fromFile) {
    constexpr std::size_t kRows = 100000;
    const zpk::host::PriceFileOptions options;
    const std::string text = priceText(dialect, kRows);
    const TemporaryPriceFile file(dialect, fromFile ? kRows : 0);
    auto reader = [&](zpk::host::OnePassReader *reading) {
        return [&, reading] {
            zpk::host::PriceTable table = fromFile ? zpk::host::pricesOfFile(file.path(), options, *reading)
                                                   : zpk::host::pricesOfText(text, "bench.csv", options, false, *reading);
            if (table.barCount() != kRows) state.SkipWithError("the file was not read whole");
            benchmark::DoNotOptimize(table.close.values.data());
        };
    };
    const auto with = reader(&zpk::host::pricesInOnePass), withoutIt = reader(without);
    std::vector<double> ratios, withTimes, withoutTimes;
    bool withFirst = true;
    for (auto _ : state) {
        double withTime = 0, withoutTime = 0;
        if (withFirst) {
            withTime = cpuNanoseconds(with);
            withoutTime = cpuNanoseconds(withoutIt);
        } else {
            withoutTime = cpuNanoseconds(withoutIt);
            withTime = cpuNanoseconds(with);
        }
        withFirst = !withFirst;
        ratios.push_back(withoutTime / withTime);
        withTimes.push_back(withTime / kRows);
        withoutTimes.push_back(withoutTime / kRows);
    }
    state.counters["gain"] = median(ratios);
    state.counters["with_ns"] = median(withTimes);
    state.counters["without_ns"] = median(withoutTimes);
    if (fromFile) {
        // Medians of five readings each, in turns.
        std::vector<double> withPeaks, withoutPeaks;
        for (int i = 0; i < 5; ++i) {
            withPeaks.push_back(peakOfWork(with));
            withoutPeaks.push_back(peakOfWork(withoutIt));
        }
        const double withPeak = median(withPeaks), withoutPeak = median(withoutPeaks);
        state.counters["peak_MB_with"] = withPeak / 1e6;
        state.counters["peak_MB_without"] = withoutPeak / 1e6;
        state.counters["memory_gain"] = withPeak > 0 ? withoutPeak / withPeak : 0;
    }
}

void registerTrick(const std::string &name, Dialect dialect, zpk::host::OnePassReader &without, bool fromFile = false) {
    benchmark::RegisterBenchmark(("Trick/" + name).c_str(), BM_Trick, dialect, &without, fromFile)->MinTime(1.0);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerDialect("ParsePrices/Plain", Dialect::Plain);
    registerDialect("ParsePrices/QuotedGrouped", Dialect::QuotedGrouped);
    registerDialect("ParsePrices/DecimalCommas", Dialect::DecimalCommas);
    registerDialect("ParsePrices/DayFirstSlashes", Dialect::DayFirstSlashes);
    registerDialect("ParsePrices/IntradayTabs", Dialect::IntradayTabs);
    registerDialect("ParsePrices/IntradayStamps", Dialect::IntradayStamps);
    benchmark::RegisterBenchmark("ReadFile/Plain", BM_ReadFile)->ArgName("rows")->Arg(2000);
    namespace host = zpk::host;
    registerTrick("SameMonthDays/Plain", Dialect::Plain, host::without_same_month_days::pricesInOnePass);
    registerTrick("PageRelease/PlainFile", Dialect::Plain, host::without_page_release::pricesInOnePass, true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
