#include "prices/file_text.hpp"

#include "base/encoding.hpp"
#include "base/input_error.hpp"
#include "base/text.hpp"

#include <algorithm>

namespace zpk::host {

FileText utf8Text(std::string_view bytes, const std::string &source) {
    static constexpr std::string_view kLittleMark = "\xFF\xFE", kBigMark = "\xFE\xFF";
    const bool little = bytes.substr(0, 2) == kLittleMark, big = bytes.substr(0, 2) == kBigMark;
    if (!little && !big) return FileText{bytes, std::nullopt};
    std::optional<std::string> converted = utf8FromUtf16(bytes.substr(2), big);
    if (!converted) throw InputError(source + ": the file begins as UTF-16 but is not whole UTF-16 text");
    return FileText{bytes, std::move(converted)};
}

std::optional<HeaderLine> headerLineOf(std::string_view text, char lineEnd) {
    HeaderLine header;
    for (std::size_t start = 0; start < text.size(); ++header.number) {
        std::size_t end = text.find(lineEnd, start);
        if (end == std::string_view::npos) end = text.size();
        header.text = text.substr(start, end - start);
        header.next = std::min(end + 1, text.size());
        if (!trimmed(header.text).empty()) return header;
        start = end + 1;
    }
    return std::nullopt;
}

char lineEndOf(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos ? '\r' : '\n';
}

std::string wholeText(std::istream &in) {
    std::string text;
    std::streambuf *buffer = in.rdbuf();
    if (!buffer) return text;
    constexpr std::size_t kLeastPiece = 1 << 16;
    std::size_t size = 0;
    while (true) {
        if (size == text.size()) text.resize(std::max(kLeastPiece, 2 * size));
        const std::streamsize got = buffer->sgetn(&text[size], static_cast<std::streamsize>(text.size() - size));
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    return text;
}

}  // namespace zpk::host
