/* stack_checked_call.h - calls an entry point of a 32-bit x86 module through a thunk that watches
 * the stack pointer, the run-time proof of the callee-clears convention.
 *
 * The thunk pushes the arguments from right to left as 4-byte values, calls, and compares the
 * stack pointer after the return with its value before the pushes: a callee that removes exactly
 * its arguments leaves a difference of 0; one that leaves them to the caller shows minus their
 * size (-24 for a calculation function); one that removes too many shows the surplus. It also
 * reports whether the callee gave back the registers a caller keeps across a call (EBX, ESI,
 * EDI). The stack is 16-byte aligned at the call, as every 32-bit x86 compiler may assume.
 *
 * Plain C, usable from C and C++, on 32-bit x86 only (Windows and Linux). */
#ifndef ZPK_STACK_CHECKED_CALL_H
#define ZPK_STACK_CHECKED_CALL_H

#include "zpk/zpk.h"

#include <stdint.h>

#if !ZPK_IS_X86_32
#  error "stack_checked_call.h is for 32-bit x86 targets"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What one call through the thunk showed. */
typedef struct ZpkCheckedCall {
    int32 status;            /* the callee's return value (EAX) */
    int32 stackDifference;   /* bytes: stack pointer after the return minus before the pushes */
    int32 registersChanged;  /* 0 when EBX, ESI and EDI came back as they were */
} ZpkCheckedCall;

/* Calls `function` with `argCount` 4-byte arguments, args[0] being the first (pushed last).
 * Defined in stack_checked_call.S. */
void zpk_call_checking_stack(const void *function, const uint32_t *args, int32 argCount,
                             ZpkCheckedCall *result);

static inline uint32_t zpk_stack_word(const void *pointer) { return (uint32_t)(uintptr_t)pointer; }

/* One checked call per signature of the interface. */
static inline ZpkCheckedCall zpk_checked_calculation(CalcFunction function,
                                                     const PriceDataRec *prices,
                                                     const DataArgs *dataArgs,
                                                     const NumericArgs *numericArgs,
                                                     const StringArgs *stringArgs,
                                                     const CustomArgs *customArgs,
                                                     ResultRec *result) {
    const uint32_t args[6] = {zpk_stack_word(prices),     zpk_stack_word(dataArgs),
                              zpk_stack_word(numericArgs), zpk_stack_word(stringArgs),
                              zpk_stack_word(customArgs),  zpk_stack_word(result)};
    ZpkCheckedCall checked;
    zpk_call_checking_stack((const void *)function, args, 6, &checked);
    return checked;
}

static inline ZpkCheckedCall zpk_checked_info(ZPKInfoFunction function, LibraryInfoRec *info) {
    const uint32_t args[1] = {zpk_stack_word(info)};
    ZpkCheckedCall checked;
    zpk_call_checking_stack((const void *)function, args, 1, &checked);
    return checked;
}

static inline ZpkCheckedCall zpk_checked_nth_function(ZPKNthFunctionFunction function,
                                                      int32 functionIndex, FunctionInfoRec *info) {
    const uint32_t args[2] = {(uint32_t)functionIndex, zpk_stack_word(info)};
    ZpkCheckedCall checked;
    zpk_call_checking_stack((const void *)function, args, 2, &checked);
    return checked;
}

static inline ZpkCheckedCall zpk_checked_nth_arg(ZPKNthArgFunction function, int32 functionIndex,
                                                 int32 argIndex, ArgInfoRec *info) {
    const uint32_t args[3] = {(uint32_t)functionIndex, (uint32_t)argIndex, zpk_stack_word(info)};
    ZpkCheckedCall checked;
    zpk_call_checking_stack((const void *)function, args, 3, &checked);
    return checked;
}

static inline ZpkCheckedCall zpk_checked_nth_custom_string(ZPKNthCustomStringFunction function,
                                                           int32 functionIndex, int32 argIndex,
                                                           int32 stringIndex,
                                                           CustomStringRec *info) {
    const uint32_t args[4] = {(uint32_t)functionIndex, (uint32_t)argIndex, (uint32_t)stringIndex,
                              zpk_stack_word(info)};
    ZpkCheckedCall checked;
    zpk_call_checking_stack((const void *)function, args, 4, &checked);
    return checked;
}

/* The load notification: module handle, reason, reserved. */
static inline ZpkCheckedCall zpk_checked_load_notification(const void *function, void *module,
                                                           int32 reason, void *reserved) {
    const uint32_t args[3] = {zpk_stack_word(module), (uint32_t)reason, zpk_stack_word(reserved)};
    ZpkCheckedCall checked;
    zpk_call_checking_stack(function, args, 3, &checked);
    return checked;
}

#ifdef __cplusplus
}
#endif

#endif
