// What a message offers for a name that matches nothing: the names the user most likely meant.
#ifndef ZPK_HOST_NEAREST_NAMES_HPP
#define ZPK_HOST_NEAREST_NAMES_HPP

#include <string>
#include <string_view>
#include <vector>

namespace zpk::host {

// The names a user who typed `typed` most likely meant: at most three of `names`, letter case
// aside within two edits (a letter inserted, left out, changed, or two side by side swapped), the
// nearest first and ties in the order of `names`. An edit must leave a letter of what was typed:
// a typo of one or two letters is no name of one or two letters.
std::vector<std::string> nearestNames(std::string_view typed, const std::vector<std::string> &names);

// "; did you mean MyMov?" (or "MyMov or MyMom?", "A, B or C?") naming the nearest names, each
// after `before` (such as "--module "); empty when no name is near.
std::string didYouMean(std::string_view typed, const std::vector<std::string> &names,
                       const std::string &before = "");

}  // namespace zpk::host

#endif
