#include "prices/missing_values.hpp"

#include <cmath>

namespace zpk::host {

namespace {

// The span [first, last] of entries from the first to the last value; first > last when none.
struct ValueSpan {
    std::size_t first, last;
};

ValueSpan valueSpan(const float *entries, std::size_t begin, std::size_t count) {
    std::size_t first = begin, end = count;
    while (first < end && std::isnan(entries[first])) ++first;
    while (end > first && std::isnan(entries[end - 1])) --end;
    return first == end ? ValueSpan{1, 0} : ValueSpan{first, end - 1};
}

}  // namespace

std::optional<std::size_t> firstMissingBetweenValues(const float *entries, std::size_t begin, std::size_t count) {
    const ValueSpan span = valueSpan(entries, begin, count);
    for (std::size_t i = span.first; i <= span.last && i < count; ++i) {
        if (std::isnan(entries[i])) return i;
    }
    return std::nullopt;
}

void carryPrevious(float *entries, std::size_t begin, std::size_t count) {
    const ValueSpan span = valueSpan(entries, begin, count);
    for (std::size_t i = span.first + 1; i <= span.last && i < count; ++i) {
        if (std::isnan(entries[i])) entries[i] = entries[i - 1];
    }
}

bool markMissingBetweenValues(const float *entries, std::size_t begin, std::size_t count, std::vector<bool> &skipped) {
    const ValueSpan span = valueSpan(entries, begin, count);
    bool marked = false;
    for (std::size_t i = span.first; i <= span.last && i < count; ++i) {
        if (!std::isnan(entries[i])) continue;
        if (skipped.size() < count) skipped.resize(count);
        skipped[i] = true;
        marked = true;
    }
    return marked;
}

}  // namespace zpk::host
