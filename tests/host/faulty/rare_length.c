/* RareLength: on a series of 2000 bars or more whose length leaves 3 when divided by 7 it reads one
 * entry past the end of close; on every other length it is exact. Only a call with such a length
 * meets it. */
#define FAULTY_NAME RareLength
#define FAULTY_DESCRIPTION "Copies close; reads past its end on 2000+ bars with length mod 7 == 3"
#include "faulty.h"

static volatile float32 sink;

FAULTY_CALCULATION(ZPK_CALL)
{
    const int32 bars = faulty_copy_close(prices, result);
    if (bars >= 2000 && bars % 7 == 3) sink = prices->close.values[prices->close.lastValid + 1];
    return StatusSuccess;
}
