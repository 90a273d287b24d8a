#include "base/path_text.hpp"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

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

#if defined(_WIN32)
std::wstring utf16OfText(const std::string &text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
    return converted;
}

std::string textOfUtf16(const std::wstring &text) {
    if (text.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                        nullptr);
    return converted;
}
#endif

}  // namespace zpk::host
