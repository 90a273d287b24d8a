#include "drawn_call.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zpk::fuzz {
namespace {

constexpr int32 kInt32Min = std::numeric_limits<int32>::min();
constexpr int32 kInt32Max = std::numeric_limits<int32>::max();

using host::bitsOf;
using host::floatFromBits;

// What the two fillers put where the host leaves a call undefined: numbers and ids at count and
// above differ between them, and output entries the call did not write hold NaNs that no
// computation of the libraries produces from its own arithmetic (a signalling one, and a quiet one
// with a payload of its own). The input's own draws replace hostData, series6, the output's range
// and errorText, and the pointers at count and above are laid by hand (below). No padding around
// the arrays.
constexpr host::UndefinedFill fuzzFill(unsigned char byte, std::uint32_t outputBits) {
    host::UndefinedFill fill;
    fill.byte = byte;
    fill.outputBits = outputBits;
    fill.beyondCount = host::UndefinedFill::BeyondCount::Pattern;
    fill.padEntries = 0;
    return fill;
}
constexpr host::UndefinedFill kFills[] = {fuzzFill(0x5C, host::kSignallingNanBits), fuzzFill(0xA3, 0xFFC3D2E1u)};

// Entries at count and above: pointers into the never-mapped first page, numbers and ids that
// differ between the fillers.
DataArrayRec *const kPoisonData[] = {reinterpret_cast<DataArrayRec *>(0x10),
                                     reinterpret_cast<DataArrayRec *>(0x20)};
const char *const kPoisonText[] = {reinterpret_cast<const char *>(0x30),
                                   reinterpret_cast<const char *>(0x40)};
float *const kPoisonValues = reinterpret_cast<float *>(0x50);

// Floats that the functions treat specially: zeros, periods around truncation and the 16-bit
// counter limits, lengths around the bounds of 100, the float extremes, infinities and NaNs. The
// first is what an input that has run out of bytes draws: a period every function can use.
float interestingFloat(std::uint8_t pick) {
    static constexpr float kTable[] = {
        3.0f,    0.0f,    -0.0f,       1.0f,        -1.0f,       0.5f,         0.9f,
        2.9f,    7.9f,    10.0f,       100.0f,      100.5f,      250.0f,       -5.0f,
        1e9f,    32766.0f, 32767.0f,   32768.0f,    65536.0f,    2147483648.0f, -2147483648.0f,
        4294967296.0f,    3e38f,       -3e38f,      1e-40f,      -1e-40f,
        std::numeric_limits<float>::max(),          std::numeric_limits<float>::lowest(),
        std::numeric_limits<float>::min(),          std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::infinity(),     -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
    };
    constexpr std::size_t kCount = sizeof kTable / sizeof kTable[0];
    return kTable[pick % kCount];
}

// Half of the draws come from the table above, the others are any bit pattern.
float drawFloat(FuzzedDataProvider &input) {
    const std::uint8_t pick = input.ConsumeIntegral<std::uint8_t>();
    if (pick < 128) {
        return interestingFloat(pick);
    }
    return floatFromBits(input.ConsumeIntegral<std::uint32_t>());
}

// Mostly short series, some of the size the counters of the libraries care about.
std::size_t drawBars(FuzzedDataProvider &input) {
    const std::uint8_t size = input.ConsumeIntegral<std::uint8_t>();
    if (size < 128) return 16 - input.ConsumeIntegralInRange<std::size_t>(0, 16);
    if (size < 224) return input.ConsumeIntegralInRange<std::size_t>(0, 300);
    if (size < 252) return input.ConsumeIntegralInRange<std::size_t>(0, 4096);
    return input.ConsumeIntegralInRange<std::size_t>(0, kMaxBars);
}

// Values for every bar: a repeated pool of drawn floats, a wave that the cycle engine can lock on
// to, a walk of small steps, or a constant with one spike.
std::vector<float> drawSeriesValues(FuzzedDataProvider &input, std::size_t bars) {
    const int shape = input.ConsumeIntegralInRange(0, 3);
    std::vector<float> pool(input.ConsumeIntegralInRange<std::size_t>(1, 24));
    for (float &value : pool) {
        value = drawFloat(input);
    }
    std::vector<float> values(bars);
    const double period = input.ConsumeIntegralInRange(2, 80);
    const std::size_t spike = input.ConsumeIntegralInRange<std::size_t>(0, bars == 0 ? 0 : bars - 1);
    double walk = 100.0;
    for (std::size_t i = 0; i < bars; ++i) {
        switch (shape) {
        case 0:
            values[i] = pool[i % pool.size()];
            break;
        case 1:
            values[i] = static_cast<float>(100.0 + 10.0 * std::sin(6.283185307179586 * static_cast<double>(i) / period));
            break;
        case 2: {
            walk += (static_cast<double>(bitsOf(pool[i % pool.size()]) & 0xFFu) - 127.5) / 64.0;
            values[i] = static_cast<float>(walk);
            break;
        }
        default:
            values[i] = i == spike && pool.size() > 1 ? pool[1] : pool[0];
            break;
        }
    }
    return values;
}

// A last valid bar the array has an entry for: -1 or below, or a bar of the call. An input that has
// run out of bytes draws 0 everywhere: that gives the last bar of the call here, and bar 1 as the
// first valid bar below, a range every function accepts.
int32 drawLast(FuzzedDataProvider &input, std::size_t bars) {
    const int32 lastBar = static_cast<int32>(bars) - 1;
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0: return lastBar;
    case 1: return kInt32Min;
    case 2: return -1;
    default: return input.ConsumeIntegralInRange<int32>(std::min(-2, lastBar), std::max(-2, lastBar));
    }
}

// Any first valid bar: before 0, at the edges of the int32 range, after the last one.
int32 drawFirst(FuzzedDataProvider &input, std::size_t bars, int32 last) {
    switch (input.ConsumeIntegralInRange(0, 11)) {
    case 0: return 1;
    case 1: return 0;
    case 2: return -1;
    case 3: return kInt32Min;
    case 4: return kInt32Max;
    case 5: return kInt32Max - input.ConsumeIntegralInRange(0, 7);
    case 6: return last == kInt32Max ? last : last + 1;
    case 7: return last;
    case 8: return input.ConsumeIntegral<int32>();
    default: return input.ConsumeIntegralInRange<int32>(-2, static_cast<int32>(bars) + 2);
    }
}

// A text: a null pointer, an empty one, or drawn bytes (inner NULs included), sometimes repeated
// to many thousand characters; always ended by a NUL.
std::vector<char> drawTextBytes(FuzzedDataProvider &input) {
    const std::string drawn = input.ConsumeRandomLengthString(120);
    std::vector<char> bytes(drawn.begin(), drawn.end());
    if (!drawn.empty() && input.ConsumeIntegralInRange(0, 7) == 0) {
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(90, 40000);
        bytes.resize(length);
        for (std::size_t i = drawn.size(); i < length; ++i) {
            bytes[i] = drawn[i % drawn.size()];
        }
    }
    bytes.push_back('\0');
    return bytes;
}

int32 drawCustomId(FuzzedDataProvider &input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return input.ConsumeIntegral<int32>();
    case 1: return input.PickValueInArray({kInt32Min, kInt32Max, -1, 4, 7});
    default: return input.ConsumeIntegralInRange<int32>(0, 3);
    }
}

// Entry k holds an argument when k is below the record's count.
bool holdsEntry(int32 count, std::size_t k) { return static_cast<int64_t>(k) < count; }

}  // namespace

// The draws that decide most (counts, ranges, numbers) come first: they come from the input's last
// bytes, which even a short input has. The values, which need many bytes, come after them.
DrawnCall::DrawnCall(FuzzedDataProvider &input) : bars_(drawBars(input)) {
    drawArguments(input);
    drawRanges(input);
    drawValues(input);
    drawUndefined(input);
}

void DrawnCall::drawArguments(FuzzedDataProvider &input) {
    wantsDeclaredCounts_ = input.ConsumeIntegralInRange(0, 3) != 3;
    drawnCounts_ = Counts{input.ConsumeIntegralInRange(-1, 10), input.ConsumeIntegralInRange(-1, 10),
                          input.ConsumeIntegralInRange(-1, 10), input.ConsumeIntegralInRange(-1, 10)};
    for (float &number : numbers_) {
        number = drawFloat(input);
    }
    for (int32 &id : customIds_) {
        id = drawCustomId(input);
    }
    for (Text &text : texts_) {
        text.null = input.ConsumeIntegralInRange(0, 5) == 5;
        text.bytes = drawTextBytes(input);
    }
}

void DrawnCall::drawRanges(FuzzedDataProvider &input) {
    for (Range &range : priceRanges_) {
        const int32 last = drawLast(input, bars_);
        range = Range{drawFirst(input, bars_, last), last};
    }
    for (DataEntry &entry : dataEntries_) {
        entry.array = input.ConsumeBool() ? 1 : 0;
        const int32 last = drawLast(input, bars_);
        entry.range = Range{drawFirst(input, bars_, last), last};
    }
}

void DrawnCall::drawValues(FuzzedDataProvider &input) {
    for (std::vector<float> &values : priceValues_) {
        values = drawSeriesValues(input, bars_);
    }
    for (std::vector<float> &values : dataValues_) {
        values = drawSeriesValues(input, bars_);
    }
}

void DrawnCall::drawUndefined(FuzzedDataProvider &input) {
    for (unsigned char &byte : hostData_) {
        byte = input.ConsumeIntegral<unsigned char>();
    }
    series6Range_ = Range{input.ConsumeIntegral<int32>(), input.ConsumeIntegral<int32>()};
    outputRangeBefore_ = Range{input.ConsumeIntegral<int32>(), input.ConsumeIntegral<int32>()};
    for (char &byte : errorTextDrawn_) {
        byte = static_cast<char>(input.ConsumeIntegral<unsigned char>());
    }
}

host::CallFrame DrawnCall::frame(const Counts &counts, Filler filler) const {
    host::CallFrame frame(bars_, kFills[filler == Filler::First ? 0 : 1]);
    static constexpr char kLetters[] = "OHLCVI";
    for (std::size_t s = 0; s < priceValues_.size(); ++s) {
        frame.setPrice(kLetters[s], host::Series(priceValues_[s], priceRanges_[s].first, priceRanges_[s].last));
    }
    layArguments(frame, counts, filler);
    layUndefined(frame, filler);
    return frame;
}

void DrawnCall::relay(host::CallFrame &frame, Filler filler) const {
    frame.refillOutput();
    layUndefined(frame, filler);
}

void DrawnCall::layUndefined(host::CallFrame &frame, Filler filler) const {
    const bool first = filler == Filler::First;
    for (std::size_t i = 0; i < hostData_.size(); ++i) {
        frame.prices.hostData[i] = first ? hostData_[i] : static_cast<unsigned char>(~hostData_[i]);
    }
    frame.prices.series6 = DataArrayRec{kPoisonValues, first ? series6Range_.first : ~series6Range_.first,
                                        first ? series6Range_.last : ~series6Range_.last};
    frame.result.data->firstValid = first ? outputRangeBefore_.first : ~outputRangeBefore_.first;
    frame.result.data->lastValid = first ? outputRangeBefore_.last : ~outputRangeBefore_.last;
    for (std::size_t i = 0; i < TextFieldSize; ++i) {
        frame.result.errorText[i] = first ? errorTextDrawn_[i] : static_cast<char>(~errorTextDrawn_[i]);
    }
}

// The entries below each count as drawn, the counts themselves as drawn (-1, or beyond the entries
// a record holds, among them), and pointers that cannot be followed at count and above.
void DrawnCall::layArguments(host::CallFrame &frame, const Counts &counts, Filler filler) const {
    const std::size_t f = filler == Filler::First ? 0 : 1;
    for (std::size_t k = 0; k < MaxArgs; ++k) {
        if (holdsEntry(counts.data, k)) {
            const DataEntry &entry = dataEntries_[k];
            frame.addData(host::Series(dataValues_[entry.array], entry.range.first, entry.range.last));
        }
        if (holdsEntry(counts.numeric, k)) frame.addNumber(numbers_[k]);
        if (holdsEntry(counts.strings, k)) frame.addText(texts_[k].null ? nullptr : texts_[k].bytes.data());
        if (holdsEntry(counts.custom, k)) frame.addCustom(customIds_[k]);
    }
    for (std::size_t k = 0; k < MaxArgs; ++k) {
        if (!holdsEntry(counts.data, k)) frame.data.args[k] = kPoisonData[f];
        if (!holdsEntry(counts.strings, k)) frame.strings.args[k] = kPoisonText[f];
    }
    frame.data.count = counts.data;
    frame.numeric.count = counts.numeric;
    frame.strings.count = counts.strings;
    frame.custom.count = counts.custom;
}

int64_t largestLastValid(const host::CallFrame &frame, const char *letters, bool withDataArg) {
    const PriceDataRec &prices = frame.prices;
    int64_t largest = -1;
    for (const char *c = letters; *c != '\0'; ++c) {
        const DataArrayRec *series = nullptr;
        switch (*c) {
        case 'O': series = &prices.open; break;
        case 'H': series = &prices.high; break;
        case 'L': series = &prices.low; break;
        case 'C': series = &prices.close; break;
        case 'V': series = &prices.volume; break;
        case 'I': series = &prices.series7; break;
        default: break;
        }
        if (series != nullptr) largest = std::max<int64_t>(largest, series->lastValid);
    }
    if (withDataArg && frame.data.count >= 1) {
        largest = std::max<int64_t>(largest, frame.data.args[0]->lastValid);
    }
    return largest;
}

}  // namespace zpk::fuzz
