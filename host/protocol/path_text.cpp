#include "path_text.hpp"

#include <cstdio>

namespace zpk::host {

namespace fs = std::filesystem;

fs::path pathOfText(const std::string &text) { return fs::u8path(text); }

std::string textOfPath(const fs::path &path) { return path.u8string(); }

std::string fileNameOf(const std::string &text) { return textOfPath(pathOfText(text).filename()); }

std::string stemOf(const std::string &text) { return textOfPath(pathOfText(text).stem()); }

std::FILE *openFile(const fs::path &path, const char *mode) {
#if defined(_WIN32)
    // Modes are ASCII: widened letter by letter.
    std::wstring wideMode;
    for (const char *letter = mode; *letter != '\0'; ++letter) wideMode += static_cast<wchar_t>(*letter);
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace zpk::host
