/* Exit: ends the host's process with status 0, as if everything were fine. */
#define FAULTY_NAME Exit
#define FAULTY_DESCRIPTION "Exits the process with status 0"
#include "faulty.h"

#include <stdlib.h>

FAULTY_CALCULATION(ZPK_CALL)
{
    faulty_copy_close(prices, result);
    exit(0);
}
