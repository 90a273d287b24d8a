#include "base/nearest_names.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cstddef>

namespace zpk::host {

namespace {

constexpr std::size_t kMostEdits = 2;
constexpr std::size_t kMostNames = 3;

// Letters inserted, left out, changed, or two side by side swapped to make `a` of `b` (optimal
// string alignment distance), both in lower case.
std::size_t editsBetween(const std::string &a, const std::string &b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

}  // namespace

std::vector<std::string> nearestNames(std::string_view typed, const std::vector<std::string> &names) {
    const std::string key = lowerCase(typed);
    // A name longer or shorter by more than two letters is more than two edits away: it is passed
    // over unmeasured (so that a value of megabytes typed in error costs nothing).
    struct Near {
        std::size_t edits;
        std::size_t order;
    };
    std::vector<Near> near;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t longer = std::max(key.size(), names[i].size());
        const std::size_t shorter = std::min(key.size(), names[i].size());
        if (longer - shorter > kMostEdits) continue;
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) !=
            names.begin() + static_cast<std::ptrdiff_t>(i)) {
            continue;  // named already
        }
        const std::size_t edits = editsBetween(key, lowerCase(names[i]));
        if (edits <= kMostEdits && edits < key.size()) near.push_back(Near{edits, i});
    }
    std::stable_sort(near.begin(), near.end(), [](const Near &a, const Near &b) { return a.edits < b.edits; });
    std::vector<std::string> nearest;
    for (std::size_t k = 0; k < near.size() && k < kMostNames; ++k) nearest.push_back(names[near[k].order]);
    return nearest;
}

std::string didYouMean(std::string_view typed, const std::vector<std::string> &names, const std::string &before) {
    const std::vector<std::string> nearest = nearestNames(typed, names);
    if (nearest.empty()) return "";
    std::string text = "; did you mean ";
    for (std::size_t k = 0; k < nearest.size(); ++k) {
        if (k > 0) text += k + 1 == nearest.size() ? " or " : ", ";
        text += before + nearest[k];
    }
    return text + "?";
}

}  // namespace zpk::host
