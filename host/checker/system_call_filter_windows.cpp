// The Windows half of the sandbox. Windows has no filter of system calls: what stands instead is the
// child's job, which allows no second process (child_process_windows.cpp), and a watch on threads:
// Windows calls the TLS callbacks of this program on every new thread of the process before the
// thread runs, and once the calls have begun, a new thread is one a call started.
#include "checker/system_call_filter.hpp"

#include "base/input_error.hpp"

#include <atomic>
#include <cstddef>

#include <windows.h>

namespace zpk::host::check {

namespace {

// The name --allow-system-calls gives the start of a thread here.
constexpr const char *kThreadStart = "CreateThread";

SystemCallTeller gTeller = nullptr;
void *gTellerContext = nullptr;
std::atomic<bool> gWatching{false};  // set once the checker's own threads exist and the calls begin
std::atomic<bool> gTold{false};      // the call in progress told its thread
char gFunction[256];
char gLabel[1024];
char gMessage[1400];  // written by the one thread that took gTold

std::size_t copyInto(char *to, std::size_t size, const char *from) {
    std::size_t i = 0;
    for (; from[i] != '\0' && i + 1 < size; ++i) to[i] = from[i];
    to[i] = '\0';
    return i;
}

// Runs on the new thread before it runs: no heap, no lock, no thread_local (MinGW's is emulated
// and allocates).
void NTAPI onThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH || !gWatching.load() || gTeller == nullptr || gTold.exchange(true)) return;
    std::size_t n = copyInto(gMessage, sizeof gMessage, gLabel);
    copyInto(gMessage + n, sizeof gMessage - n, ": started a thread (CreateThread)");
    gTeller(gTellerContext, gFunction, "system-call:CreateThread", gMessage);
}

#if defined(__GNUC__)
// Between the C runtime's .CRT$XLA and .CRT$XLZ: one of the program's TLS callbacks.
__attribute__((used, section(".CRT$XLB"))) PIMAGE_TLS_CALLBACK gThreadWatch = onThreadEvent;
#endif

}  // namespace

const char *runtimeAllowance() { return ""; }

// No sanitizer's runtime runs on Windows here: nothing to check before the watch begins.
void checkLeaksBeforeTheFilter() {}

bool systemCallFilterBuilt() {
#if defined(__GNUC__)
    return true;
#else
    return false;
#endif
}

std::vector<long> systemCallNumbers(const std::vector<std::string> &names) {
    std::vector<long> numbers;
    for (const std::string &name : names) {
        if (name != kThreadStart) {
            throw InputError("'" + name + "' is no system call the sandbox knows on Windows (only " + kThreadStart + ")");
        }
        numbers.push_back(1);
    }
    return numbers;
}

void installSystemCallTrap(SystemCallTeller teller, void *context) {
    gTeller = teller;
    gTellerContext = context;
}

bool filterThisThread(int, const std::vector<long> &allowed, std::string &why) {
    if (!systemCallFilterBuilt()) {
        why = "this build has no TLS callback to see the threads a call starts";
        return false;
    }
    if (allowed.empty()) gWatching.store(true);
    return true;
}

void noteCallForSystemCalls(const char *function, const char *label) {
    copyInto(gFunction, sizeof gFunction, function);
    copyInto(gLabel, sizeof gLabel, label);
    gTold.store(false);
}

}  // namespace zpk::host::check
