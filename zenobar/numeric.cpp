#include "numeric.hpp"

#include <cmath>
#include <limits>

namespace zenobar {

double roundHalfToEven(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5) {
        return below + 1.0;
    }
    if (fraction == 0.5 && std::fmod(below, 2.0) != 0.0) {
        return below + 1.0;
    }
    return below;
}

int32 rejectCall(ResultRec *result, const char *message) {
    return zpk::fail(result, message, kTextForm);
}

}  // namespace zenobar
