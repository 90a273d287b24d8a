// ZENOBAR's registration: the function table built from functions.inc (its argument lists come
// from the same file, through arguments.hpp), the query entry points it calls for, the load
// notification and the calculation entry points.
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

// The notification reasons the library accepts: being unloaded from and loaded into a process.
constexpr int32 kProcessDetach = 0;
constexpr int32 kProcessAttach = 1;

}  // namespace

// Load and unload need no work of the library's own: it accepts both and declines nothing else
// (thread notifications get 0). On Windows this is an export only; the module's real entry point
// stays the runtime's.
extern "C" ZPK_EXPORT int32 ZPK_CALL DLLMAIN(void *module, int32 reason, void *reserved) {
    static_cast<void>(module);
    static_cast<void>(reserved);
    zpk::FloatEnvironmentGuard guard;
    return reason == kProcessDetach || reason == kProcessAttach ? 1 : 0;
}

#define ZPK_TABLE_LIBRARY kZenobar
#include "zpk/table_entry_points.inc"
