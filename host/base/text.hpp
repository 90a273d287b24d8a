// Small text helpers of the host: names are matched the way a user types them, without regard to
// letter case, and numbers are read the same way whatever the locale.
#ifndef ZPK_HOST_TEXT_HPP
#define ZPK_HOST_TEXT_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zpk::host {

std::string lowerCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `text` without the spaces, tabs and carriage returns at either end.
std::string_view trimmed(std::string_view text);

// The whole of `text` read as a decimal number that a 32-bit float holds (finite, within its
// range), rounded to the nearest float. When it is not, `value` is empty and `problem` says why
// ("is not a number", "is beyond the range of a 32-bit float").
struct ParsedFloat {
    std::optional<float> value;
    std::string problem;
};
ParsedFloat parseFloat(std::string_view text);

// `text` quoted for a one-line message: at most `most` characters of it (a cell of megabytes would
// bury the message), marked as cut when it was.
std::string excerpt(std::string_view text, std::size_t most = 40);

// The reason of the last failed system call (errno) in words.
std::string systemReason();

// The names joined by ", ", for messages that list what would have been accepted.
std::string joinNames(const std::vector<std::string> &names);

}  // namespace zpk::host

#endif
