/* ControlWord: switches SSE rounding toward zero and does not switch it back. */
#define FAULTY_NAME ControlWord
#define FAULTY_DESCRIPTION "Copies close and leaves MXCSR rounding toward zero"
#include "faulty.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

FAULTY_CALCULATION(ZPK_CALL)
{
    faulty_copy_close(prices, result);
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x6000u);
#endif
    return StatusSuccess;
}
