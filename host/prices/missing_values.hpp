// Missing values between the values of a series: what the price reader's --missing and the Python
// package's missing= do with them, in one place.
#ifndef ZPK_HOST_MISSING_VALUES_HPP
#define ZPK_HOST_MISSING_VALUES_HPP

#include <cstddef>
#include <optional>
#include <vector>

namespace zpk::host {

// What to do with a missing value (NaN) between the first and the last value of a series: refuse
// it, take its bar out of every series, carry the value before it, or leave it NaN for the
// functions' own rules.
enum class MissingValues { Refuse, Skip, Previous, Nan };

// The entry of the first NaN between the first and the last value of `entries[begin, count)`, or
// nothing. Entries before `begin` (the slot before bar 1) are no bars.
std::optional<std::size_t> firstMissingBetweenValues(const float *entries, std::size_t begin, std::size_t count);

// Each NaN between the first and the last value takes the value before it.
void carryPrevious(float *entries, std::size_t begin, std::size_t count);

// Marks in `skipped` (grown to `count` when shorter) each entry that is NaN between the first and
// the last value; returns whether it marked one.
bool markMissingBetweenValues(const float *entries, std::size_t begin, std::size_t count, std::vector<bool> &skipped);

// The entries of `values` that `skipped` does not mark, in their order (`skipped` may be shorter
// than `values`: the rest are kept).
template <class T>
void takeOutMarked(std::vector<T> &values, const std::vector<bool> &skipped) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i < skipped.size() && skipped[i]) continue;
        values[kept++] = values[i];
    }
    values.resize(kept);
}

}  // namespace zpk::host

#endif
