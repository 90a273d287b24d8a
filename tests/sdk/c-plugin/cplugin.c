/* CPlugin: two indicator functions in plain C99, written against zpk.h alone.
 *
 *   Typical                        (high + low + close) / 3 over the bars all three share
 *   Shifted(Data, Amount, Direction)  Data + Amount (Direction Up) or Data - Amount (Down)
 *
 * Every entry point works with all floating-point exceptions masked and gives the caller's
 * environment back before it returns. */
#include "zpk/zpk.h"

#include <fenv.h>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define CPLUGIN_HAVE_MXCSR 1
#else
#define CPLUGIN_HAVE_MXCSR 0
#endif

static const char kCopyright[] = "CPlugin indicator library. Copyright (c) 2026 its authors.";

/* ---- The tables ---------------------------------------------------------------------------- */
typedef struct Choice {
    const char *text;
    int32 id;
} Choice;

typedef struct Argument {
    int32 type;
    const char *name;
    const Choice *choices; /* a CustomArg's, else NULL */
    int32 choiceCount;
} Argument;

typedef struct Function {
    const char *name;
    const char *description;
    const Argument *args;
    int32 argCount;
} Function;

enum { DirectionUp = 1, DirectionDown = -1 };

static const Choice kDirections[] = {
    {"Up", DirectionUp}, {"U", DirectionUp}, {"Down", DirectionDown}, {"D", DirectionDown},
};

static const Argument kShiftedArgs[] = {
    {DataArrayArg, "Data", NULL, 0},
    {NumericArg, "Amount", NULL, 0},
    {CustomArg, "Direction", kDirections, (int32)(sizeof kDirections / sizeof kDirections[0])},
};

static const Function kFunctions[] = {
    {"Typical", "Typical price: (high + low + close) / 3", NULL, 0},
    {"Shifted", "A data array moved up or down by an amount", kShiftedArgs,
     (int32)(sizeof kShiftedArgs / sizeof kShiftedArgs[0])},
};

enum { FunctionCount = (int)(sizeof kFunctions / sizeof kFunctions[0]) };

static const Argument *findArgument(int32 functionIndex, int32 argIndex)
{
    if (functionIndex < 0 || functionIndex >= FunctionCount) return NULL;
    if (argIndex < 0 || argIndex >= kFunctions[functionIndex].argCount) return NULL;
    return &kFunctions[functionIndex].args[argIndex];
}

/* ---- Query entry points ---------------------------------------------------------------------- */
ZPK_EXPORT int32 ZPK_CALL ZPKInfo(LibraryInfoRec *info)
{
    zpk_copy_text(info->copyright, kCopyright);
    info->functionCount = FunctionCount;
    info->interfaceVersion = InterfaceVersion;
    return StatusSuccess;
}

ZPK_EXPORT int32 ZPK_CALL ZPKNthFunction(int32 functionIndex, FunctionInfoRec *info)
{
    if (functionIndex < 0 || functionIndex >= FunctionCount) return StatusFailure;
    zpk_copy_text(info->name, kFunctions[functionIndex].name);
    zpk_copy_text(info->description, kFunctions[functionIndex].description);
    info->argCount = kFunctions[functionIndex].argCount;
    return StatusSuccess;
}

ZPK_EXPORT int32 ZPK_CALL ZPKNthArg(int32 functionIndex, int32 argIndex, ArgInfoRec *info)
{
    const Argument *arg = findArgument(functionIndex, argIndex);
    info->customStringCount = 0;
    if (arg == NULL) return StatusFailure;
    info->argType = arg->type;
    info->customStringCount = arg->choiceCount;
    zpk_copy_text(info->name, arg->name);
    return StatusSuccess;
}

ZPK_EXPORT int32 ZPK_CALL ZPKNthCustomString(int32 functionIndex, int32 argIndex,
                                             int32 stringIndex, CustomStringRec *info)
{
    const Argument *arg = findArgument(functionIndex, argIndex);
    info->text[0] = '\0';
    info->id = -1;
    if (arg == NULL || stringIndex < 0 || stringIndex >= arg->choiceCount) return StatusFailure;
    zpk_copy_text(info->text, arg->choices[stringIndex].text);
    info->id = arg->choices[stringIndex].id;
    return StatusSuccess;
}

/* ---- Calculations ------------------------------------------------------------------------------ */
/* The six records of one call. */
typedef struct Call {
    const PriceDataRec *prices;
    const DataArgs *dataArgs;
    const NumericArgs *numericArgs;
    const StringArgs *stringArgs;
    const CustomArgs *customArgs;
    ResultRec *result;
} Call;

static int32 reject(ResultRec *result, const char *message)
{
    zpk_copy_text(result->errorText, message);
    result->data->firstValid = 0;
    result->data->lastValid = -1;
    return StatusFailure;
}

static int32 maxOf(int32 a, int32 b) { return a > b ? a : b; }
static int32 minOf(int32 a, int32 b) { return a < b ? a : b; }

/* Writes the reported range first..last, or the empty range 0..-1 when last is below first. */
static void setRange(DataArrayRec *out, int32 first, int32 last)
{
    out->firstValid = first <= last ? first : 0;
    out->lastValid = first <= last ? last : -1;
}

static int32 typical(const Call *call)
{
    const PriceDataRec *prices = call->prices;
    const int32 first = maxOf(0, maxOf(prices->high.firstValid,
                                       maxOf(prices->low.firstValid, prices->close.firstValid)));
    const int32 last = minOf(prices->high.lastValid,
                             minOf(prices->low.lastValid, prices->close.lastValid));
    int32 i;
    for (i = first; i <= last; ++i) {
        const double sum = (double)prices->high.values[i] + prices->low.values[i] +
                           prices->close.values[i];
        call->result->data->values[i] = (float32)(sum / 3.0);
    }
    setRange(call->result->data, first, last);
    return StatusSuccess;
}

static int32 shifted(const Call *call)
{
    const DataArrayRec *data;
    double amount;
    int32 first, i;
    if (call->dataArgs->count != 1 || call->numericArgs->count != 1 ||
        call->stringArgs->count != 0 || call->customArgs->count != 1) {
        return reject(call->result, "Wrong number of arguments");
    }
    if (call->customArgs->args[0] != DirectionUp && call->customArgs->args[0] != DirectionDown) {
        return reject(call->result, "Direction is Up or Down");
    }
    data = call->dataArgs->args[0];
    amount = (double)call->numericArgs->args[0] * call->customArgs->args[0];
    first = maxOf(0, data->firstValid);
    for (i = first; i <= data->lastValid; ++i) {
        call->result->data->values[i] = (float32)(data->values[i] + amount);
    }
    setRange(call->result->data, first, data->lastValid);
    return StatusSuccess;
}

/* Every calculation runs with all floating-point exceptions masked, no flag of the caller's raised,
 * rounding to nearest and no flush-to-zero (a host may set otherwise, and the results are the same
 * in every host), and gives the caller's environment back, flags included. The SSE unit's MXCSR is
 * saved and set directly where there is one: not every C library's fenv functions look after it. */
static int32 runGuarded(int32 (*compute)(const Call *), const Call *call)
{
    fenv_t caller;
    int32 status;
#if CPLUGIN_HAVE_MXCSR
    const unsigned int callerCsr = _mm_getcsr();
#endif
    feholdexcept(&caller);
    fesetround(FE_TONEAREST);
#if CPLUGIN_HAVE_MXCSR
    _mm_setcsr(DefaultMxcsr);
#endif
    status = compute(call);
    fesetenv(&caller);
#if CPLUGIN_HAVE_MXCSR
    _mm_setcsr(callerCsr);
#endif
    return status;
}

#define CPLUGIN_CALCULATION(name, computation)                                                   \
    ZPK_EXPORT int32 ZPK_CALL name(const PriceDataRec *prices, const DataArgs *dataArgs,         \
                                   const NumericArgs *numericArgs, const StringArgs *stringArgs, \
                                   const CustomArgs *customArgs, ResultRec *result)              \
    {                                                                                            \
        const Call call = {prices, dataArgs, numericArgs, stringArgs, customArgs, result};       \
        return runGuarded(computation, &call);                                                   \
    }

CPLUGIN_CALCULATION(Typical, typical)
CPLUGIN_CALCULATION(Shifted, shifted)
