#include "base/text.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>

namespace zpk::host {

namespace {
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) c = lowerAscii(c);
    return lower;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

ParsedFloat parseFloat(std::string_view text) {
    // The problems are spelled out only for a text that has one: most have none.
    const auto notANumber = [] { return ParsedFloat{std::nullopt, "is not a number"}; };
    const auto beyondRange = [] { return ParsedFloat{std::nullopt, "is beyond the range of a 32-bit float"}; };
    // from_chars takes no leading '+'; a user may well write one.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    if (text.empty()) return notANumber();
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return notANumber();
    if (error == std::errc::result_out_of_range) return beyondRange();
    if (error != std::errc() || !std::isfinite(value)) return notANumber();
    // Halfway between the largest float and the next power of two: from here on a value rounds to
    // infinity (the largest float itself, as printed, still reads back).
    constexpr double firstBeyondFloat = 0x1.ffffffp+127;
    if (std::fabs(value) >= firstBeyondFloat) return beyondRange();
    return ParsedFloat{static_cast<float>(value), {}};
}

std::string excerpt(std::string_view text, std::size_t most) {
    if (text.size() <= most) return "'" + std::string(text) + "'";
    // Not inside a UTF-8 sequence: back to the start of the character at the cut.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "'" + std::string(text.substr(0, cut)) + "...' (" + std::to_string(text.size()) + " characters)";
}

std::string systemReason() { return std::strerror(errno); }

std::string joinNames(const std::vector<std::string> &names) {
    std::string joined;
    for (const std::string &name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

}  // namespace zpk::host
