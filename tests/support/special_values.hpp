// The special floats the tests feed the computations, named once.
#ifndef ZPK_TESTS_SPECIAL_VALUES_HPP
#define ZPK_TESTS_SPECIAL_VALUES_HPP

#include <limits>

namespace zpk::test {

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();
inline const float kInf = std::numeric_limits<float>::infinity();

}  // namespace zpk::test

#endif
