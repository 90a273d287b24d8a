/* KeptRegister: its calculation removes its arguments as it should but gives EBX back inverted,
 * a register every caller keeps across a call. GCC's global register variable reserves EBX for
 * this file, so that no prologue saves it and no epilogue puts it back. Elsewhere than 32-bit x86
 * it conforms. */
#define FAULTY_NAME KeptRegister
#define FAULTY_DESCRIPTION "Copies close, then changes EBX"
#include "faulty.h"

#if ZPK_IS_X86_32
register int32 faulty_ebx __asm__("ebx");
#endif

FAULTY_CALCULATION(ZPK_CALL)
{
    faulty_copy_close(prices, result);
#if ZPK_IS_X86_32
    faulty_ebx = ~faulty_ebx;
#endif
    return StatusSuccess;
}
