// The child process that makes a check's calls, seen from both sides: the parent starts it, reads
// the lines it tells, waits with a time limit, kills it, and says how it ended; the child writes
// its lines straight to the parent, unbuffered, so that a line told just before a crash arrives.
// The child is zpkhost itself, started again with its assignment on the command line (on POSIX a
// fork that executes it, in a process group of its own; on Windows in a job object of its own), the
// same on every platform. Whatever processes the module starts end with the child: when it is
// killed or waited for once it ended, and at the latest when the ChildProcess goes.
#ifndef ZPK_HOST_CHECK_CHILD_PROCESS_HPP
#define ZPK_HOST_CHECK_CHILD_PROCESS_HPP

#include "checker/check.hpp"

#include <cstdint>
#include <string>

namespace zpk::host::check {

class ChildProcess {
public:
    // Starts a child making `assignment` (its channel is filled in here). Throws InputError when
    // no process can be started.
    static ChildProcess start(ChildAssignment assignment, const RuleSelection &rules);
    ~ChildProcess();
    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&) = delete;
    ChildProcess(const ChildProcess &) = delete;

    enum class Read { Line, Ended, TimedOut };
    // The next line the child tells, without its end; Ended once it closed its side (it has ended);
    // TimedOut when nothing came for `seconds`.
    Read readLine(std::string &line, double seconds);

    // Kills the child, whatever it was doing and whatever processes it started.
    void kill();

    // Once the child has ended: whether it exited with status 0, and how it ended, in words
    // ("exited with status 3", "was killed by signal 11 (SIGSEGV, an invalid memory access)",
    // "ended with exception 0xC0000005 (an access violation)").
    bool exitedCleanly();
    std::string howItEnded();

private:
    ChildProcess() = default;
    void wait();

    std::string buffer_;
    bool waited_ = false;
#if defined(_WIN32)
    void *process_ = nullptr;
    void *job_ = nullptr;  // nullptr where the system would not put the child in a job
    void *readEnd_ = nullptr;
    std::uint32_t exitCode_ = 0;
#else
    int pid_ = -1;
    int readEnd_ = -1;
    int status_ = 0;
#endif
};

// The child's side: writes `line` and a line end to the parent through `channel`.
void tellParent(const std::string &channel, const std::string &line);

// Prepares the child's own process: no error dialogs on Windows, and a crash ends the process with
// its exception code, for the parent to read.
void prepareChildProcess();

}  // namespace zpk::host::check

#endif
