/* SharedScratch: works in one static scratch array that every call shares, so that calls made at
 * the same time from several threads overwrite each other's numbers; alone, every call is exact.
 * Between filling the array and reading it back it waits a moment for another call to fill it too,
 * as a longer computation would, so that calls made at the same time do overlap. */
#define FAULTY_NAME SharedScratch
#define FAULTY_DESCRIPTION "Close minus the first close, through a static scratch array"
#include "faulty.h"

static float32 scratch[1 << 16];
static volatile int32 fillsDone = 0;

FAULTY_CALCULATION(ZPK_CALL)
{
    const int32 first = prices->close.firstValid;
    const int32 last = prices->close.lastValid;
    int32 bar, fillsBefore;
    volatile long wait;
    if (faulty_copy_close(prices, result) <= 0 || last >= (int32)(sizeof scratch / sizeof scratch[0])) {
        return StatusSuccess;
    }
    for (bar = first; bar <= last; ++bar) scratch[bar] = prices->close.values[bar] - prices->close.values[first];
    fillsBefore = __sync_add_and_fetch(&fillsDone, 1);
    for (wait = 0; wait < 20000000 && fillsDone == fillsBefore; ++wait) {
    }
    for (bar = first; bar <= last; ++bar) result->data->values[bar] = scratch[bar];
    return StatusSuccess;
}
