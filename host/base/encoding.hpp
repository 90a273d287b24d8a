// Texts cross the plug-in interface in the Windows-1252 code page; the user's command line and
// terminal speak UTF-8. These convert at that edge, in both directions.
#ifndef ZPK_HOST_ENCODING_HPP
#define ZPK_HOST_ENCODING_HPP

#include <optional>
#include <string>
#include <string_view>

namespace zpk::host {

// Whether the code page leaves `byte` unassigned (five bytes between 0x80 and 0x9F).
bool unassignedInWindows1252(unsigned char byte);

// Every Windows-1252 byte as its character in UTF-8. The bytes the code page leaves unassigned
// become the control characters of the same number.
std::string utf8FromWindows1252(std::string_view text);

// The UTF-8 `text` in Windows-1252; nothing if it is not valid UTF-8 or holds a character the code
// page does not have.
std::optional<std::string> windows1252FromUtf8(std::string_view text);

// UTF-16 `bytes` (little- or big-endian, without the byte order mark) in UTF-8; nothing when they
// are not whole UTF-16 (an odd byte out, a lone surrogate).
std::optional<std::string> utf8FromUtf16(std::string_view bytes, bool bigEndian);

}  // namespace zpk::host

#endif
