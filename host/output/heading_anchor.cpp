#include "output/heading_anchor.hpp"

#include <cctype>

namespace zpk::host {

std::string headingAnchor(const std::string &heading) {
    std::string anchor;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_') anchor += static_cast<char>(std::tolower(c));
        if (c == ' ') anchor += '-';
    }
    return anchor;
}

}  // namespace zpk::host
