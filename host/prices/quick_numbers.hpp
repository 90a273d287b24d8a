// Prices read straight from their digits where they stand, as the one-pass reading reads nearly
// every cell: a number of up to 15 digits is an integer below 2^53 over an exact power of ten.
#ifndef ZPK_HOST_QUICK_NUMBERS_HPP
#define ZPK_HOST_QUICK_NUMBERS_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zpk::host {

// Powers of ten that a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
inline constexpr std::size_t kMostQuickDigits = 15;

// The run of digits at `next` appended to `digits` (which wraps past 19 digits), `next` left past
// it; returns how many there were.
inline std::size_t digitRunAt(const char *&next, const char *const end, std::uint64_t &digits) {
    const char *const first = next;
    for (unsigned digit; next < end && (digit = static_cast<unsigned char>(*next) - '0') <= 9; ++next) {
        digits = digits * 10 + digit;
    }
    return static_cast<std::size_t>(next - first);
}

// The digits of a number as quickNumberAt reads them: the runs before and after its decimal mark.
struct DigitRuns {
    std::uint64_t digits = 0;  // all of them as one integer; wraps past 19 digits
    std::size_t whole = 0, fraction = 0;
    bool point = false;

    // The characters they take, the mark included.
    std::size_t length() const { return whole + fraction + (point ? 1 : 0); }
};

// The runs at `at`, one digit at a time. (Reading the digits of a number that ends within eight
// characters from one 64-bit word was tried, and measured slower: docs/performance.md.)
inline DigitRuns digitRunsAt(const char *at, const char *const end, char decimal) {
    DigitRuns runs;
    runs.whole = digitRunAt(at, end, runs.digits);
    runs.point = runs.whole > 0 && at < end && *at == decimal;
    if (runs.point) {
        ++at;
        runs.fraction = digitRunAt(at, end, runs.digits);
    }
    return runs;
}

// What a number read shows about the file's style.
struct NumberMarks {
    bool marked = false;        // it had a decimal mark: its value depends on the style
    bool decimalPoint = false;  // that mark was a point followed by other than three digits, which
                                // no thousands grouping writes

    NumberMarks &operator|=(NumberMarks other) {
        marked = marked || other.marked;
        decimalPoint = decimalPoint || other.decimalPoint;
        return *this;
    }
};

// A number read straight from its digits: its value, the first character past it, and its marks.
struct QuickNumber {
    float value = 0.0f;
    const char *past = nullptr;
    NumberMarks marks;
};

// The common price, [-+]digits[<decimal>digits] with at most 15 digits in all, read straight from
// its digits at `at`: the digits make an integer below 2^53 and the power of ten is exact, so one
// division rounds to the double nearest the decimal value, as parseFloat's reading does, and that
// double rounds to the same float. Nothing for any other start, which parseFloat then reads.
inline std::optional<QuickNumber> quickNumberAt(const char *at, const char *const end, char decimal) {
    const char *next = at;
    const bool negative = next < end && *next == '-';
    if (next < end && (negative || *next == '+')) ++next;
    const DigitRuns runs = digitRunsAt(next, end, decimal);
    const std::size_t count = runs.whole + runs.fraction;
    if (count == 0 || count > kMostQuickDigits || (runs.point && runs.fraction == 0)) return std::nullopt;
    const double magnitude = static_cast<double>(runs.digits) / kExactPowersOfTen[runs.fraction];
    QuickNumber number;
    number.value = static_cast<float>(negative ? -magnitude : magnitude);
    number.past = next + runs.length();
    number.marks.marked = runs.point;
    number.marks.decimalPoint = runs.point && decimal == '.' && runs.fraction != 3;
    return number;
}

// A whole cell read as quickNumberAt reads it; nothing when anything follows the number.
inline std::optional<QuickNumber> quickNumber(std::string_view cell, char decimal) {
    const char *const end = cell.data() + cell.size();
    std::optional<QuickNumber> number = quickNumberAt(cell.data(), end, decimal);
    if (number && number->past != end) return std::nullopt;
    return number;
}

}  // namespace zpk::host

#endif
