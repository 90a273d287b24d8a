// Brevane's registration: the function table built from functions.inc (its argument lists come
// from the same file, through arguments.hpp), the query entry points it calls for and the
// calculation entry points.
#include "arguments.hpp"
#include "call_rules.hpp"
#include "computations.hpp"

using namespace brevane;

namespace {

#include "zpk/table_rows.inc"

constexpr zpk::Library kBrevane = {
    "Brevane cycle indicator library. Copyright (c) 2026 the ZPK developers.",
    brevane::kTextForm,
    kFunctions,
    zpk::countOf(kFunctions),
    // Scratch memory is the engine's and the period array's; either missing fails the measurement.
    brevane::kCalculationFailed,
};

}  // namespace

#define ZPK_TABLE_LIBRARY kBrevane
#include "zpk/table_entry_points.inc"
