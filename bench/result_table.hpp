// How the benchmarks are registered in rows of one table, and the reporter that prints the usual
// output and then the table: nanoseconds per bar (medians when repeated), ratios and heap bytes.
#ifndef ZPK_BENCH_RESULT_TABLE_HPP
#define ZPK_BENCH_RESULT_TABLE_HPP

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zpkbench {

using Computation = std::function<void()>;

// A row that compares the reference form of a computation with its fast one.
void addPair(const std::string &row, Computation reference, Computation fast);

// A row of one computation; with a reference row, the table shows the time as a multiple of the
// reference's time (the one-pass functions against a plain copy). A computation that does the
// reference's work `units` times over (SumArrays: once per letter) also shows the multiple per
// `unit`.
void addSingle(const std::string &row, Computation compute, const std::string &reference = "",
               int units = 1, const std::string &unit = "");

// A line of text between the rows of the table.
void addHeading(const std::string &heading);

// The CPU time of a run in nanoseconds for a table that shows one figure per benchmark: a single
// repetition, or the median of repeated ones, which wins once the benchmark has one (`haveMedian`).
// Nothing for a run the table does not show (failed, or another aggregate).
struct ShownTime {
    double ns;
    bool median;
};
std::optional<ShownTime> shownTime(const benchmark::BenchmarkReporter::Run &run, bool haveMedian);

// A console reporter that also keeps each benchmark's shown time by its name, for a table printed
// after the runs.
class ShownTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // The time shown for the benchmark `name`, or null where it did not run.
    const ShownTime *shown(const std::string &name) const;

private:
    std::map<std::string, ShownTime> shown_;
};

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    void printTable(std::ostream &out) const;

private:
    struct Measured {
        double nsPerBar = 0;
        double heapBytes = 0;
        bool median = false;
    };
    std::map<std::string, Measured> measured_;  // by benchmark name: row/reference, row/fast, row
};

}  // namespace zpkbench

#endif
