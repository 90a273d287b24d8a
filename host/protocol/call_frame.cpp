#include "protocol/call_frame.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace zpk::host {

namespace {

template <class Record>
bool sameBytes(const Record &a, const Record &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameFloats(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

constexpr const char *kPriceNames[] = {"the open series",   "the high series", "the low series",
                                       "the close series",  "the volume series", "series7",
                                       "series6"};
constexpr std::size_t kSeries6 = 6;
// The records of O, H, L, C, V and I, in that order.
constexpr DataArrayRec PriceDataRec::*kPriceFields[] = {
    &PriceDataRec::open, &PriceDataRec::high, &PriceDataRec::low,
    &PriceDataRec::close, &PriceDataRec::volume, &PriceDataRec::series7};

}  // namespace

SeriesSource copyOf(const float *values, std::size_t entries, int32 firstValid, int32 lastValid) {
    return SeriesSource{entries, [values, entries](float *bars) { std::copy(values, values + entries, bars); },
                        firstValid, lastValid};
}

SeriesSource filledWith(float value, std::size_t entries, int32 firstValid, int32 lastValid) {
    if (bitsOf(value) == 0) return SeriesSource{entries, {}, firstValid, lastValid};
    return SeriesSource{entries, [value, entries](float *bars) { std::fill(bars, bars + entries, value); },
                        firstValid, lastValid};
}

namespace {

SeriesSource sourceOf(const Series &series) {
    return copyOf(series.values.data(), series.values.size(), series.firstValid, series.lastValid);
}

}  // namespace

// The storage starts as zeros (calloc takes fresh memory as it is); an entry that is to hold
// anything else is written once: the padding here, the bars by the source.
CallFrame::Padded::Padded(const SeriesSource &source, float pad, std::size_t padEntries, Watch watch)
    : pad_(padEntries), entries_(source.entries),
      storage_(static_cast<float *>(std::calloc(std::max<std::size_t>(source.entries + 2 * padEntries, 1), sizeof(float)))) {
    if (!storage_) throw std::bad_alloc();
    if (bitsOf(pad) != 0) {
        std::fill(storage_.get(), storage_.get() + pad_, pad);
        std::fill(bars() + entries_, bars() + entries_ + pad_, pad);
    }
    if (source.write) source.write(bars());
    if (watch == Watch::Inputs) before_.reserve(entries_ + 2 * pad_);
}

void CallFrame::Padded::remember() { before_.assign(storage_.get(), storage_.get() + entries_ + 2 * pad_); }

bool CallFrame::Padded::unchanged() const {
    // Nothing noted yet, or an array of no entries, unpadded: nothing to compare (and no pointer
    // memcmp may take).
    return before_.empty() || std::memcmp(storage_.get(), before_.data(), before_.size() * sizeof(float)) == 0;
}

long long CallFrame::Padded::firstChangedBar() const {
    for (std::size_t i = 0; i < before_.size(); ++i) {
        if (bitsOf(storage_.get()[i]) != bitsOf(before_[i])) return static_cast<long long>(i) - static_cast<long long>(pad_);
    }
    return 0;
}

CallFrame::CallFrame(std::size_t outputEntries, const UndefinedFill &fill)
    : CallFrame(outputEntries, fill, Series(), Series(), Series(), Series(), Series(), Series()) {}

CallFrame::CallFrame(std::size_t outputEntries, const UndefinedFill &fill, Series open, Series high, Series low,
                     Series close, Series volume, Series series7)
    : CallFrame(outputEntries, fill,
                {sourceOf(open), sourceOf(high), sourceOf(low), sourceOf(close), sourceOf(volume), sourceOf(series7)}) {}

CallFrame::CallFrame(std::size_t outputEntries, const UndefinedFill &fill, const std::array<SeriesSource, 6> &given,
                     Watch watch)
    : fill_(fill), watch_(watch), entries_(outputEntries), outputStorage_(outputEntries + 2 * fill.padEntries, floatFromBits(fill.outputBits)) {
    layUndefined();
    inputs_.reserve(7 + MaxArgs);
    inputNames_.reserve(7 + MaxArgs);
    for (std::size_t s = 0; s < 7; ++s) {
        inputs_.push_back(padded(s == kSeries6 ? filledWith(fill_.decoyValue, entries_, 0, -1) : given[s]));
        inputNames_.push_back(kPriceNames[s]);
    }
    prices.series6 = DataArrayRec{inputs_[kSeries6]->bars(), fill_.series6First, fill_.series6Last};
    for (std::size_t k = 0; k < 6; ++k) prices.*kPriceFields[k] = recordOf(*inputs_[k], given[k]);
}

// Everything the host leaves undefined, before any series or argument is laid in.
void CallFrame::layUndefined() {
    std::memset(static_cast<void *>(&prices), fill_.byte, sizeof prices);
    std::memset(pricesTail, fill_.byte, sizeof pricesTail);
    std::memset(static_cast<void *>(&data), fill_.byte, sizeof data);
    std::memset(static_cast<void *>(&numeric), fill_.byte, sizeof numeric);
    std::memset(static_cast<void *>(&strings), fill_.byte, sizeof strings);
    std::memset(static_cast<void *>(&custom), fill_.byte, sizeof custom);
    std::memset(static_cast<void *>(&result), fill_.errorTextByte, sizeof result);
    data.count = numeric.count = strings.count = custom.count = 0;
    if (fill_.beyondCount == UndefinedFill::BeyondCount::Decoys) {
        decoy_ = padded(filledWith(fill_.decoyValue, entries_, 0, -1));
        targets_->decoy = DataArrayRec{decoy_->bars(), 0, static_cast<int32>(entries_) - 1};
        for (int k = 0; k < MaxArgs; ++k) {
            data.args[k] = &targets_->decoy;
            strings.args[k] = fill_.decoyText;
        }
    }
    targets_->output = DataArrayRec{outputStorage_.data() + fill_.padEntries, fill_.outputFirst, fill_.outputLast};
    result.data = &targets_->output;
    std::memcpy(before_.errorText, result.errorText, TextFieldSize);
}

void CallFrame::refillOutput() {
    std::fill(outputStorage_.begin(), outputStorage_.end(), floatFromBits(fill_.outputBits));
    targets_->output = DataArrayRec{outputStorage_.data() + fill_.padEntries, fill_.outputFirst, fill_.outputLast};
    result.data = &targets_->output;
    std::memset(result.errorText, fill_.errorTextByte, TextFieldSize);
    status_ = StatusFailure;
}

DataArrayRec CallFrame::recordOf(Padded &array, const SeriesSource &series) {
    return DataArrayRec{array.bars(), series.firstValid, series.lastValid};
}

void CallFrame::setPrice(char letter, Series series) {
    static constexpr char kLetters[] = "OHLCVI";
    const char *at = letter == '\0' ? nullptr : std::strchr(kLetters, letter);
    if (at == nullptr) throw std::invalid_argument("no price series with that letter");
    const std::size_t k = static_cast<std::size_t>(at - kLetters);
    const SeriesSource source = sourceOf(series);
    inputs_[k] = padded(source);
    prices.*kPriceFields[k] = recordOf(*inputs_[k], source);
}

void CallFrame::setPrices(Series open, Series high, Series low, Series close, Series volume, Series series7) {
    setPrice('O', std::move(open));
    setPrice('H', std::move(high));
    setPrice('L', std::move(low));
    setPrice('C', std::move(close));
    setPrice('V', std::move(volume));
    setPrice('I', std::move(series7));
}

bool CallFrame::addData(Series series, std::string name) { return addData(sourceOf(series), std::move(name)); }

bool CallFrame::addData(const SeriesSource &series, std::string name) {
    if (data.count < 0 || data.count >= MaxArgs) return false;
    inputs_.push_back(padded(series));
    inputNames_.push_back(name.empty() ? "data argument " + std::to_string(data.count + 1) : std::move(name));
    targets_->data[data.count] = recordOf(*inputs_.back(), series);
    data.args[data.count] = &targets_->data[data.count];
    ++data.count;
    return true;
}

bool CallFrame::addNumber(float value) {
    if (numeric.count < 0 || numeric.count >= MaxArgs) return false;
    numeric.args[numeric.count++] = value;
    return true;
}

bool CallFrame::addText(const char *text) {
    if (strings.count < 0 || strings.count >= MaxArgs) return false;
    std::vector<char> &bytes = texts_[strings.count];
    bytes.clear();
    if (text != nullptr) bytes.assign(text, text + std::strlen(text) + 1);
    strings.args[strings.count] = text == nullptr ? nullptr : bytes.data();
    ++strings.count;
    return true;
}

bool CallFrame::addCustom(int32 id) {
    if (custom.count < 0 || custom.count >= MaxArgs) return false;
    custom.args[custom.count++] = id;
    return true;
}

void CallFrame::rememberInputs() {
    for (const std::unique_ptr<Padded> &input : inputs_) input->remember();
    if (decoy_) decoy_->remember();
    before_ = snapshot();
}

CallFrame::Snapshot CallFrame::snapshot() const {
    Snapshot now{prices, {}, data, targets_->data, numeric, strings, custom, texts_, {}};
    std::memcpy(now.pricesTail, pricesTail, sizeof pricesTail);
    std::memcpy(now.errorText, result.errorText, TextFieldSize);
    return now;
}

std::optional<CallFrame::ArrayInfo> CallFrame::arrayAt(const float *bars) const {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (inputs_[i]->bars() == bars) return ArrayInfo{inputNames_[i], inputs_[i]->size()};
    }
    if (decoy_ && decoy_->bars() == bars) return ArrayInfo{"a series behind a data-array entry beyond the count", decoy_->size()};
    if (outputStorage_.data() + fill_.padEntries == bars) return ArrayInfo{"the output", entries_};
    return std::nullopt;
}

std::vector<float> CallFrame::output() const {
    const auto bars = outputStorage_.begin() + static_cast<std::ptrdiff_t>(fill_.padEntries);
    return std::vector<float>(bars, bars + static_cast<std::ptrdiff_t>(entries_));
}

std::uint32_t CallFrame::outputBits(std::size_t entry) const {
    if (entry >= entries_) throw std::out_of_range("no output entry " + std::to_string(entry));
    return bitsOf(outputStorage_[fill_.padEntries + entry]);
}

bool CallFrame::errorTextUntouched() const {
    return std::memcmp(before_.errorText, result.errorText, TextFieldSize) == 0;
}

bool CallFrame::errorTextPadded(const std::string &message) const {
    if (message.size() >= TextFieldSize) return false;
    if (std::memcmp(result.errorText, message.c_str(), message.size()) != 0) return false;
    for (std::size_t i = message.size(); i < TextFieldSize - 1; ++i) {
        if (result.errorText[i] != '\0') return false;
    }
    return true;
}

std::string CallFrame::errorTextOf(int32 status) const {
    if (status == StatusSuccess) return {};
    const void *end = std::memchr(result.errorText, '\0', TextFieldSize);
    const std::size_t length = end == nullptr ? TextFieldSize
                                              : static_cast<std::size_t>(static_cast<const char *>(end) - result.errorText);
    return std::string(result.errorText, length);
}

CallOutcome CallFrame::outcome() const {
    return CallOutcome{status_, firstValid(), lastValid(), errorTextOf(status_), output()};
}

CallOutcome CallFrame::takeOutcome() && {
    CallOutcome outcome{status_, firstValid(), lastValid(), errorTextOf(status_), {}};
    // The padding is dropped in place: no second array of the output's size is made.
    const auto bars = outputStorage_.begin() + static_cast<std::ptrdiff_t>(fill_.padEntries);
    outputStorage_.erase(outputStorage_.begin(), bars);
    outputStorage_.resize(entries_);
    outcome.output = std::move(outputStorage_);
    return outcome;
}

std::vector<CallFrame::InputChange> CallFrame::changedInputs() const {
    if (watch_ == Watch::Nothing) throw std::logic_error("a call frame that watches nothing cannot tell what a call changed");
    std::vector<InputChange> changed;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (!inputs_[i]->unchanged()) changed.push_back({InputChange::Series, inputNames_[i], inputs_[i]->firstChangedBar()});
    }
    if (decoy_ && !decoy_->unchanged()) {
        changed.push_back({InputChange::Decoy, "a series behind a data-array entry beyond the count", 0});
    }
    if (texts_ != before_.texts) changed.push_back({InputChange::Text, "the text of a string argument", 0});
    const bool pricesSame = sameBytes(prices, before_.prices) && sameBytes(pricesTail, before_.pricesTail);
    const std::pair<bool, const char *> records[] = {
        {pricesSame, "the PriceDataRec"},
        {sameBytes(data, before_.data), "the DataArgs record"},
        {sameBytes(targets_->data, before_.dataRecords), "the DataArrayRec of a data argument"},
        {sameBytes(numeric, before_.numeric), "the NumericArgs record"},
        {sameBytes(strings, before_.strings), "the StringArgs record"},
        {sameBytes(custom, before_.custom), "the CustomArgs record"},
        {result.data == &targets_->output && targets_->output.values == outputStorage_.data() + fill_.padEntries,
         "the ResultRec's data pointer or the output's values pointer"},
    };
    for (const auto &[same, name] : records) {
        if (!same) changed.push_back({InputChange::Record, name, 0});
    }
    return changed;
}

std::optional<long long> CallFrame::writeOutside(long long first, long long last) const {
    for (std::size_t i = 0; i < outputStorage_.size(); ++i) {
        const long long entry = static_cast<long long>(i) - static_cast<long long>(fill_.padEntries);
        if (entry >= first && entry <= last) continue;
        if (bitsOf(outputStorage_[i]) != fill_.outputBits) return entry;
    }
    return std::nullopt;
}

bool CallFrame::outputUntouchedFrom(std::size_t from) const {
    for (std::size_t i = fill_.padEntries + from; i < outputStorage_.size(); ++i) {
        if (bitsOf(outputStorage_[i]) != fill_.outputBits) return false;
    }
    return true;
}

}  // namespace zpk::host
