// How the host writes a float for people and for its reports: the same text in a CSV file, in
// JSON and in the checker's messages.
#ifndef ZPK_HOST_FLOAT_TEXT_HPP
#define ZPK_HOST_FLOAT_TEXT_HPP

#include <string>

namespace zpk::host {

// A float in the shortest form that reads back as the same float (at most 9 significant digits);
// nan, inf and -inf by name.
std::string formatValue(float value);

}  // namespace zpk::host

#endif
