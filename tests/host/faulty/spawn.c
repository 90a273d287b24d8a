/* Spawn: on 200 bars or more, starts a process of its own that would live a minute, then loops for
 * ever, or returns where the environment variable ZPK_SPAWN_RETURNS is set (the process it started
 * is then left to outlive the call). The process id of each process it starts is added, on a line
 * of its own, to the file that ZPK_SPAWN_PID_FILE names, for a test to see whether it outlived the
 * check. */
#define FAULTY_NAME Spawn
#define FAULTY_DESCRIPTION "Copies close; on 200 bars or more starts a long-lived process and loops"
#include "faulty.h"

#include <stdio.h>
#include <stdlib.h>

#define SPAWN_LIFETIME_SECONDS 60

#if defined(_WIN32)
#include <windows.h>

/* The long-lived process: this module run through rundll32, which calls this. */
ZPK_EXTERN_C ZPK_EXPORT void ZPK_CALL SpawnWait(HWND window, HINSTANCE instance, LPSTR commandLine, int show)
{
    (void)window;
    (void)instance;
    (void)commandLine;
    (void)show;
    Sleep(SPAWN_LIFETIME_SECONDS * 1000);
}

/* Starts rundll32 on this module's SpawnWait; returns its process id, or 0. */
static unsigned long spawn_long_lived(void)
{
    wchar_t module[MAX_PATH];
    wchar_t program[MAX_PATH];
    wchar_t line[3 * MAX_PATH];
    HMODULE self = NULL;
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)(void *)spawn_long_lived, &self)) {
        return 0;
    }
    if (GetModuleFileNameW(self, module, MAX_PATH) >= MAX_PATH) return 0;
    if (GetSystemDirectoryW(program, MAX_PATH) >= MAX_PATH - 16) return 0;
    wcscat(program, L"\\rundll32.exe");
    _snwprintf(line, sizeof line / sizeof line[0], L"\"%ls\" \"%ls\",SpawnWait", program, module);
    line[sizeof line / sizeof line[0] - 1] = L'\0';
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(program, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}
#else
#include <unistd.h>

/* Forks a process that holds nothing of this one's open and sleeps; returns its id, or 0. */
static unsigned long spawn_long_lived(void)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int fd;
        for (fd = 3; fd < 1024; ++fd) close(fd);
        sleep(SPAWN_LIFETIME_SECONDS);
        _exit(0);
    }
    return pid > 0 ? (unsigned long)pid : 0;
}
#endif

static void spawn_record(unsigned long pid)
{
    const char *path = getenv("ZPK_SPAWN_PID_FILE");
    FILE *file;
    if (path == NULL || pid == 0) return;
    file = fopen(path, "a");
    if (file == NULL) return;
    fprintf(file, "%lu\n", pid);
    fclose(file);
}

FAULTY_CALCULATION(ZPK_CALL)
{
    volatile int32 forever = 1;
    if (faulty_copy_close(prices, result) >= 200) {
        const char *returns = getenv("ZPK_SPAWN_RETURNS");
        spawn_record(spawn_long_lived());
        while (forever && (returns == NULL || returns[0] == '\0')) {
        }
    }
    return StatusSuccess;
}
