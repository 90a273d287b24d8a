// How far a long run has got, drawn on one line of a terminal and rubbed out at the end.
#ifndef ZPK_HOST_PROGRESS_BAR_HPP
#define ZPK_HOST_PROGRESS_BAR_HPP

#include <cstddef>
#include <cstdio>
#include <string>

namespace zpk::host {

// Whether `stream` is a terminal (not a file or a pipe).
bool isTerminal(std::FILE *stream);

class ProgressBar {
public:
    // Draws on `stream` only when it is a terminal; otherwise does nothing at all.
    ProgressBar(std::FILE *stream, std::size_t total, std::string unit);
    ~ProgressBar();  // rubs the line out
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void show(std::size_t done);

private:
    std::FILE *stream_;  // null when not drawing
    std::size_t total_;
    std::string unit_;
    std::size_t shownLength_ = 0;
};

}  // namespace zpk::host

#endif
