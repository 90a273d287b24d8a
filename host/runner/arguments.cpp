#include "runner/arguments.hpp"

#include "base/encoding.hpp"
#include "base/input_error.hpp"
#include "base/nearest_names.hpp"
#include "base/text.hpp"

#include <optional>
#include <vector>

namespace zpk::host {

namespace {

SeriesView viewOf(const PriceSeries &series) {
    return SeriesView{series.values.data(), series.firstValid, series.lastValid};
}

// An argument name reduced to what a user must get right: letters and digits, any case.
std::string nameKey(const std::string &name) {
    std::string key;
    for (char c : lowerCase(name)) {
        if (c != ' ' && c != '_' && c != '-') key += c;
    }
    return key;
}

}  // namespace

std::optional<std::size_t> findArgument(const FunctionInfo &function, const std::string &name) {
    for (std::size_t i = 0; i < function.args.size(); ++i) {
        if (function.args[i].name == name) return i;
    }
    for (std::size_t i = 0; i < function.args.size(); ++i) {
        if (equalsIgnoringCase(function.args[i].name, name)) return i;
    }
    for (std::size_t i = 0; i < function.args.size(); ++i) {
        if (nameKey(function.args[i].name) == nameKey(name)) return i;
    }
    return std::nullopt;
}

// The id of the custom string `text`. Several strings may match without regard to case; one spelt
// exactly so wins, and otherwise they must agree on the id.
int32 customChoiceId(const ArgumentInfo &arg, const std::string &text, const std::string &where) {
    for (const CustomChoice &choice : arg.choices) {
        if (choice.text == text) return choice.id;
    }
    std::optional<int32> id;
    std::vector<std::string> texts;
    for (const CustomChoice &choice : arg.choices) {
        texts.push_back(choice.text);
        if (!equalsIgnoringCase(choice.text, text)) continue;
        if (id && *id != choice.id) {
            throw InputError(where + ": '" + text + "' matches choices with different ids; " +
                             "write it in the letter case of the one meant");
        }
        id = choice.id;
    }
    if (!id) {
        throw InputError(where + ": '" + text + "' is none of its choices (" + joinNames(texts) + ")" +
                         didYouMean(text, texts));
    }
    return *id;
}

const std::vector<std::string> &priceSeriesNames() {
    static const std::vector<std::string> names = {"open", "high", "low", "close", "volume", "oi"};
    return names;
}

std::optional<SeriesView> findPriceSeries(const PriceTable &prices, const std::string &name) {
    const std::string key = lowerCase(name);
    // Each series with what it holds and the column it comes from, for the call that needs a
    // series the file lacks.
    const struct {
        const char *name, *holds, *column;
        const PriceSeries &series;
    } kSeries[] = {{"open", "opening prices", "Open", prices.open},     {"high", "highs", "High", prices.high},
                   {"low", "lows", "Low", prices.low},                   {"close", "closing prices", "Close", prices.close},
                   {"volume", "volumes", "Volume", prices.volume},       {"oi", "open interest", "OpenInterest", prices.openInterest}};
    for (const auto &s : kSeries) {
        if (key != s.name) continue;
        if (!s.series.present()) {
            throw InputError(std::string(s.name) + " names the " + s.holds + ", but the price file has no " + s.column +
                             " column");
        }
        return viewOf(s.series);
    }
    return std::nullopt;
}

SeriesView priceSeriesNamed(const PriceTable &prices, const std::string &name) {
    if (std::optional<SeriesView> series = findPriceSeries(prices, name)) return *series;
    throw InputError("'" + name + "' is not a price series (" + joinNames(priceSeriesNames()) + ")" +
                     didYouMean(name, priceSeriesNames()));
}

ArgumentValue parseArgumentValue(const ArgumentInfo &arg, const std::string &text,
                                 const PriceTable &prices, const std::string &where) {
    switch (arg.type) {
    case DataArrayArg:
        try {
            return priceSeriesNamed(prices, text);
        } catch (const InputError &e) {
            throw InputError(where + ": " + e.what());
        }
    case NumericArg: {
        ParsedFloat number = parseFloat(trimmed(text));
        if (number.value) return *number.value;
        throw InputError(where + ": '" + text + "' " + number.problem);
    }
    case StringArg:
        // Plug-ins read texts in Windows-1252.
        if (std::optional<std::string> converted = windows1252FromUtf8(text)) return *converted;
        throw InputError(where + ": '" + text + "' is not UTF-8 text that Windows-1252 can hold");
    case CustomArg:
        return customChoiceId(arg, text, where);
    default:
        throw InputError(where + " has type code " + std::to_string(arg.type) +
                         ", which no argument record carries");
    }
}

}  // namespace zpk::host
