/* What the faulty test plug-ins share: each is a third-party plug-in in plain C with one function
 * without arguments, FAULTY_NAME, whose calculation copies close and then does the one thing wrong
 * its file is about. The query entry points follow every rule. */
#ifndef ZPK_TESTS_FAULTY_H
#define ZPK_TESTS_FAULTY_H

#include "zpk/zpk.h"

#define FAULTY_STRING2(x) #x
#define FAULTY_STRING(x) FAULTY_STRING2(x)

ZPK_EXTERN_C ZPK_EXPORT int32 ZPK_CALL ZPKInfo(LibraryInfoRec *info)
{
    zpk_copy_text(info->copyright, "Faulty test plug-in " FAULTY_STRING(FAULTY_NAME));
    info->functionCount = 1;
    info->interfaceVersion = InterfaceVersion;
    return StatusSuccess;
}

ZPK_EXTERN_C ZPK_EXPORT int32 ZPK_CALL ZPKNthFunction(int32 functionIndex, FunctionInfoRec *info)
{
    if (functionIndex != 0) return StatusFailure;
    zpk_copy_text(info->name, FAULTY_STRING(FAULTY_NAME));
    zpk_copy_text(info->description, FAULTY_DESCRIPTION);
    info->argCount = 0;
    return StatusSuccess;
}

/* Copies the close series into the output and reports its range; returns the number of bars. */
static int32 faulty_copy_close(const PriceDataRec *prices, ResultRec *result)
{
    int32 bar;
    for (bar = prices->close.firstValid; bar <= prices->close.lastValid; ++bar) {
        result->data->values[bar] = prices->close.values[bar];
    }
    result->data->firstValid = prices->close.firstValid;
    result->data->lastValid = prices->close.lastValid;
    return prices->close.lastValid - prices->close.firstValid + 1;
}

#define FAULTY_CALCULATION(convention)                                                          \
    ZPK_EXTERN_C ZPK_EXPORT int32 convention FAULTY_NAME(                                      \
        const PriceDataRec *prices, const DataArgs *dataArgs, const NumericArgs *numericArgs,  \
        const StringArgs *stringArgs, const CustomArgs *customArgs, ResultRec *result)

#endif
