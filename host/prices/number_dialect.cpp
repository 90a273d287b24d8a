#include "prices/number_dialect.hpp"

#include "base/input_error.hpp"

namespace zpk::host {

namespace {

// The digits at `text[from]` on, up to the first other character.
std::size_t digitsFrom(std::string_view text, std::size_t from) {
    std::size_t digits = 0;
    while (from + digits < text.size() && text[from + digits] >= '0' && text[from + digits] <= '9') ++digits;
    return digits;
}

// `text` as the number reader takes it: the thousands groups joined, a point for the decimal
// mark. Nothing when a grouping mark stands where it groups no thousands (1.5 in a file of decimal
// commas is no number).
std::optional<std::string> plainNumber(std::string_view text, NumberStyle style) {
    const std::size_t decimal = text.find(style.decimal);
    std::string_view whole = text.substr(0, decimal);
    const std::string_view fraction = decimal == std::string_view::npos ? std::string_view() : text.substr(decimal + 1);
    if (fraction.find(style.grouping) != std::string_view::npos) return std::nullopt;
    std::string plain;
    if (!whole.empty() && (whole[0] == '-' || whole[0] == '+')) {
        plain += whole[0];
        whole.remove_prefix(1);
    }
    if (whole.find(style.grouping) == std::string_view::npos) {
        plain += whole;
    } else {
        for (std::size_t start = 0;;) {
            const std::size_t end = whole.find(style.grouping, start);
            const std::string_view group = whole.substr(start, end == std::string_view::npos ? end : end - start);
            const bool sized = start == 0 ? !group.empty() && group.size() <= 3 : group.size() == 3;
            if (!sized || group.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
            plain += group;
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    if (decimal != std::string_view::npos) plain += "." + std::string(fraction);
    return plain;
}

// A number already written as the number reader takes it: no grouping mark, and no decimal mark
// other than the point. Most cells are; they are read as they stand.
bool isPlainNumber(std::string_view text, NumberStyle style) {
    return text.find(style.grouping) == std::string_view::npos &&
           (style.decimal == '.' || text.find(style.decimal) == std::string_view::npos);
}

// `text` without a currency sign before its digits ($12.50, -€3, € 12): the sign of the number is
// kept, the currency's dropped.
std::string withoutCurrency(std::string_view text) {
    static constexpr std::string_view kSigns[] = {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"};  // $ € £ ¥
    std::string sign;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        sign = text[0];
        text.remove_prefix(1);
    }
    for (std::string_view currency : kSigns) {
        if (text.substr(0, currency.size()) == currency) {
            text = trimmed(text.substr(currency.size()));
            if (sign.empty() && !text.empty() && (text[0] == '-' || text[0] == '+')) {
                sign = text[0];
                text.remove_prefix(1);
            }
            return sign + std::string(text);
        }
    }
    return sign + std::string(text);
}

}  // namespace

void CommaEvidence::see(std::string_view cell, std::size_t line) {
    const std::size_t comma = cell.find(',');
    if (comma == std::string_view::npos) {
        const std::size_t point = cell.find('.');
        if (point != std::string_view::npos && digitsFrom(cell, point + 1) != 3) grouping_ = true;
        return;
    }
    const std::size_t point = cell.find('.');
    if (point != std::string_view::npos) {
        (point < comma ? decimal_ : grouping_) = true;
        return;
    }
    if (cell.find(',', comma + 1) != std::string_view::npos) {
        grouping_ = true;
        return;
    }
    if (digitsFrom(cell, comma + 1) != 3) {
        decimal_ = true;
    } else if (!either_) {
        either_ = line;
        eitherText_ = std::string(cell);
    }
}

std::optional<NumberStyle> CommaEvidence::style(char separator) const {
    if (separator != ',') return grouping_ && !decimal_ ? kDecimalPoints : sawComma() ? kDecimalCommas : kDecimalPoints;
    if (grouping_) return kDecimalPoints;
    if (decimal_) return kDecimalCommas;
    if (either_) return std::nullopt;
    return kDecimalPoints;
}

NumberStyle CommaEvidence::decide(char separator, const std::string &source) const {
    if (std::optional<NumberStyle> decided = style(separator)) return *decided;
    throw InputError(source + ": every number with a comma reads as a decimal comma and as thousands alike (line " +
                     std::to_string(*either_) + " has " + excerpt(eitherText_) +
                     "); give --decimal-comma yes or --decimal-comma no");
}

std::optional<NumberStyle> styleOfOption(const PriceFileOptions &options) {
    if (options.decimalComma.empty()) return std::nullopt;
    if (equalsIgnoringCase(options.decimalComma, "yes")) return kDecimalCommas;
    if (equalsIgnoringCase(options.decimalComma, "no")) return kDecimalPoints;
    throw InputError("--decimal-comma " + excerpt(options.decimalComma) + " is none of yes, no");
}

bool isNull(std::string_view cell) { return equalsIgnoringCase(cell, "null"); }

bool isMissingMark(std::string_view cell) {
    static constexpr std::string_view kMarks[] = {"N/A", "NA", "#N/A", "-"};
    for (std::string_view mark : kMarks) {
        if (equalsIgnoringCase(cell, mark)) return true;
    }
    return false;
}

ParsedFloat readNumber(std::string_view cell, NumberStyle style) {
    const std::string text = withoutCurrency(cell);
    if (isPlainNumber(text, style)) return parseFloat(text);
    std::optional<std::string> plain = plainNumber(text, style);
    return plain ? parseFloat(*plain) : ParsedFloat{std::nullopt, "is not a number"};
}

}  // namespace zpk::host
