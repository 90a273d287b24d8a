// The POSIX half of the child process: a fork that executes zpkhost again, in a process group of
// its own that is killed with it; a pipe for its lines; a crash read from the signal that ended it.
#include "checker/child_process.hpp"

#include "base/input_error.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zpk::host::check {

namespace {

using Clock = std::chrono::steady_clock;

const char *signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV, an invalid memory access";
    case SIGBUS: return "SIGBUS, a bad memory access";
    case SIGILL: return "SIGILL, an illegal instruction";
    case SIGFPE: return "SIGFPE, an arithmetic trap";
    case SIGABRT: return "SIGABRT, abort";
    case SIGTRAP: return "SIGTRAP, a breakpoint";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGPIPE: return "SIGPIPE";
    default: return nullptr;
    }
}


std::string ownPath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) throw InputError(std::string("cannot find zpkhost's own program: ") + std::strerror(errno));
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

ChildProcess ChildProcess::start(ChildAssignment assignment, const RuleSelection &rules, Descendants) {
    int ends[2];
    if (::pipe(ends) != 0) throw InputError(std::string("cannot create a pipe for a child process: ") + std::strerror(errno));
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    // Everything the child needs is made before the fork: between fork and exec it only calls
    // what is safe there.
    const std::string program = ownPath();
    std::vector<std::string> words = childArguments(assignment, rules, std::to_string(ends[1]));
    words.insert(words.begin(), program);
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ChildProcess child;
    child.readEnd_ = ends[0];
    child.folder_ = newFolder();
    const std::string folder = child.folder_.string();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[1]);
        throw InputError(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // A process group of its own, so that whatever the module starts dies with it; a folder of
        // its own, so that what the module writes there goes with the folder. What a module prints
        // goes to zpkhost's standard error, never into the report.
        ::setpgid(0, 0);
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(ends[1]);
    child.pid_ = pid;
    return child;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) kill();
    if (readEnd_ >= 0) ::close(readEnd_);
    removeFolder();
}

ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : buffer_(std::move(other.buffer_)), waited_(other.waited_), folder_(std::exchange(other.folder_, {})),
      pid_(std::exchange(other.pid_, -1)), readEnd_(std::exchange(other.readEnd_, -1)), status_(other.status_) {}

ChildProcess::Read ChildProcess::readLine(std::string &line, double seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    for (;;) {
        if (takeLine(line)) return Read::Line;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Read::TimedOut;
        pollfd waitFor{readEnd_, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(readEnd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Read::Ended;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::kill() {
    if (pid_ <= 0 || waited_) return;
    ::kill(-pid_, SIGKILL);
    wait();
}

void ChildProcess::wait() {
    if (waited_ || pid_ <= 0) return;
    // The ended child stays unreaped until its group is killed: till then its id names the group
    // and no other process can take it.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    removeFolder();
}

bool ChildProcess::exitedCleanly() {
    wait();
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

std::string ChildProcess::howItEnded() {
    wait();
    if (WIFSIGNALED(status_)) {
        const int signal = WTERMSIG(status_);
        const char *name = signalName(signal);
        return "was killed by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    return "ended the process with exit status " + std::to_string(WEXITSTATUS(status_));
}

void tellParentBytes(ParentChannel channel, const char *bytes, std::size_t size) {
    const auto descriptor = static_cast<int>(channel.value);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(descriptor, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void prepareChildProcess() {
    // A crash of the module ends the child by its signal, for the parent to name, also where a
    // runtime (a sanitizer's, say) would catch it and exit otherwise.
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGPIPE}) std::signal(signal, SIG_DFL);
}

}  // namespace zpk::host::check
