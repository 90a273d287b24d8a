// One word of a Windows command line, quoted so that the program started with it gets the word
// back unchanged. The checker starts its child processes with such a line; anything else that
// starts zpkhost on Windows (the tests) quotes its words the same way.
#ifndef ZPK_HOST_CHECK_COMMAND_LINE_HPP
#define ZPK_HOST_CHECK_COMMAND_LINE_HPP

#include <string>
#include <string_view>

namespace zpk::host::check {

// The word in quotes, as a Windows program cuts its command line: a quote inside is written \",
// and backslashes are doubled only where a quote follows them (the closing one included). Pure
// text work, the same on every system; UTF-8 passes through unchanged, as neither a quote nor a
// backslash byte occurs inside a multi-byte character.
std::string quotedCommandWord(std::string_view word);
std::wstring quotedCommandWord(std::wstring_view word);

}  // namespace zpk::host::check

#endif
