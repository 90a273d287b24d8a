// MyPlugin's registration: the table file (functions.inc, named in CMakeLists.txt) expanded into
// its argument lists and function rows, the library those rows make, the query entry points the
// table calls for, and one exported calculation entry point per function. Everything here is
// constant: a plug-in keeps no state.
#include "momentum.hpp"

using namespace myplugin;

namespace {

// The table's argument lists, then kFunctions: one row per function.
#include "zpk/table_lists.inc"
#include "zpk/table_rows.inc"

constexpr zpk::Library kMyPlugin = {
    "MyPlugin indicator library. Copyright (c) 2026 its authors.",
    zpk::TextForm::Padded,
    kFunctions,
    zpk::countOf(kFunctions),
    "Not enough memory",  // the message of a call whose scratch memory cannot be had
};

}  // namespace

// ZPKInfo, ZPKNthFunction, and ZPKNthArg / ZPKNthCustomString where the table calls for them; then
// one calculation entry point per row, each running inside zpk::runCalculation: the default
// floating-point environment, the caller's given back, and no C++ exception reaching the host.
#define ZPK_TABLE_LIBRARY kMyPlugin
#include "zpk/table_entry_points.inc"
