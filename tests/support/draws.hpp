// Test data drawn from a seed: the same numbers on every platform, as only the raw 32-bit engine
// output is used (the standard distributions differ between libraries). And the bit-level view of
// floats the bit-exact comparisons use.
#ifndef ZPK_TESTS_DRAWS_HPP
#define ZPK_TESTS_DRAWS_HPP

#include "protocol/call_frame.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zpk::test {

using host::bitsOf;
using host::floatFromBits;

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t bits() { return static_cast<std::uint32_t>(engine_()); }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(bits() >> 8) / 16777216.0; }
    // Uniform integer in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) {
        const auto width = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(bits() % width);
    }
    bool chance(double p) { return unit() < p; }
    template <class T>
    const T &pick(const std::vector<T> &from) {
        return from[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(from.size()) - 1))];
    }

private:
    std::mt19937 engine_;
};

// Prices: a random walk from `level` whose every move is within +-`move`/2 of the price.
inline std::vector<float> randomWalk(std::size_t bars, Draw &draw, double level = 100.0, double move = 0.02) {
    std::vector<float> values(bars);
    for (float &x : values) {
        level *= 1.0 + (draw.unit() - 0.5) * move;
        x = static_cast<float>(level);
    }
    return values;
}

// Any bit pattern: every float, NaNs with payloads, infinities and subnormals included.
inline std::vector<float> anyBits(std::size_t bars, Draw &draw) {
    std::vector<float> values(bars);
    for (float &x : values) x = floatFromBits(draw.bits());
    return values;
}

}  // namespace zpk::test

#endif
