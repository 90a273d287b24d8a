/* Stateful: adds the number of earlier calls to every value. */
#define FAULTY_NAME Stateful
#define FAULTY_DESCRIPTION "Copies close plus the number of earlier calls"
#include "faulty.h"

static int32 earlierCalls = 0;

FAULTY_CALCULATION(ZPK_CALL)
{
    int32 bar;
    faulty_copy_close(prices, result);
    for (bar = prices->close.firstValid; bar <= prices->close.lastValid; ++bar) {
        result->data->values[bar] += (float)earlierCalls;
    }
    ++earlierCalls;
    return StatusSuccess;
}
