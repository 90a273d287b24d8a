/* ReadBeforeStart: also reads the close entry before firstValid, which lies before the host's
 * array whenever the series starts at entry 0. */
#define FAULTY_NAME ReadBeforeStart
#define FAULTY_DESCRIPTION "Copies close; reads the entry before firstValid"
#include "faulty.h"

static volatile float32 sink;

FAULTY_CALCULATION(ZPK_CALL)
{
    faulty_copy_close(prices, result);
    sink = prices->close.values[prices->close.firstValid - 1];
    return StatusSuccess;
}
