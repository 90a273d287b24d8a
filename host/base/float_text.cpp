#include "base/float_text.hpp"

#include <charconv>
#include <cmath>

namespace zpk::host {

std::string formatValue(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The fewest digits that read back as the same float (never more than 9), whatever the
    // locale: a price of 101.25 prints as 101.25, not as 101.250000.
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error;  // 32 characters hold every float
    return std::string(text, end);
}

}  // namespace zpk::host
