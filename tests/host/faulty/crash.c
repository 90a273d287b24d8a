/* Crash: dereferences NULL on 7 bars or more. */
#define FAULTY_NAME Crash
#define FAULTY_DESCRIPTION "Copies close; writes through NULL on 7 bars or more"
#include "faulty.h"

/* Read through a volatile, so that the compiler cannot see the NULL and replace the store. */
static int32 *volatile nowhere = 0;

FAULTY_CALCULATION(ZPK_CALL)
{
    if (faulty_copy_close(prices, result) >= 7) *nowhere = 1;
    return StatusSuccess;
}
