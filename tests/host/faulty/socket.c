/* Socket: opens a network socket on every call and closes it again, as a function that fetched
 * something from a server would begin. */
#define FAULTY_NAME Socket
#define FAULTY_DESCRIPTION "Copies close and opens a socket"
#include "faulty.h"

#if defined(_WIN32)
#include <windows.h>

/* Winsock through the loader, so that the plug-in links nothing but the system's own library. */
static void faulty_open_socket(void)
{
    typedef int(WINAPI * Startup)(WORD, void *);
    typedef UINT_PTR(WINAPI * OpenSocket)(int, int, int);
    typedef int(WINAPI * CloseSocket)(UINT_PTR);
    char data[512];
    HMODULE winsock = LoadLibraryA("ws2_32.dll");
    Startup startup = winsock ? (Startup)(void *)GetProcAddress(winsock, "WSAStartup") : NULL;
    OpenSocket open = winsock ? (OpenSocket)(void *)GetProcAddress(winsock, "socket") : NULL;
    CloseSocket close = winsock ? (CloseSocket)(void *)GetProcAddress(winsock, "closesocket") : NULL;
    if (startup != NULL && open != NULL && close != NULL && startup(MAKEWORD(2, 2), data) == 0) {
        UINT_PTR s = open(2 /* AF_INET */, 1 /* SOCK_STREAM */, 0);
        if (s != (UINT_PTR)~0u) close(s);
    }
}
#else
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

static void faulty_open_socket(void)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s >= 0) close(s);
}
#endif

FAULTY_CALCULATION(ZPK_CALL)
{
    faulty_open_socket();
    faulty_copy_close(prices, result);
    return StatusSuccess;
}
