#ifndef AMBREL_LOOK_AHEAD_HPP
#define AMBREL_LOOK_AHEAD_HPP

#include "zpk/plugin.hpp"

namespace ambrel {

// The bars AmbrelFunc reports: from bar 1, whatever close.firstValid says (bars before it are
// compared like any other), to the close's lastValid.
struct ReportedRange {
    int32 firstValid;
    int32 lastValid;
};
inline ReportedRange lookAheadRange(const DataArrayRec &close) { return ReportedRange{1, close.lastValid}; }

// +1, -1 or 0 at every bar by whether the next bar's close is higher, lower or the same.
int32 lookAheadSignal(const zpk::Call &call);

}  // namespace ambrel

#endif
