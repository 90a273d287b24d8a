// The text of a price file: its bytes decoded to UTF-8 (a byte order mark dropped, UTF-16
// converted), how its lines end, and its header line.
#ifndef ZPK_HOST_FILE_TEXT_HPP
#define ZPK_HOST_FILE_TEXT_HPP

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace zpk::host {

// The text of a file in UTF-8: without a UTF-8 byte order mark, and converted from UTF-16 when it
// begins with one of its byte order marks.
struct FileText {
    std::string_view bytes;                // the file as it is
    std::optional<std::string> converted;  // its UTF-8, when it is UTF-16

    std::string_view text() const {
        static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
        if (converted) return *converted;
        return bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark ? bytes.substr(kUtf8Mark.size()) : bytes;
    }
};

// The text of `bytes`; InputError naming `source` for a file that begins as UTF-16 and is not.
FileText utf8Text(std::string_view bytes, const std::string &source);

// The first line of a text that is not blank: its text, its number, and where the line after it
// begins.
struct HeaderLine {
    std::string_view text;
    std::size_t number = 1;
    std::size_t next = 0;
};

std::optional<HeaderLine> headerLineOf(std::string_view text, char lineEnd);

// '\r' for a file of old Macintosh line ends, which has no '\n' at all; else '\n'.
char lineEndOf(std::string_view text);

// Everything `in` still holds.
std::string wholeText(std::istream &in);

}  // namespace zpk::host

#endif
