// The C++ twin of the Python call benchmark: the same function on the same bars, called through the
// host's calculation (one CallFrame per call, as zpkhost makes it), timed the same way.
//
//   zpk_python_call_twin MODULE FUNCTION PERIOD METHOD_ID BARS CALLS
//
// prints the median over 7 rounds of nanoseconds per call.
#include "runner/calculation.hpp"
#include "runner/library_set.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zpk::host;

// A close-like series at entries 1..bars, as the Python benchmark makes it.
std::vector<float> closeLike(std::size_t bars) {
    std::vector<float> values(bars + kFirstBar, std::nanf(""));
    for (std::size_t i = 0; i < bars; ++i) {
        values[kFirstBar + i] = static_cast<float>(100.0 + 10.0 * std::sin(static_cast<double>(i) * 0.01));
    }
    return values;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: zpk_python_call_twin MODULE FUNCTION PERIOD METHOD_ID BARS CALLS\n");
        return 2;
    }
    const LoadedLibrary library = loadLibrary(argv[1]);
    const FunctionInfo *function = nullptr;
    for (const FunctionInfo &f : library.info.functions) {
        if (f.name == argv[2]) function = &f;
    }
    if (!function) return 2;
    const std::size_t bars = std::stoul(argv[5]), calls = std::stoul(argv[6]);
    const std::vector<float> close = closeLike(bars);
    const std::vector<ArgumentValue> arguments{
        SeriesView{close.data(), static_cast<int32>(kFirstBar), static_cast<int32>(bars)},
        std::stof(argv[3]), static_cast<int32>(std::stol(argv[4]))};
    std::vector<double> rounds;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < calls; ++i) {
            if (!calculate(*function, bars, arguments).succeeded()) return 1;
        }
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        rounds.push_back(spent.count() / static_cast<double>(calls));
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf("%.1f\n", rounds[rounds.size() / 2]);
    return 0;
}
