// Ambrel's registration: its one-row function table, the query entry points it calls for (its only
// function takes no arguments, so ZPKInfo and ZPKNthFunction) and the calculation entry point.
#include "look_ahead.hpp"

using namespace ambrel;

namespace {

#include "zpk/table_lists.inc"
#include "zpk/table_rows.inc"

constexpr zpk::Library kAmbrel = {
    "Ambrel indicator library. Copyright (c) 2026 the ZPK developers.",
    zpk::TextForm::Padded,
    kFunctions,
    zpk::countOf(kFunctions),
    "Not enough memory",
};

}  // namespace

#define ZPK_TABLE_LIBRARY kAmbrel
#include "zpk/table_entry_points.inc"
