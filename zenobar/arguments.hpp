// The argument lists of ZENOBAR's functions, from its table: what the host is told (ZPKNthArg,
// ZPKNthCustomString) and what every call's argument counts are checked against.
#ifndef ZENOBAR_ARGUMENTS_HPP
#define ZENOBAR_ARGUMENTS_HPP

#include "moving_average.hpp"

#include "zpk/plugin.hpp"

namespace zenobar {

#define ZPK_TABLE_PASS LISTS
#include "functions.inc"
#undef ZPK_TABLE_PASS

// The counts a call must bring: for every type of argument in the function's list, the record of
// that type holds exactly as many entries; the records of the other types are not looked at.
template <std::size_t N>
bool countsFit(const zpk::Call &call, const zpk::ArgRow (&args)[N]) {
    const int32 n = zpk::countOf(args);
    const auto fits = [&](int32 type, int32 count) {
        const int32 wanted = zpk::countOfType(args, n, type);
        return wanted == 0 || count == wanted;
    };
    return fits(DataArrayArg, call.dataArgs->count) && fits(NumericArg, call.numericArgs->count) &&
           fits(StringArg, call.stringArgs->count) && fits(CustomArg, call.customArgs->count);
}

}  // namespace zenobar

#endif
