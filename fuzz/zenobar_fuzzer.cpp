// Fuzz target of the ZENOBAR module.
#include "library_fuzzer.hpp"

#include "zpk/plugin.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace {

// Every function of the module, from its table.
constexpr const char *kNames[] = {
#define ZPK_TABLE_PASS NAMES
#include "../zenobar/functions.inc"
#undef ZPK_TABLE_PASS
};

// MyMov and AddN read their data argument inside the close range; SumArrays the series its text
// names, inside the close range; the Signal functions the five price series over the bars that
// high and low share.
constexpr const char *kSignalReads = "OHLCV";

constexpr zpk::fuzz::FunctionReads readsOf(const char *name) {
    const std::string_view n = name;
    if (n == "MyMov" || n == "AddN") return {name, "C", true};
    if (n == "SumArrays") return {name, "OHLCVI", false};
    return {name, kSignalReads, false};
}

template <std::size_t... I>
constexpr std::array<zpk::fuzz::FunctionReads, sizeof...(I)> readsOfAll(std::index_sequence<I...>) {
    return {readsOf(kNames[I])...};
}

constexpr auto kFunctions = readsOfAll(std::make_index_sequence<std::size(kNames)>());

constexpr zpk::fuzz::LibraryUnderTest kZenobar{"ZENOBAR", kFunctions.data(), kFunctions.size()};

}  // namespace

ZPK_FUZZ_TARGET(kZenobar)
