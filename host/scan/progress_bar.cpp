#include "scan/progress_bar.hpp"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zpk::host {

namespace {

constexpr std::size_t kBarWidth = 40;

}  // namespace

bool isTerminal(std::FILE *stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

ProgressBar::ProgressBar(std::FILE *stream, std::size_t total, std::string unit)
    : stream_(isTerminal(stream) ? stream : nullptr), total_(total), unit_(std::move(unit)) {}

ProgressBar::~ProgressBar() {
    if (!stream_) return;
    std::fprintf(stream_, "\r%s\r", std::string(shownLength_, ' ').c_str());
    std::fflush(stream_);
}

void ProgressBar::show(std::size_t done) {
    if (!stream_ || total_ == 0) return;
    const std::size_t filled = done * kBarWidth / total_;
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
    const std::string line =
        "[" + bar + "] " + std::to_string(done) + "/" + std::to_string(total_) + " " + unit_;
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
    shownLength_ = line.size();
}

}  // namespace zpk::host
