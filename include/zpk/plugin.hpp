// plugin.hpp - what every plug-in library of this interface builds its entry points from: the
// registration tables as data, the answers of the query entry points derived from them, and the
// guard that every exported call runs inside. Header-only and compiled into each library; the
// libraries share no code at run time.
#ifndef ZPK_PLUGIN_HPP
#define ZPK_PLUGIN_HPP

#include "zpk/zpk.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

// The floating-point state an entry point looks after is the state its code can change. On x86 that
// is MXCSR, where every double and float of the libraries is computed, and the x87 unit where the C
// library computes on it: on 32-bit x86 (arctangent, logarithm), and in MinGW-w64's math library on
// x86-64 Windows too. x86-64 Linux computes everything in SSE registers. Other targets go through
// the C library's whole environment.
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#  include <xmmintrin.h>
#  define ZPK_HAVE_MXCSR 1
#else
#  define ZPK_HAVE_MXCSR 0
#endif
#if ZPK_HAVE_MXCSR && (defined(__i386__) || (defined(_WIN32) && defined(__x86_64__))) && \
    (defined(__GNUC__) || defined(__clang__))
#  define ZPK_GUARD_X87 1
#else
#  define ZPK_GUARD_X87 0
#endif
#if !ZPK_HAVE_MXCSR
#  include <cfenv>
#endif

namespace zpk {

// ---- Registration tables -------------------------------------------------------------------

struct CustomStringRow {
    const char *text;
    int32 id;
};

struct ArgRow {
    int32 type;
    const char *name;
    const CustomStringRow *strings = nullptr;  // the choices of a CustomArg
    int32 stringCount = 0;

    constexpr ArgRow(int32 argType, const char *argName) : type(argType), name(argName) {}
    template <std::size_t N>
    constexpr ArgRow(int32 argType, const char *argName, const CustomStringRow (&choices)[N])
        : type(argType), name(argName), strings(choices), stringCount(static_cast<int32>(N)) {}
};

struct FunctionRow {
    const char *name;
    const char *description;
    const ArgRow *args;
    int32 argCount;
};

template <typename Row, std::size_t N>
constexpr int32 countOf(const Row (&)[N]) { return static_cast<int32>(N); }

// How many arguments of one type a list holds: the count the host passes in that type's record.
constexpr int32 countOfType(const ArgRow *args, int32 argCount, int32 type) {
    int32 n = 0;
    for (int32 i = 0; i < argCount; ++i) {
        n += args[i].type == type ? 1 : 0;
    }
    return n;
}

// The two forms of the bounded text copy: characters and one NUL (later bytes keep the host's), or
// the same with the rest of the first 99 bytes cleared.
enum class TextForm { Plain, Padded };

inline void copyText(char *field, const char *source, TextForm form) {
    if (form == TextForm::Padded) {
        zpk_copy_text_padded(field, source);
    } else {
        zpk_copy_text(field, source);
    }
}

// What distinguishes one library's answers: its notice, its text form and its table.
struct Library {
    const char *copyright;
    TextForm textForm;
    const FunctionRow *functions;
    int32 functionCount;
    const char *outOfMemoryMessage;  // the message of a call whose scratch memory is not obtained
};

// Which query entry points a table calls for beyond ZPKInfo and ZPKNthFunction: ZPKNthArg when a
// function takes arguments, ZPKNthCustomString when an argument is a CustomArg.
constexpr bool needsNthArg(const Library &lib) {
    for (int32 f = 0; f < lib.functionCount; ++f) {
        if (lib.functions[f].argCount > 0) return true;
    }
    return false;
}

constexpr bool needsNthCustomString(const Library &lib) {
    for (int32 f = 0; f < lib.functionCount; ++f) {
        const FunctionRow &row = lib.functions[f];
        if (countOfType(row.args, row.argCount, CustomArg) > 0) return true;
    }
    return false;
}

// The reasons of a load notification (zpk.h's DLLMAIN) that a library accepts: being unloaded from
// (0) and loaded into (1) a process.
constexpr bool acceptsLoadNotification(int32 reason) { return reason == 0 || reason == 1; }

// ---- The floating-point guard ----------------------------------------------------------------

// Hosts may run with floating-point exceptions unmasked, another rounding mode, or flush-to-zero.
// Every entry point works under the default controls (all exceptions masked, round to nearest, no
// flush-to-zero) and gives the caller's environment, controls and status flags alike, back before
// it returns. Only what a call can change is looked after: MXCSR and, where the C library computes
// on it, the x87 unit. A control register is written only when it differs from what is wanted:
// loading MXCSR or the x87 control word with a changed value drains the pipeline, and the usual
// caller, whose controls are the defaults and whose inexact flag is already raised, then pays for
// two reads. Flags the caller had raised stay raised during the call (they change no result), and
// flags the call raised are cleared on the way out.
class FloatEnvironmentGuard {
public:
#if ZPK_HAVE_MXCSR
    FloatEnvironmentGuard() : savedCsr_(_mm_getcsr()) {
#  if ZPK_GUARD_X87
        __asm__ __volatile__("fnstcw %0" : "=m"(savedX87Control_));
        __asm__ __volatile__("fnstsw %0" : "=m"(savedX87Status_));
        if (savedX87Control_ != kDefaultX87Control) {
            __asm__ __volatile__("fldcw %0" : : "m"(kDefaultX87Control));
        }
#  endif
        if ((savedCsr_ & kCsrControls) != kDefaultCsr) {
            _mm_setcsr((savedCsr_ & kCsrFlags) | kDefaultCsr);
        }
    }
    ~FloatEnvironmentGuard() {
#  if ZPK_GUARD_X87
        std::uint16_t status;
        __asm__ __volatile__("fnstsw %0" : "=m"(status));
        if (((status ^ savedX87Status_) & kX87Flags) != 0) {
            restoreX87Flags();
        }
        if (savedX87Control_ != kDefaultX87Control) {
            __asm__ __volatile__("fldcw %0" : : "m"(savedX87Control_));
        }
#  endif
        if (_mm_getcsr() != savedCsr_) {
            _mm_setcsr(savedCsr_);
        }
    }
#else
    FloatEnvironmentGuard() {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~FloatEnvironmentGuard() { std::fesetenv(&saved_); }
#endif
    FloatEnvironmentGuard(const FloatEnvironmentGuard &) = delete;
    FloatEnvironmentGuard &operator=(const FloatEnvironmentGuard &) = delete;

private:
#if ZPK_HAVE_MXCSR
    // The flags are the low six bits of MXCSR, the controls the rest.
    static constexpr unsigned int kDefaultCsr = DefaultMxcsr;
    static constexpr unsigned int kCsrFlags = 0x003F;
    static constexpr unsigned int kCsrControls = 0xFFC0;
    unsigned int savedCsr_;
#endif
#if ZPK_GUARD_X87
    static constexpr std::uint16_t kDefaultX87Control = DefaultX87Control;
    // The exception flags, the stack fault and the error summary of the status word.
    static constexpr std::uint16_t kX87Flags = 0x00FF;

    // Writes the caller's flags back into the status word, with the call's control word (every
    // exception masked) still in place, so that no flag can trap on the way.
    void restoreX87Flags() const {
        std::uint32_t environment[7];  // the 28-byte protected-mode layout: status word in [1]
        __asm__ __volatile__("fnstenv %0" : "=m"(environment));
        environment[1] = (environment[1] & ~std::uint32_t{kX87Flags}) | (savedX87Status_ & kX87Flags);
        __asm__ __volatile__("fldenv %0" : : "m"(environment));
    }

    std::uint16_t savedX87Control_;
    std::uint16_t savedX87Status_;
#endif
#if !ZPK_HAVE_MXCSR
    std::fenv_t saved_;
#endif
};

// ---- Query answers ---------------------------------------------------------------------------

inline int32 answerInfo(const Library &lib, LibraryInfoRec *info) {
    FloatEnvironmentGuard guard;
    copyText(info->copyright, lib.copyright, lib.textForm);
    info->functionCount = lib.functionCount;
    info->interfaceVersion = InterfaceVersion;
    return StatusSuccess;
}

inline int32 answerNthFunction(const Library &lib, int32 functionIndex, FunctionInfoRec *info) {
    FloatEnvironmentGuard guard;
    if (functionIndex < 0 || functionIndex >= lib.functionCount) {
        return StatusFailure;
    }
    const FunctionRow &row = lib.functions[functionIndex];
    copyText(info->name, row.name, lib.textForm);
    copyText(info->description, row.description, lib.textForm);
    info->argCount = row.argCount;
    return StatusSuccess;
}

inline const ArgRow *findArg(const Library &lib, int32 functionIndex, int32 argIndex) {
    if (functionIndex < 0 || functionIndex >= lib.functionCount) {
        return nullptr;
    }
    const FunctionRow &row = lib.functions[functionIndex];
    if (argIndex < 0 || argIndex >= row.argCount) {
        return nullptr;
    }
    return &row.args[argIndex];
}

inline int32 answerNthArg(const Library &lib, int32 functionIndex, int32 argIndex, ArgInfoRec *info) {
    FloatEnvironmentGuard guard;
    info->customStringCount = 0;
    const ArgRow *arg = findArg(lib, functionIndex, argIndex);
    if (arg == nullptr) {
        return StatusFailure;
    }
    info->argType = arg->type;
    if (arg->type == CustomArg) {
        info->customStringCount = arg->stringCount;
    }
    copyText(info->name, arg->name, lib.textForm);
    return StatusSuccess;
}

inline int32 answerNthCustomString(const Library &lib, int32 functionIndex, int32 argIndex,
                                   int32 stringIndex, CustomStringRec *info) {
    FloatEnvironmentGuard guard;
    info->text[0] = '\0';
    info->id = -1;
    const ArgRow *arg = findArg(lib, functionIndex, argIndex);
    if (arg == nullptr || arg->type != CustomArg || stringIndex < 0 ||
        stringIndex >= arg->stringCount) {
        return StatusFailure;
    }
    copyText(info->text, arg->strings[stringIndex].text, lib.textForm);
    info->id = arg->strings[stringIndex].id;
    return StatusSuccess;
}

// ---- Calculation calls -----------------------------------------------------------------------

// The six records of one call, as the computations of a library take them.
struct Call {
    const PriceDataRec *prices;
    const DataArgs *dataArgs;
    const NumericArgs *numericArgs;
    const StringArgs *stringArgs;
    const CustomArgs *customArgs;
    ResultRec *result;
};

using Computation = int32 (*)(const Call &call);

// A rejected or failed call: the message, the empty range, StatusFailure.
inline int32 fail(ResultRec *result, const char *message, TextForm form) {
    copyText(result->errorText, message, form);
    result->data->firstValid = 0;
    result->data->lastValid = -1;
    return StatusFailure;
}

// Every calculation entry point runs its computation here: in the default floating-point
// environment, and with no C++ exception crossing into the host. Scratch memory that cannot be
// obtained is a failed call with the library's message.
inline int32 runCalculation(const Library &lib, Computation compute, const Call &call) noexcept {
    FloatEnvironmentGuard guard;
    try {
        return compute(call);
    } catch (...) {  // std::bad_alloc above all: the only exception a computation lets out
        return fail(call.result, lib.outOfMemoryMessage, lib.textForm);
    }
}

}  // namespace zpk

// ---- Expanding a table file ---------------------------------------------------------------
// A library's table file (functions.inc) is its one list of what it offers, read by the compiler
// and by zpk_add_plugin alike. Its rows, in this order of use:
//   ZPK_CHOICES(list, {"text", id}, ...)                        the custom strings of a CustomArg
//   ZPK_ARGUMENTS(list, {type, "name"}, ..., {CustomArg, "name", choices})     an argument list
//   ZPK_FUNCTION(Name, "description", computation)              a function without arguments
//   ZPK_FUNCTION_ARGS(Name, "description", computation, list)   a function with arguments
//   ZPK_LOAD_NOTIFICATION(DLLMAIN)                              the load notification of zpk.h
// The file is read in passes. Define ZPK_TABLE_PASS as the pass, include the file, undefine it:
//   LISTS         the choices and argument lists, as constants of the including namespace;
//   ROWS          the rows of a FunctionRow array;
//   NAMES         the function names, as the items of an array of texts;
//   CALCULATIONS  the calculation entry points, each running its computation in library
//                 ZPK_TABLE_LIBRARY (defined by the includer as well).
// A plug-in built with zpk_add_plugin(TABLE) need not spell the passes out: zpk/table_lists.inc
// runs LISTS, zpk/table_rows.inc ROWS (into kFunctions), zpk/table_entry_points.inc the queries and
// CALCULATIONS. A plug-in whose computations read their own argument lists expands LISTS in a
// header of its own instead, and its registration includes that header and zpk/table_rows.inc.
#define ZPK_CHOICES(...) ZPK_TABLE_ROW(CHOICES, __VA_ARGS__)
#define ZPK_ARGUMENTS(...) ZPK_TABLE_ROW(ARGUMENTS, __VA_ARGS__)
#define ZPK_FUNCTION(...) ZPK_TABLE_ROW(FUNCTION, __VA_ARGS__)
#define ZPK_FUNCTION_ARGS(...) ZPK_TABLE_ROW(FUNCTION_ARGS, __VA_ARGS__)
#define ZPK_LOAD_NOTIFICATION(...) ZPK_TABLE_ROW(LOAD_NOTIFICATION, __VA_ARGS__)
#define ZPK_TABLE_ROW(kind, ...) ZPK_TABLE_ROW_IN(ZPK_TABLE_PASS, kind, __VA_ARGS__)
#define ZPK_TABLE_ROW_IN(pass, kind, ...) ZPK_TABLE_ROW_AS(pass, kind, __VA_ARGS__)
#define ZPK_TABLE_ROW_AS(pass, kind, ...) ZPK_##pass##_##kind(__VA_ARGS__)

#define ZPK_LISTS_CHOICES(list, ...) inline constexpr ::zpk::CustomStringRow list[] = {__VA_ARGS__};
#define ZPK_LISTS_ARGUMENTS(list, ...) inline constexpr ::zpk::ArgRow list[] = {__VA_ARGS__};
#define ZPK_LISTS_FUNCTION(...)
#define ZPK_LISTS_FUNCTION_ARGS(...)
#define ZPK_LISTS_LOAD_NOTIFICATION(...)

#define ZPK_ROWS_CHOICES(...)
#define ZPK_ROWS_ARGUMENTS(...)
#define ZPK_ROWS_LOAD_NOTIFICATION(...)
#define ZPK_ROWS_FUNCTION(name, description, computation) {#name, description, nullptr, 0},
#define ZPK_ROWS_FUNCTION_ARGS(name, description, computation, args) \
    {#name, description, args, ::zpk::countOf(args)},

#define ZPK_NAMES_CHOICES(...)
#define ZPK_NAMES_ARGUMENTS(...)
#define ZPK_NAMES_LOAD_NOTIFICATION(...)
#define ZPK_NAMES_FUNCTION(name, ...) #name,
#define ZPK_NAMES_FUNCTION_ARGS(name, ...) #name,

#define ZPK_CALCULATIONS_CHOICES(...)
#define ZPK_CALCULATIONS_ARGUMENTS(...)
#define ZPK_CALCULATIONS_FUNCTION(name, description, computation) \
    ZPK_DEFINE_CALCULATION(ZPK_TABLE_LIBRARY, name, computation)
#define ZPK_CALCULATIONS_FUNCTION_ARGS(name, description, computation, args) \
    ZPK_DEFINE_CALCULATION(ZPK_TABLE_LIBRARY, name, computation)
#define ZPK_CALCULATIONS_LOAD_NOTIFICATION(name) ZPK_DEFINE_LOAD_NOTIFICATION(name)

// Defines the load notification of zpk.h, exported as `name` (DLLMAIN, the one name zpk.h gives
// it): load and unload accepted with no work of the library's own, every other reason declined.
#define ZPK_DEFINE_LOAD_NOTIFICATION(name)                                                      \
    extern "C" ZPK_EXPORT int32 ZPK_CALL name(void *module, int32 reason, void *reserved) {     \
        static_cast<void>(module);                                                              \
        static_cast<void>(reserved);                                                            \
        ::zpk::FloatEnvironmentGuard guard;                                                     \
        return ::zpk::acceptsLoadNotification(reason) ? 1 : 0;                                 \
    }

// Defines the exported calculation entry point `name` over `computation` of library `lib`. The
// export list of the build is generated from the same table rows that expand this macro.
#define ZPK_DEFINE_CALCULATION(lib, name, computation)                                          \
    extern "C" ZPK_EXPORT int32 ZPK_CALL name(                                                  \
        const PriceDataRec *prices, const DataArgs *dataArgs, const NumericArgs *numericArgs,   \
        const StringArgs *stringArgs, const CustomArgs *customArgs, ResultRec *result) {        \
        return ::zpk::runCalculation(lib, computation, ::zpk::Call{prices, dataArgs, numericArgs, \
                                                                  stringArgs, customArgs, result}); \
    }

// Defines the query entry points of library `lib`: ZPKInfo and ZPKNthFunction always, ZPKNthArg and
// ZPKNthCustomString where its table calls for them. zpk_add_plugin reads the same table for the
// export list and tells the compiler its reading (ZPK_EXPORTS_NTH_ARG, ZPK_EXPORTS_NTH_CUSTOM_STRING,
// 0 or 1); a table whose lists disagree with its rows fails the build here.
#if !defined(ZPK_EXPORTS_NTH_ARG) || !defined(ZPK_EXPORTS_NTH_CUSTOM_STRING)
#define ZPK_DEFINE_QUERIES(lib)                                                                   \
    static_assert(sizeof(lib) == 0, "ZPK_DEFINE_QUERIES needs ZPK_EXPORTS_NTH_ARG and "           \
                                    "ZPK_EXPORTS_NTH_CUSTOM_STRING: build with zpk_add_plugin");
#else
#define ZPK_DEFINE_QUERIES(lib)                                                                   \
    static_assert(::zpk::needsNthArg(lib) == (ZPK_EXPORTS_NTH_ARG != 0),                          \
                  "ZPKNthArg is exported exactly when a table row is ZPK_FUNCTION_ARGS");         \
    static_assert(::zpk::needsNthCustomString(lib) == (ZPK_EXPORTS_NTH_CUSTOM_STRING != 0),       \
                  "ZPKNthCustomString is exported exactly when the table file has ZPK_CHOICES "   \
                  "rows, and a CustomArg takes its choices from them");                           \
    extern "C" ZPK_EXPORT int32 ZPK_CALL ZPKInfo(LibraryInfoRec *info) {                          \
        return ::zpk::answerInfo(lib, info);                                                      \
    }                                                                                             \
    extern "C" ZPK_EXPORT int32 ZPK_CALL ZPKNthFunction(int32 functionIndex, FunctionInfoRec *info) { \
        return ::zpk::answerNthFunction(lib, functionIndex, info);                                \
    }                                                                                             \
    ZPK_WHEN(ZPK_EXPORTS_NTH_ARG,                                                                 \
        extern "C" ZPK_EXPORT int32 ZPK_CALL ZPKNthArg(int32 functionIndex, int32 argIndex,       \
                                                       ArgInfoRec *info) {                        \
            return ::zpk::answerNthArg(lib, functionIndex, argIndex, info);                       \
        })                                                                                        \
    ZPK_WHEN(ZPK_EXPORTS_NTH_CUSTOM_STRING,                                                       \
        extern "C" ZPK_EXPORT int32 ZPK_CALL ZPKNthCustomString(                                  \
            int32 functionIndex, int32 argIndex, int32 stringIndex, CustomStringRec *info) {      \
            return ::zpk::answerNthCustomString(lib, functionIndex, argIndex, stringIndex, info); \
        })
#endif

// ZPK_WHEN(flag, text): the text where flag is 1, nothing where it is 0.
#define ZPK_WHEN(flag, ...) ZPK_WHEN_EXPANDED(flag, __VA_ARGS__)
#define ZPK_WHEN_EXPANDED(flag, ...) ZPK_WHEN_##flag(__VA_ARGS__)
#define ZPK_WHEN_0(...)
#define ZPK_WHEN_1(...) __VA_ARGS__

#endif  // ZPK_PLUGIN_HPP
