// zpk_read_bench: reading price files, in nanoseconds per row, for each dialect zpkhost reads, at
// the length of a scanned security (2,000 rows) and of a long history (100,000 rows). The texts are
// written once, before the clock starts, from the benchmark program's random walk; the reading is
// from memory, so that the disk plays no part, except in ReadFile, which reads a 2,000-row file the
// way zpkhost scan reads each security.
#include "price_series.hpp"
#include "prices/price_file.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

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
        if (dialect != Dialect::IntradayTabs || ++minute == 24 * 60) {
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

// A file on disk, read through its path as zpkhost scan reads each security.
void BM_ReadFile(benchmark::State &state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const fs::path path = fs::temp_directory_path() / ("zpk_read_bench_" + std::to_string(std::random_device{}()) + ".csv");
    std::ofstream(path, std::ios::binary) << priceText(Dialect::Plain, rows);
    for (auto _ : state) {
        zpk::host::PriceTable table = zpk::host::readPriceFile(path.string());
        benchmark::DoNotOptimize(table.close.values.data());
    }
    std::error_code ignored;
    fs::remove(path, ignored);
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

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerDialect("ParsePrices/Plain", Dialect::Plain);
    registerDialect("ParsePrices/QuotedGrouped", Dialect::QuotedGrouped);
    registerDialect("ParsePrices/DecimalCommas", Dialect::DecimalCommas);
    registerDialect("ParsePrices/DayFirstSlashes", Dialect::DayFirstSlashes);
    registerDialect("ParsePrices/IntradayTabs", Dialect::IntradayTabs);
    benchmark::RegisterBenchmark("ReadFile/Plain", BM_ReadFile)->ArgName("rows")->Arg(2000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
