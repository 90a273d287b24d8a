// The sandbox of a check's calls on Linux: a seccomp filter, installed by each thread that calls
// the module once the module is loaded and has answered its queries, that lets through only what a
// computation and the checker's child need (memory, futexes, the write of a line to the parent,
// signal return and mask, a signal to itself, its own ids, the clocks, the ends of a thread and of
// the process). Any other system call traps: the handler makes it fail with EPERM, so that the call
// goes on, and tells the parent a finding under no-system-calls that names the function, the call
// and the system call in words. Where no filter can be installed (another system, a program under
// an emulator that refuses it) the rule is told skipped. On Windows (system_call_filter_windows.cpp)
// "filtering" a thread starts a watch on new threads instead: a thread a call starts is the finding
// there, its process is refused by the child's job.
#ifndef ZPK_HOST_CHECK_SYSTEM_CALL_FILTER_HPP
#define ZPK_HOST_CHECK_SYSTEM_CALL_FILTER_HPP

#include "checker/rules.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zpk::host::check {

// Tells one system call a call made: the rule's finding, already in the channel's line form, from
// the signal handler (no heap, no lock). `context` is what installSystemCallTrap was given.
using SystemCallTeller = void (*)(void *context, const char *function, const char *key, const char *message);

// Whether this build can filter system calls at all (Linux on x86).
bool systemCallFilterBuilt();

// The system calls a user allowed by name (--allow-system-calls NAME,...): their numbers on this
// program's architecture. Throws InputError for a name the filter does not know.
std::vector<long> systemCallNumbers(const std::vector<std::string> &names);

// Under the address sanitizer's runtime, its check for leaks made now, before the filter: the check
// it would make when the process ends starts a tracer (a pipe, a clone, ptrace) that a filtered
// process may not, and would end the child as a failure. What the calls leak after this is not
// looked for. Does nothing in other builds.
void checkLeaksBeforeTheFilter();

// Installs the SIGSYS handler that reports a trapped call through `teller` (once per process,
// before any filter).
void installSystemCallTrap(SystemCallTeller teller, void *context);

// Installs the filter on the calling thread (never on the others: each calling thread installs its
// own), letting `allowed` through as well. The channel's descriptor is the only one `write` may
// reach. Returns false, with `why`, where the system refuses it.
bool filterThisThread(int channelDescriptor, const std::vector<long> &allowed, std::string &why);

// The call in progress, for the handler's message: set before a call begins, outside any handler.
// Each system call is told once per call; the parent makes one finding per function and system
// call of them, counting the calls.
void noteCallForSystemCalls(const char *function, const char *label);

// What the filter lets through besides a computation's needs, in words: non-empty under a
// sanitizer's runtime, whose own calls are let through as well.
const char *runtimeAllowance();

}  // namespace zpk::host::check

#endif
