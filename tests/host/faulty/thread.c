/* Thread: copies close on a thread it starts on every call and waits for it, as a function that
 * shares its work out among threads would; where no thread can be started it copies on its own. */
#define FAULTY_NAME Thread
#define FAULTY_DESCRIPTION "Copies close on a thread of its own"
#include "faulty.h"

struct faulty_work {
    const PriceDataRec *prices;
    ResultRec *result;
};

#if defined(_WIN32)
#include <windows.h>

static DWORD WINAPI faulty_thread_copies(void *work)
{
    struct faulty_work *w = (struct faulty_work *)work;
    faulty_copy_close(w->prices, w->result);
    return 0;
}

static int faulty_copy_on_thread(struct faulty_work *work)
{
    HANDLE thread = CreateThread(NULL, 0, faulty_thread_copies, work, 0, NULL);
    if (thread == NULL) return 0;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return 1;
}
#else
#include <pthread.h>

static void *faulty_thread_copies(void *work)
{
    struct faulty_work *w = (struct faulty_work *)work;
    faulty_copy_close(w->prices, w->result);
    return NULL;
}

static int faulty_copy_on_thread(struct faulty_work *work)
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, faulty_thread_copies, work) != 0) return 0;
    pthread_join(thread, NULL);
    return 1;
}
#endif

FAULTY_CALCULATION(ZPK_CALL)
{
    struct faulty_work work;
    work.prices = prices;
    work.result = result;
    if (!faulty_copy_on_thread(&work)) faulty_copy_close(prices, result);
    return StatusSuccess;
}
