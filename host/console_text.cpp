#include "console_text.hpp"

#include <iostream>

#if defined(_WIN32)
#include <windows.h>

#include <string>
#endif

namespace zpk::host {

#if defined(_WIN32)

namespace {

// How many bytes at the end of `text` begin a UTF-8 sequence that is not complete yet: they wait
// for the rest, so that a character split between two writes is not shown as two wrong ones.
std::size_t unfinishedTail(const std::string &text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// A stream buffer that hands the UTF-8 written to it to a console as UTF-16. Bytes that are not
// UTF-8 are shown as U+FFFD.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}
    ~ConsoleBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? traits_type::not_eof(c) : c;
        pending_.push_back(traits_type::to_char_type(c));
        if (pending_.size() >= kFlushAt && !writeComplete()) return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char *text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.size() >= kFlushAt && !writeComplete()) return 0;
        return count;
    }

    int sync() override { return writeComplete() ? 0 : -1; }

private:
    static constexpr std::size_t kFlushAt = 4096;

    // Writes every complete character pending; keeps the start of an unfinished one.
    bool writeComplete() {
        const std::size_t ready = pending_.size() - unfinishedTail(pending_);
        if (ready == 0) return true;
        const int wide = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(ready), nullptr, 0);
        std::wstring text(static_cast<std::size_t>(wide), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(ready), text.data(), wide);
        pending_.erase(0, ready);
        const wchar_t *next = text.data();
        DWORD left = static_cast<DWORD>(text.size());
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(console_, next, left, &written, nullptr) || written == 0) return false;
            next += written;
            left -= written;
        }
        return true;
    }

    HANDLE console_;
    std::string pending_;
};

// The console behind a standard handle, or nullptr when the handle is a file, a pipe or nothing.
HANDLE consoleOf(DWORD standardHandle) {
    const HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
}

}  // namespace

ConsoleText::ConsoleText() {
    if (const HANDLE console = consoleOf(STD_OUTPUT_HANDLE)) {
        std::cout.flush();
        out_ = std::make_unique<ConsoleBuffer>(console);
        savedOut_ = std::cout.rdbuf(out_.get());
    }
    if (const HANDLE console = consoleOf(STD_ERROR_HANDLE)) {
        std::cerr.flush();
        err_ = std::make_unique<ConsoleBuffer>(console);
        savedErr_ = std::cerr.rdbuf(err_.get());
    }
}

ConsoleText::~ConsoleText() {
    if (savedOut_ != nullptr) {
        std::cout.flush();
        std::cout.rdbuf(savedOut_);
    }
    if (savedErr_ != nullptr) {
        std::cerr.flush();
        std::cerr.rdbuf(savedErr_);
    }
}

#else

// Elsewhere a terminal takes the bytes in the encoding of its locale, UTF-8 on any current system.
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;

#endif

}  // namespace zpk::host
