/* ReadPastEnd: also reads the close entry after lastValid, which is one past the host's array
 * whenever the series' range reaches its last entry. The value read changes nothing: a real host
 * faults on it only on the day the array ends at a page boundary. */
#define FAULTY_NAME ReadPastEnd
#define FAULTY_DESCRIPTION "Copies close; reads the entry after lastValid"
#include "faulty.h"

static volatile float32 sink;

FAULTY_CALCULATION(ZPK_CALL)
{
    faulty_copy_close(prices, result);
    sink = prices->close.values[prices->close.lastValid + 1];
    return StatusSuccess;
}
