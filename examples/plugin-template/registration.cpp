// MyPlugin's registration: functions.inc read in passes (zpk/plugin.hpp) into its argument lists,
// its function table, the query entry points the table calls for, and one exported calculation
// entry point per function. Everything here is constant: a plug-in keeps no state.
#include "momentum.hpp"

using namespace myplugin;

namespace {

#define ZPK_TABLE_PASS LISTS
#include "functions.inc"
#undef ZPK_TABLE_PASS

#define ZPK_TABLE_PASS ROWS
constexpr zpk::FunctionRow kFunctions[] = {
#include "functions.inc"
};
#undef ZPK_TABLE_PASS

constexpr zpk::Library kMyPlugin = {
    "MyPlugin indicator library. Copyright (c) 2026 its authors.",
    zpk::TextForm::Padded,
    kFunctions,
    zpk::countOf(kFunctions),
    "Not enough memory",  // the message of a call whose scratch memory cannot be had
};

}  // namespace

// ZPKInfo, ZPKNthFunction, and ZPKNthArg / ZPKNthCustomString where the table calls for them.
ZPK_DEFINE_QUERIES(kMyPlugin)

// Each calculation runs inside zpk::runCalculation: the default floating-point environment, the
// caller's given back, and no C++ exception reaching the host.
#define ZPK_TABLE_PASS CALCULATIONS
#define ZPK_TABLE_LIBRARY kMyPlugin
#include "functions.inc"
#undef ZPK_TABLE_LIBRARY
#undef ZPK_TABLE_PASS
