// The Windows half of the child process: zpkhost.exe started again, suspended until it is in a job
// object of its own that ends whatever it starts; where the system refuses the job, its descendants
// are found by parent process ids and creation times. A crash is read from the exit code the
// exception gives.
#include "checker/child_process.hpp"

#include "base/command_line.hpp"
#include "base/input_error.hpp"
#include "base/path_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

namespace zpk::host::check {

namespace {

using Clock = std::chrono::steady_clock;

std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

const char *exceptionName(std::uint32_t code) {
    switch (code) {
    case 0xC0000005: return "an access violation";
    case 0xC000001D: return "an illegal instruction";
    case 0xC00000FD: return "a stack overflow";
    case 0xC0000094: return "an integer division by zero";
    case 0xC0000095: return "an integer overflow";
    case 0xC000008E: return "a floating-point division by zero";
    case 0xC000008F: return "an inexact floating-point result";
    case 0xC0000090: return "an invalid floating-point operation";
    case 0xC0000091: return "a floating-point overflow";
    case 0xC0000093: return "a floating-point underflow";
    case 0xC00002B4: return "several floating-point faults";
    case 0xC00002B5: return "several floating-point traps";
    case 0xC0000409: return "a fast fail (abort or a broken stack guard)";
    case 0x80000003: return "a breakpoint";
    default: return nullptr;
    }
}

// A job that ends every process in it once its last handle is closed; nullptr where none can be
// made, and the child then runs as a process on its own. With `onlyProcess`, the job also allows
// no second process: the sandbox of the no-system-calls rule, whose process a module cannot start
// (Windows refuses it; Wine does not enforce the limit).
HANDLE jobEndingItsProcessesOnClose(bool onlyProcess) {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (onlyProcess) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
        limits.BasicLimitInformation.ActiveProcessLimit = 1;
    }
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

struct HandleClose {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

// When `process` began, in 100 ns units; nothing where the system does not say.
std::optional<std::uint64_t> creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// A process found to descend from the child, held open so that its id names no other process
// while the sweeps look for its children.
struct Descendant {
    DWORD id;
    std::uint64_t created;
    OwnedHandle handle;
};

// Whether a process with parent id `parentId` that began at `created` is a child of a process in
// `known`. An id is reused once its process is gone and unheld: a process that began before the
// known one of its parent's id had another parent.
bool isChildOfKnown(DWORD parentId, std::uint64_t created, const std::vector<Descendant> &known) {
    return std::any_of(known.begin(), known.end(), [&](const Descendant &process) {
        return process.id == parentId && created >= process.created;
    });
}

bool isKnown(DWORD id, const std::vector<Descendant> &known) {
    return std::any_of(known.begin(), known.end(), [&](const Descendant &process) { return process.id == id; });
}

// Ends, in one pass over a snapshot of the system's processes, every child of a process in
// `known` that is not in it yet, and adds it there; returns how many it found.
std::size_t endChildrenOfKnown(std::vector<Descendant> &known) {
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return 0;
    const std::size_t before = known.size();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (isKnown(entry.th32ProcessID, known) || !isKnown(entry.th32ParentProcessID, known)) continue;
        OwnedHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                        entry.th32ProcessID));
        if (process == nullptr) continue;
        const std::optional<std::uint64_t> created = creationTime(process.get());
        if (!created || !isChildOfKnown(entry.th32ParentProcessID, *created, known)) continue;
        TerminateProcess(process.get(), 1);
        known.push_back({entry.th32ProcessID, *created, std::move(process)});
    }
    return known.size() - before;
}

// How long an ended descendant is waited for before the next sweep: it ends at once unless the
// system refused to end it.
constexpr DWORD kDescendantEndMilliseconds = 5000;

// Ends every process descended from the ended child `child` (still held, so that its id is not
// reused), for a child that is in no job: sweeps by parent ids, each after the processes the last
// one ended have gone, until one finds no new process (one that ended can start no other).
void endDescendantsOf(HANDLE child) {
    const std::optional<std::uint64_t> created = creationTime(child);
    if (!created) return;
    std::vector<Descendant> known;
    known.push_back({GetProcessId(child), *created, nullptr});
    for (std::size_t found = endChildrenOfKnown(known); found > 0; found = endChildrenOfKnown(known)) {
        for (std::size_t i = known.size() - found; i < known.size(); ++i) {
            WaitForSingleObject(known[i].handle.get(), kDescendantEndMilliseconds);
        }
    }
}

LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS *exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

ChildProcess ChildProcess::start(ChildAssignment assignment, const RuleSelection &rules, Descendants descendants) {
    // A folder of its own to run in, so that what the module writes there goes with the folder.
    ChildProcess child;
    child.folder_ = newFolder();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw InputError("cannot create a pipe for a child process");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    const std::vector<std::string> words =
        childArguments(assignment, rules, std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd)));
    std::wstring line = quotedCommandWord(ownPath());
    for (const std::string &word : words) line += L" " + quotedCommandWord(utf16OfText(word));

    // What a module prints goes to zpkhost's standard error, never into the report on its output.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Started suspended, so that it is in its job before the module can start anything. A system
    // that refuses the job (zpkhost itself in a job that forbids another) leaves a child on its own.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        child.folder_.wstring().c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw InputError("cannot start a child process of zpkhost (error " + std::to_string(GetLastError()) + ")");
    }
    child.process_ = process.hProcess;
    child.readEnd_ = readEnd;
    if (descendants == Descendants::EndedByJobWherePossible) {
        child.job_ = jobEndingItsProcessesOnClose(rules.selected(Rule::NoSystemCalls));
    }
    if (child.job_ != nullptr && !AssignProcessToJobObject(child.job_, process.hProcess)) {
        CloseHandle(child.job_);
        child.job_ = nullptr;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    return child;
}

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) {
        kill();
        CloseHandle(process_);
    }
    if (job_ != nullptr) CloseHandle(job_);
    if (readEnd_ != nullptr) CloseHandle(readEnd_);
    removeFolder();
}

ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : buffer_(std::move(other.buffer_)), waited_(other.waited_), folder_(std::exchange(other.folder_, {})),
      process_(std::exchange(other.process_, nullptr)), job_(std::exchange(other.job_, nullptr)),
      readEnd_(std::exchange(other.readEnd_, nullptr)), exitCode_(other.exitCode_) {}

ChildProcess::Read ChildProcess::readLine(std::string &line, double seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    for (;;) {
        if (takeLine(line)) return Read::Line;
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd_, nullptr, 0, nullptr, &available, nullptr)) return Read::Ended;
        if (available > 0) {
            char chunk[4096];
            DWORD got = 0;
            if (!ReadFile(readEnd_, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr)) {
                return Read::Ended;
            }
            buffer_.append(chunk, got);
            continue;
        }
        if (Clock::now() >= deadline) return Read::TimedOut;
        Sleep(2);
    }
}

void ChildProcess::kill() {
    if (process_ == nullptr || waited_) return;
    if (job_ != nullptr) {
        TerminateJobObject(job_, 1);
    } else {
        TerminateProcess(process_, 1);
    }
    wait();
}

void ChildProcess::wait() {
    if (waited_) return;
    WaitForSingleObject(process_, INFINITE);
    // What the child started may live on after it; its job ends that too, or else a sweep by
    // parent ids.
    if (job_ != nullptr) {
        TerminateJobObject(job_, 1);
    } else {
        endDescendantsOf(process_);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exitCode_ = code;
    waited_ = true;
    removeFolder();
}

bool ChildProcess::exitedCleanly() {
    wait();
    return exitCode_ == 0;
}

std::string ChildProcess::howItEnded() {
    wait();
    if (exitCode_ >= 0xC0000000u || exitCode_ == 0x80000003u) {
        const char *name = exceptionName(exitCode_);
        return "ended with exception " + hex8(exitCode_) + (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    return "ended the process with exit status " + std::to_string(exitCode_);
}

void tellParentBytes(ParentChannel channel, const char *bytes, std::size_t size) {
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(channel.value), bytes, static_cast<DWORD>(size), &written, nullptr);
}

void prepareChildProcess() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endWithExceptionCode);
}

}  // namespace zpk::host::check
