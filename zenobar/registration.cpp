// ZENOBAR's registration: the function table built from functions.inc (its argument lists come
// from the same file, through arguments.hpp), and the query entry points, the load notification
// and the calculation entry points the table calls for.
#include "arguments.hpp"
#include "array_arithmetic.hpp"
#include "moving_average.hpp"
#include "numeric.hpp"
#include "signals.hpp"

using namespace zenobar;

namespace {

#include "zpk/table_rows.inc"

constexpr zpk::Library kZenobar = {
    "ZENOBAR indicator library. Copyright (c) 2026 the ZPK developers.",
    zenobar::kTextForm,
    kFunctions,
    zpk::countOf(kFunctions),
    zenobar::kNotEnoughMemory,
};

}  // namespace

#define ZPK_TABLE_LIBRARY kZenobar
#include "zpk/table_entry_points.inc"
