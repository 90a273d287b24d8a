// File names as zpkhost holds them (UTF-8 text on every system) and as the system takes them.
// On Windows a narrow name would be read in the ANSI code page, where most letters beyond ASCII are
// lost; names therefore reach the system as UTF-16 there. Elsewhere a name is bytes and passes as is.
#ifndef ZPK_HOST_PATH_TEXT_HPP
#define ZPK_HOST_PATH_TEXT_HPP

#include <cstdio>
#include <filesystem>
#include <string>

namespace zpk::host {

// The path named by the UTF-8 text `text`. Where the system wants UTF-16, text that is not UTF-8
// throws a std::exception saying it cannot be converted.
std::filesystem::path pathOfText(const std::string &text);

// The name of `path` as UTF-8 text, for messages, rows and names found in folders. Throws like
// pathOfText for a Windows name that holds no valid UTF-16.
std::string textOfPath(const std::filesystem::path &path);

// The last part of the path `text` (its file name), and that name without its extension, as text.
std::string fileNameOf(const std::string &text);
std::string stemOf(const std::string &text);

// std::fopen of `path` with `mode` ("rb", "wb"), by its UTF-16 name on Windows. nullptr with errno
// set on failure.
std::FILE *openFile(const std::filesystem::path &path, const char *mode);

#if defined(_WIN32)
// UTF-8 text as the UTF-16 that the system's wide calls take (command lines, names), and back.
// Characters that cannot be converted become U+FFFD.
std::wstring utf16OfText(const std::string &text);
std::string textOfUtf16(const std::wstring &text);
#endif

}  // namespace zpk::host

#endif
