/* Abort: calls abort() once it has a bar. */
#define FAULTY_NAME Abort
#define FAULTY_DESCRIPTION "Copies close, then aborts"
#include "faulty.h"

#include <stdlib.h>

FAULTY_CALCULATION(ZPK_CALL)
{
    if (faulty_copy_close(prices, result) > 0) abort();
    return StatusSuccess;
}
