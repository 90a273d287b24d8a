/* Hang: never returns on 200 bars or more. */
#define FAULTY_NAME Hang
#define FAULTY_DESCRIPTION "Copies close; loops for ever on 200 bars or more"
#include "faulty.h"

FAULTY_CALCULATION(ZPK_CALL)
{
    volatile int32 forever = 1;
    if (faulty_copy_close(prices, result) >= 200) {
        while (forever) {
        }
    }
    return StatusSuccess;
}
