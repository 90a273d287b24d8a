// One calculation call drawn from fuzz input, laid out in the host's call frame the way a host may
// pass it within its contract: every series array has an entry for every bar of the call (so for bars 0 to
// its lastValid at least) and the output array one entry per bar. Everything else is free: ranges
// (negative, reversed, empty, apart from each other, beyond close), counts from -1 to 10, argument
// entries, every float bit pattern, texts with and without inner NULs, null text pointers.
#ifndef ZPK_FUZZ_DRAWN_CALL_HPP
#define ZPK_FUZZ_DRAWN_CALL_HPP

#include "protocol/call_frame.hpp"
#include "zpk/zpk.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zpk::fuzz {

// The most bars a fuzz call has.
constexpr std::size_t kMaxBars = 65536;

// The counts of the four argument records of one call, in record order.
struct Counts {
    int32 data;
    int32 numeric;
    int32 strings;
    int32 custom;
};

// Everything a host leaves undefined (hostData, series6, argument entries at count and above, the
// output range and values, errorText) is filled in one of two ways: a result that differs between
// them depends on bytes it must not read.
enum class Filler { First, Second };

class DrawnCall {
public:
    explicit DrawnCall(FuzzedDataProvider &input);

    std::size_t bars() const { return bars_; }
    // The counts drawn from the input, and whether the input asks for each function's own counts.
    const Counts &drawnCounts() const { return drawnCounts_; }
    bool wantsDeclaredCounts() const { return wantsDeclaredCounts_; }

    // The call laid out for one function with these counts, undefined bytes filled by `filler`.
    // The frame has no padding around its arrays: every access beyond one is AddressSanitizer's.
    host::CallFrame frame(const Counts &counts, Filler filler) const;
    // Readies a frame made by frame(counts, filler), whose inputs a call left intact, for a
    // further call: the output and errorText as before the first.
    void relay(host::CallFrame &frame, Filler filler) const;

private:
    struct Range {
        int32 first;
        int32 last;
    };
    struct DataEntry {
        std::size_t array;  // which of dataValues_
        Range range;
    };
    struct Text {
        bool null;
        std::vector<char> bytes;  // NUL-terminated
    };

    void drawArguments(FuzzedDataProvider &input);
    void drawRanges(FuzzedDataProvider &input);
    void drawValues(FuzzedDataProvider &input);
    void drawUndefined(FuzzedDataProvider &input);
    void layArguments(host::CallFrame &frame, const Counts &counts, Filler filler) const;
    void layUndefined(host::CallFrame &frame, Filler filler) const;

    std::size_t bars_ = 0;
    // Price series O, H, L, C, V, I in this order, and the value arrays of the data arguments.
    std::array<std::vector<float>, 6> priceValues_;
    std::array<Range, 6> priceRanges_{};
    std::array<std::vector<float>, 2> dataValues_;
    std::array<DataEntry, MaxArgs> dataEntries_{};
    std::array<float, MaxArgs> numbers_{};
    std::array<Text, MaxArgs> texts_;
    std::array<int32, MaxArgs> customIds_{};
    Counts drawnCounts_{};
    bool wantsDeclaredCounts_ = false;

    // Drawn bytes of what the host leaves undefined; the second filler is their complement.
    std::array<unsigned char, 4> hostData_{};
    Range series6Range_{};
    Range outputRangeBefore_{};
    std::array<char, TextFieldSize> errorTextDrawn_{};
};

// The largest lastValid among the price series of `frame` named by `letters` (of "OHLCVI") and,
// when `withDataArg` and the call has one, data argument 0; -1 for none.
int64_t largestLastValid(const host::CallFrame &frame, const char *letters, bool withDataArg);

}  // namespace zpk::fuzz

#endif
