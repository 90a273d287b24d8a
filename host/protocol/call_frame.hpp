// One calculation call as a host lays it out: the six records, the series and texts they point
// to, and the output array, all owned here. Every array has padding on either side, so that a
// call's reads stay inside memory and its writes beyond the bars can be seen. What the host leaves
// undefined (hostData, series6, argument entries at count and beyond, errorText, the output range
// and entries before the call) is filled by a chosen policy; two policies that differ only there
// tell a result that depends on those bytes.
#ifndef ZPK_HOST_CALL_FRAME_HPP
#define ZPK_HOST_CALL_FRAME_HPP

#include "zpk/zpk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zpk::host {

// One series of a call: values at bars 0.. and the range the host declares valid.
struct Series {
    std::vector<float> values;
    int32 firstValid = 0;
    int32 lastValid = -1;

    Series() = default;
    Series(std::vector<float> v, int32 first, int32 last)
        : values(std::move(v)), firstValid(first), lastValid(last) {}
    // Values at bars 0.., all of them valid.
    explicit Series(std::vector<float> v)
        : values(std::move(v)), firstValid(0), lastValid(static_cast<int32>(values.size()) - 1) {}
};

// A series the frame lays into an array of its own without a vector in between: `write` puts the
// `entries` values at bars 0.. of the frame's memory, converting on the way if it likes, so that
// values held elsewhere (a price table, a caller's array of another type) are copied once. A
// source without `write` is all zeros, which the frame has without writing them: fresh memory
// is zero, and a large array of zeros that the call never reads costs nothing.
struct SeriesSource {
    std::size_t entries = 0;
    std::function<void(float *bars)> write;
    int32 firstValid = 0;
    int32 lastValid = -1;
};

// `entries` values at `values`, copied as they are.
SeriesSource copyOf(const float *values, std::size_t entries, int32 firstValid, int32 lastValid);
// `entries` entries, every one `value` (+0.0: a source without `write`).
SeriesSource filledWith(float value, std::size_t entries, int32 firstValid, int32 lastValid);

// Whether a frame notes every input before a call, to tell what the call changed (a checked call),
// or notes nothing (a host that never asks, which saves a copy of every input). A watching frame
// obtains the room for its notes with its arrays, so that a call has no more memory than the
// frame left it.
enum class Watch { Inputs, Nothing };

// The bits of a signalling NaN (its quiet bit clear) that no computation produces: arithmetic on
// any NaN gives a quiet one. An output entry that holds it after a call was not written.
inline constexpr std::uint32_t kSignallingNanBits = 0x7FA5A5A5u;
// The bits of the quiet NaN arithmetic gives (the one `nan` prints).
inline constexpr std::uint32_t kQuietNanBits = 0x7FC00000u;

// What the frame puts where the host leaves a call undefined. The defaults are what zpkhost
// itself puts there; a policy names the fields it sets otherwise.
struct UndefinedFill {
    // Entries of the argument records at count and beyond: harmless decoys (a series of
    // `decoyValue`, the text `decoyText`) that a call may even read, or the byte pattern, which
    // makes a pointer there one that no call can follow.
    enum class BeyondCount { Decoys, Pattern };

    unsigned char byte = 0x00;           // hostData and the record bytes the call must not read
    unsigned char errorTextByte = 0x00;  // every byte of errorText before the call
    std::uint32_t outputBits = kQuietNanBits;  // every output entry before the call, and the output's padding
    int32 outputFirst = 0;               // the output range before the call
    int32 outputLast = -1;
    int32 series6First = 0;              // series6's range; its values are decoyValue
    int32 series6Last = -1;
    BeyondCount beyondCount = BeyondCount::Decoys;
    float decoyValue = 0.0f;
    const char *decoyText = "";
    float padValue = 0.0f;               // the padding around every input array
    // Entries of padding on either side of every array. With none, every access beyond an array
    // is left to a memory checker (the fuzzers' AddressSanitizer) to catch.
    std::size_t padEntries = 64;
};

// zpkhost's own calls: zeros, empty ranges and empty texts; an output entry the function reports
// but does not write shows as nan rather than as a plausible number.
inline constexpr UndefinedFill kHostFill{};
// A call under test: a byte pattern everywhere, a signalling NaN in the output that no computation
// produces, pointers beyond the counts that cannot be followed.
inline constexpr UndefinedFill kPatternFill = [] {
    UndefinedFill fill;
    fill.byte = 0x5A;
    fill.errorTextByte = 0x5F;
    fill.outputBits = kSignallingNanBits;
    fill.outputFirst = fill.outputLast = 0x5F5F5F5F;
    fill.series6First = fill.series6Last = 0x5A5A5A5A;
    fill.beyondCount = UndefinedFill::BeyondCount::Pattern;
    fill.decoyValue = fill.padValue = 77.25f;
    fill.decoyText = "decoy";
    return fill;
}();

// What a call left behind that a host looks at.
struct CallOutcome {
    int32 status = StatusFailure;
    int32 firstValid = 0;
    int32 lastValid = -1;
    std::string errorText;       // up to its first NUL within the field; only when the call failed
    std::vector<float> output;   // every output entry, written or not
};

class CallFrame {
public:
    // A call whose output array has `outputEntries` entries (one per bar the host passes).
    explicit CallFrame(std::size_t outputEntries, const UndefinedFill &fill = kPatternFill);
    // The same with the six price series laid in at once: a host that has its prices before the
    // call pays for each series once, not for an empty one first.
    CallFrame(std::size_t outputEntries, const UndefinedFill &fill, Series open, Series high, Series low,
              Series close, Series volume, Series series7);
    // The same from sources: O, H, L, C, V and I, in that order.
    CallFrame(std::size_t outputEntries, const UndefinedFill &fill, const std::array<SeriesSource, 6> &prices,
              Watch watch = Watch::Inputs);
    // The records point at what the frame holds on the heap, which a move carries along: a moved
    // frame's records, and its notes of a watched call, point at its own parts.
    CallFrame(CallFrame &&) noexcept = default;
    CallFrame(const CallFrame &) = delete;
    CallFrame &operator=(const CallFrame &) = delete;
    CallFrame &operator=(CallFrame &&) = delete;

    void setPrices(Series open, Series high, Series low, Series close, Series volume,
                   Series series7 = Series());
    // One price series by its letter: O, H, L, C, V or I (series7).
    void setPrice(char letter, Series series);

    // The next argument of its type; the record's count grows by one. False when the record
    // already holds MaxArgs entries.
    // `name` says in changedInputs which argument it is.
    bool addData(Series series, std::string name = {});
    bool addData(const SeriesSource &series, std::string name = {});
    bool addNumber(float value);
    bool addText(const std::string &text) { return addText(text.c_str()); }
    bool addText(const char *text);  // a null pointer is passed as it is
    bool addCustom(int32 id);

    // Calls `function` with the six records; what every input holds is noted first, unless the
    // frame watches nothing.
    int32 call(CalcFunction function) { return callWith(function); }
    // The same for anything called with pointers to the six records (a library's computation
    // called directly, in its tests and benchmarks).
    template <class Function>
    int32 callWith(Function &&function) {
        if (watch_ == Watch::Inputs) rememberInputs();
        status_ = function(&prices, &data, &numeric, &strings, &custom, &result);
        return status_;
    }

    // Lays the output, its range and errorText out again as before the first call, so that the
    // writes of a further call show as the first call's do. The inputs stay as they are.
    void refillOutput();

    // How the frame was laid out: the entries of its output array and what fills the undefined bytes.
    std::size_t entries() const { return entries_; }
    const UndefinedFill &fill() const { return fill_; }
    // The array of the frame whose entry 0 is at `bars` (an input, a decoy or the output): what it
    // is called in messages and how many entries it has; nothing for memory the frame does not hold.
    struct ArrayInfo {
        std::string name;
        std::size_t entries;
    };
    std::optional<ArrayInfo> arrayAt(const float *bars) const;

    // After the call.
    int32 status() const { return status_; }
    int32 firstValid() const { return targets_->output.firstValid; }
    int32 lastValid() const { return targets_->output.lastValid; }
    std::vector<float> output() const;  // the output entries, unpadded
    std::uint32_t outputBits(std::size_t entry) const;
    std::uint32_t untouchedBits() const { return fill_.outputBits; }
    std::string errorText() const { return std::string(result.errorText); }
    bool errorTextUntouched() const;
    // errorText holds `message`, then NUL up to its last byte (the padded form of the text copy).
    bool errorTextPadded(const std::string &message) const;
    CallOutcome outcome() const;
    // The same, the output moved out of the frame rather than copied: the frame's last use.
    CallOutcome takeOutcome() &&;

    // What a call changed that belongs to the host.
    struct InputChange {
        enum Kind { Series, Decoy, Text, Record } kind;
        std::string what;  // "the close series", "the DataArgs record", ...
        long long bar;     // Series: the first entry written (negative before entry 0)
    };
    // True if every input array, text and record, and the output's place, are as the call got
    // them; otherwise changedInputs says what changed. A frame that watches nothing cannot tell:
    // both throw logic_error.
    bool inputsIntact() const { return changedInputs().empty(); }
    std::vector<InputChange> changedInputs() const;
    // The first output entry written outside entries first..last, padding included (negative
    // before entry 0), or nothing.
    std::optional<long long> writeOutside(long long first, long long last) const;
    // True if no output entry at `from` or later, padding included, was written.
    bool outputUntouchedFrom(std::size_t from) const;
    bool outputUntouched() const { return outputUntouchedFrom(0); }

    // The records, for callers that set a count or an entry by hand.
    PriceDataRec prices;
    unsigned char pricesTail[32];  // what follows the price record: as undefined as hostData
    DataArgs data;
    NumericArgs numeric;
    StringArgs strings;
    CustomArgs custom;
    ResultRec result;

private:
    // An array with `padEntries` entries of padding on either side, and a copy taken before a
    // watched call (until then it counts as unchanged).
    class Padded {
    public:
        Padded(const SeriesSource &source, float pad, std::size_t padEntries, Watch watch);
        float *bars() { return storage_.get() + pad_; }
        const float *bars() const { return storage_.get() + pad_; }
        void remember();
        bool unchanged() const;
        long long firstChangedBar() const;
        std::size_t size() const { return entries_; }

    private:
        std::size_t pad_;
        std::size_t entries_;
        struct Free {
            void operator()(float *p) const { std::free(p); }
        };
        std::unique_ptr<float, Free> storage_;  // zeros until written
        std::vector<float> before_;  // empty until noted
    };
    std::unique_ptr<Padded> padded(const SeriesSource &source) const {
        return std::make_unique<Padded>(source, fill_.padValue, fill_.padEntries, watch_);
    }

    DataArrayRec recordOf(Padded &array, const SeriesSource &series);
    void rememberInputs();
    void layUndefined();
    // What a failed call wrote to errorText, up to its first NUL; nothing after a success.
    std::string errorTextOf(int32 status) const;

    // What the records point at besides the arrays: the data arguments' DataArrayRecs (and the
    // decoy's, for the entries beyond the count) and the output's. Held on the heap, so that a
    // moved frame's records need no repointing.
    struct Targets {
        DataArrayRec decoy{};
        std::array<DataArrayRec, MaxArgs> data{};
        DataArrayRec output{};
    };

    // Everything of the host's that a call could change besides the arrays: the records, the
    // DataArrayRecs they point at, the texts and errorText. Noted whole before a watched call
    // and compared after it.
    struct Snapshot {
        PriceDataRec prices;
        decltype(CallFrame::pricesTail) pricesTail;
        DataArgs data;
        std::array<DataArrayRec, MaxArgs> dataRecords;
        NumericArgs numeric;
        StringArgs strings;
        CustomArgs custom;
        std::array<std::vector<char>, MaxArgs> texts;
        char errorText[TextFieldSize];
    };
    Snapshot snapshot() const;

    UndefinedFill fill_;
    Watch watch_;
    std::size_t entries_;
    // O, H, L, C, V, I, then series6, then the data arguments; never moved once made.
    std::vector<std::unique_ptr<Padded>> inputs_;
    std::vector<std::string> inputNames_;
    std::unique_ptr<Padded> decoy_;
    std::unique_ptr<Targets> targets_ = std::make_unique<Targets>();
    std::array<std::vector<char>, MaxArgs> texts_;  // NUL-terminated; their bytes never move
    std::vector<float> outputStorage_;
    Snapshot before_{};
    int32 status_ = StatusFailure;
};

// A float's bits and back, inline: on 32-bit x86 a float returned from a function passes through
// the x87 stack, which turns a signalling NaN (such as an untouched-output pattern) into a quiet one.
inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace zpk::host

#endif
