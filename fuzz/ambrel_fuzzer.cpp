// Fuzz target of the Ambrel module.
#include "library_fuzzer.hpp"

#include "look_ahead.hpp"
#include "protocol/call_frame.hpp"

namespace {

zpk::fuzz::ReportedBars lookAheadBars(const zpk::host::CallFrame &frame) {
    const ambrel::ReportedRange range = ambrel::lookAheadRange(frame.prices.close);
    return {range.firstValid, range.lastValid};
}

// AmbrelFunc reads the close series only (its next bar too, up to close.lastValid).
constexpr zpk::fuzz::FunctionReads kFunctions[] = {
    {"AmbrelFunc", "C", false, lookAheadBars},
};

constexpr zpk::fuzz::LibraryUnderTest kAmbrel{"Ambrel", kFunctions, sizeof kFunctions / sizeof kFunctions[0]};

}  // namespace

ZPK_FUZZ_TARGET(kAmbrel)
