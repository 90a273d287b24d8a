// The child process that makes a check's calls, seen from both sides: the parent starts it, reads
// the lines it tells, waits with a time limit, kills it, and says how it ended; the child writes
// its lines straight to the parent, unbuffered, so that a line told just before a crash arrives
// (what the lines say: child_channel.hpp). The child is zpkhost itself, started again with its
// assignment on the command line (on POSIX a fork that executes it, in a process group of its own;
// on Windows in a job object of its own), the same on every platform. Whatever processes the
// module starts end with the child: when it is killed or waited for once it ended, and at the
// latest when the ChildProcess goes. Where Windows refuses the job (zpkhost itself in a job that
// forbids another), they are found by their parent process ids instead and ended one by one.
// The two systems' halves: child_process_posix.cpp and child_process_windows.cpp.
#ifndef ZPK_HOST_CHECK_CHILD_PROCESS_HPP
#define ZPK_HOST_CHECK_CHILD_PROCESS_HPP

#include "checker/check.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zpk::host::check {

class ChildProcess {
public:
    // How the processes the child starts are ended with it on Windows: by a job object where the
    // system grants one, else by parent process ids; a test asks for the latter where a job would
    // be granted. (On POSIX the child's process group ends them either way.)
    enum class Descendants { EndedByJobWherePossible, EndedByParentIds };

    // Starts a child making `assignment` (its channel is filled in here). Throws InputError when
    // no process can be started.
    static ChildProcess start(ChildAssignment assignment, const RuleSelection &rules,
                              Descendants descendants = Descendants::EndedByJobWherePossible);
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
    // ("ended the process with exit status 3", "was killed by signal 11 (SIGSEGV, an invalid memory access)",
    // "ended with exception 0xC0000005 (an access violation)").
    bool exitedCleanly();
    std::string howItEnded();

private:
    ChildProcess() = default;
    void wait();
    // Takes the first whole line out of what the child wrote so far.
    bool takeLine(std::string &line);
    // A new, empty folder under the system's temporary folder, for the child to run in; and its
    // removal, with whatever the module left in it, once the child and its descendants ended.
    static std::filesystem::path newFolder();
    void removeFolder();

    std::string buffer_;
    bool waited_ = false;
    std::filesystem::path folder_;  // the folder the child runs in, until it is removed
#if defined(_WIN32)
    void *process_ = nullptr;
    void *job_ = nullptr;  // nullptr where the child is in no job: its descendants go by parent ids
    void *readEnd_ = nullptr;
    std::uint32_t exitCode_ = 0;
#else
    int pid_ = -1;
    int readEnd_ = -1;
    int status_ = 0;
#endif
};

// The command line of a child after the program's name: zpkhost check with the assignment, the
// channel named by its number.
std::vector<std::string> childArguments(const ChildAssignment &assignment, const RuleSelection &rules,
                                        const std::string &channel);

// The child's end of the channel to its parent: a file descriptor on POSIX, a handle on Windows,
// inherited from the parent, which names it on the child's command line by its number.
struct ParentChannel {
    std::uintptr_t value;
};
// The channel a child's command line names (--child-channel); throws InputError for a word that is
// no number.
ParentChannel parentChannelNamed(const std::string &word);

// The child's side: writes `line` and a line end to the parent through `channel`.
void tellParent(ParentChannel channel, const std::string &line);
// The same for `size` bytes that already end with their line end: a system call or two and
// nothing else (no heap, no lock), so that a fault handler may tell its fault.
void tellParentBytes(ParentChannel channel, const char *bytes, std::size_t size);

// Prepares the child's own process: no error dialogs on Windows, and a crash ends the process with
// its exception code, for the parent to read.
void prepareChildProcess();

}  // namespace zpk::host::check

#endif
