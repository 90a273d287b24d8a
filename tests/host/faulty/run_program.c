/* RunProgram: runs a small program of the system on every call and waits for it, as a function
 * that asked another tool for its numbers would. */
#define FAULTY_NAME RunProgram
#define FAULTY_DESCRIPTION "Copies close and runs a program"
#include "faulty.h"

#if defined(_WIN32)
#include <windows.h>

static void faulty_run_program(void)
{
    wchar_t line[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup, &process)) return;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
#else
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

static void faulty_run_program(void)
{
    char program[] = "/bin/true";
    char *argv[] = {program, NULL};
    pid_t pid;
    int status;
    if (posix_spawn(&pid, program, NULL, NULL, argv, environ) == 0) waitpid(pid, &status, 0);
}
#endif

FAULTY_CALCULATION(ZPK_CALL)
{
    faulty_run_program();
    faulty_copy_close(prices, result);
    return StatusSuccess;
}
