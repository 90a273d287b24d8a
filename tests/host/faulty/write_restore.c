/* WriteRestore: uses the first close entry as scratch and puts the old value back before it
 * returns, so that the series looks untouched afterwards; a host that shares the series between
 * threads, or keeps it on read-only pages, sees the write. */
#define FAULTY_NAME WriteRestore
#define FAULTY_DESCRIPTION "Copies close; writes into close and restores it"
#include "faulty.h"

FAULTY_CALCULATION(ZPK_CALL)
{
    float32 *close = prices->close.values;
    const int32 first = prices->close.firstValid;
    volatile float32 kept = close[first];
    close[first] = kept + 1.0f;
    close[first] = kept;
    faulty_copy_close(prices, result);
    return StatusSuccess;
}
