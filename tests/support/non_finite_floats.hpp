// The floats that are not finite numbers (NaN, infinity) the tests feed the computations, named once.
#ifndef ZPK_TESTS_NON_FINITE_FLOATS_HPP
#define ZPK_TESTS_NON_FINITE_FLOATS_HPP

#include <limits>

namespace zpk::test {

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();
inline const float kInf = std::numeric_limits<float>::infinity();

}  // namespace zpk::test

#endif
