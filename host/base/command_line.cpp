#include "base/command_line.hpp"

namespace zpk::host::check {

namespace {

template <typename Char>
std::basic_string<Char> quoted(std::basic_string_view<Char> word) {
    constexpr Char kQuote = static_cast<Char>('"');
    constexpr Char kBackslash = static_cast<Char>('\\');
    std::basic_string<Char> text(1, kQuote);
    std::size_t backslashes = 0;  // the run of backslashes not yet written
    for (Char c : word) {
        if (c == kBackslash) {
            ++backslashes;
            continue;
        }
        text.append(c == kQuote ? 2 * backslashes + 1 : backslashes, kBackslash);
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, kBackslash);
    text += kQuote;
    return text;
}

}  // namespace

std::string quotedCommandWord(std::string_view word) { return quoted(word); }

std::wstring quotedCommandWord(std::wstring_view word) { return quoted(word); }

}  // namespace zpk::host::check
