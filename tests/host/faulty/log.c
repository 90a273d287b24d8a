/* Log: appends a line to zpk-call.log in the current folder on every call, as a function that logs
 * its calls would. With ZPK_LOG_FOLDER_FILE set, it also writes the folder it is in (its current
 * folder) into that file, for a test to see where the checker ran it. */
#define FAULTY_NAME Log
#define FAULTY_DESCRIPTION "Copies close and logs the call to zpk-call.log"
#include "faulty.h"

#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <direct.h>
#define faulty_getcwd _getcwd
#else
#include <unistd.h>
#define faulty_getcwd getcwd
#endif

FAULTY_CALCULATION(ZPK_CALL)
{
    const char *folderFile = getenv("ZPK_LOG_FOLDER_FILE");
    FILE *log = fopen("zpk-call.log", "a");
    if (log != NULL) {
        fputs("Log called\n", log);
        fclose(log);
    }
    if (folderFile != NULL && folderFile[0] != '\0') {
        char folder[4096];
        FILE *seen = fopen(folderFile, "w");
        if (seen != NULL && faulty_getcwd(folder, sizeof folder) != NULL) fputs(folder, seen);
        if (seen != NULL) fclose(seen);
    }
    faulty_copy_close(prices, result);
    return StatusSuccess;
}
