/* CallerCleans: its calculation is compiled with the caller-cleans convention, so on 32-bit x86 it
 * leaves its 24 argument bytes on the host's stack. Elsewhere there is only one convention and it
 * conforms. */
#define FAULTY_NAME CallerCleans
#define FAULTY_DESCRIPTION "Copies close, in the caller-cleans convention"
#include "faulty.h"

#if ZPK_IS_X86_32 && defined(_WIN32)
#define FAULTY_CALLER_CLEANS __cdecl
#elif ZPK_IS_X86_32
#define FAULTY_CALLER_CLEANS __attribute__((cdecl))
#else
#define FAULTY_CALLER_CLEANS
#endif

FAULTY_CALCULATION(FAULTY_CALLER_CLEANS)
{
    faulty_copy_close(prices, result);
    return StatusSuccess;
}
