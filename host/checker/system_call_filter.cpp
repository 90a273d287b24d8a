#include "checker/system_call_filter.hpp"

#include "base/input_error.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#define ZPK_SYSTEM_CALL_FILTER 1
#include <csignal>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace zpk::host::check {

namespace {

// The system calls the filter and its messages know by name, with their numbers on x86-64 and on
// i386 (-1 where that architecture has none). A 64-bit program may still reach the i386 table
// (int 0x80), so the filter holds both, each under its architecture.
struct SystemCall {
    const char *name;
    long x86_64;
    long i386;
};

[[maybe_unused]] constexpr SystemCall kSystemCalls[] = {
    {"read", 0, 3},
    {"write", 1, 4},
    {"open", 2, 5},
    {"openat", 257, 295},
    {"openat2", 437, 437},
    {"creat", 85, 8},
    {"close", 3, 6},
    {"stat", 4, 106},
    {"fstat", 5, 108},
    {"lstat", 6, 107},
    {"newfstatat", 262, -1},
    {"statx", 332, 383},
    {"fstat64", -1, 197},
    {"stat64", -1, 195},
    {"lstat64", -1, 196},
    {"fstatat64", -1, 300},
    {"access", 21, 33},
    {"faccessat", 269, 307},
    {"readlink", 89, 85},
    {"readlinkat", 267, 305},
    {"unlink", 87, 10},
    {"unlinkat", 263, 301},
    {"mkdir", 83, 39},
    {"mkdirat", 258, 296},
    {"rename", 82, 38},
    {"renameat", 264, 302},
    {"ioctl", 16, 54},
    {"lseek", 8, 19},
    {"_llseek", -1, 140},
    {"pread64", 17, 180},
    {"pwrite64", 18, 181},
    {"writev", 20, 146},
    {"readv", 19, 145},
    {"socket", 41, 359},
    {"socketcall", -1, 102},
    {"connect", 42, 362},
    {"bind", 49, 361},
    {"listen", 50, 363},
    {"accept", 43, -1},
    {"accept4", 288, 364},
    {"sendto", 44, 369},
    {"recvfrom", 45, 371},
    {"sendmsg", 46, 370},
    {"recvmsg", 47, 372},
    {"clone", 56, 120},
    {"clone3", 435, 435},
    {"fork", 57, 2},
    {"vfork", 58, 190},
    {"execve", 59, 11},
    {"execveat", 322, 358},
    {"kill", 62, 37},
    {"tkill", 200, 238},
    {"wait4", 61, 114},
    {"waitpid", -1, 7},
    {"getrandom", 318, 355},
    {"nanosleep", 35, 162},
    {"sched_yield", 24, 158},
    {"sigaltstack", 131, 186},
    {"rt_sigaction", 13, 174},
    {"prlimit64", 302, 340},
    {"getrlimit", 97, 76},
    {"ugetrlimit", -1, 191},
    {"mmap", 9, 90},
    {"mmap2", -1, 192},
    {"munmap", 11, 91},
    {"mremap", 25, 163},
    {"brk", 12, 45},
    {"madvise", 28, 219},
    {"mprotect", 10, 125},
    {"futex", 202, 240},
    {"futex_time64", -1, 422},
    {"rt_sigreturn", 15, 173},
    {"sigreturn", -1, 119},
    {"rt_sigprocmask", 14, 175},
    {"tgkill", 234, 270},
    {"getpid", 39, 20},
    {"gettid", 186, 224},
    {"clock_gettime", 228, 265},
    {"clock_gettime64", -1, 403},
    {"clock_nanosleep", 230, 267},
    {"clock_nanosleep_time64", -1, 407},
    {"gettimeofday", 96, 78},
    {"exit", 60, 1},
    {"exit_group", 231, 252},
    {"prctl", 157, 172},
    {"getcwd", 79, 183},
    {"chdir", 80, 12},
    {"uname", 63, 122},
    {"dup", 32, 41},
    {"dup2", 33, 63},
    {"dup3", 292, 330},
    {"pipe", 22, 42},
    {"pipe2", 293, 331},
    {"fcntl", 72, 55},
    {"fcntl64", -1, 221},
    {"ptrace", 101, 26},
    {"sched_getaffinity", 204, 242},
    {"mincore", 27, 218},
    {"getdents64", 217, 220},
    {"sysinfo", 99, 116},
    {"membarrier", 324, 375},
    {"rseq", 334, 386},
    {"set_robust_list", 273, 311},
    {"time", 201, 13},
};

[[maybe_unused]] const SystemCall *systemCallNamed(const char *name) {
    for (const SystemCall &call : kSystemCalls) {
        if (std::strcmp(call.name, name) == 0) return &call;
    }
    return nullptr;
}

// What a computation and the checker's child need, on every architecture: memory (the guarded
// pages' protections included), futexes, signal return, its own ids, the clocks and the ends of a
// thread and of the process. `write` (to the channel alone) and `tgkill` (to this process alone)
// are let through by their arguments, below. The signal mask (rt_sigprocmask) traps as well, and
// the handler sets it itself, leaving SIGSYS open: the C library blocks every signal around the
// clone of a new thread or process, and a trap while SIGSYS is blocked would kill the process
// instead of telling the finding.
[[maybe_unused]] constexpr const char *kAllowed[] = {
    "mmap", "mmap2", "munmap", "mremap", "brk", "madvise", "mprotect", "futex", "futex_time64", "rt_sigreturn",
    "sigreturn", "getpid", "gettid", "clock_gettime", "clock_gettime64", "clock_nanosleep",
    "clock_nanosleep_time64", "gettimeofday", "exit", "exit_group",
};

// What a sanitizer's runtime calls by itself while the module computes (its allocator, its stack
// and signal bookkeeping, its reports' look at the maps), let through under its runtime alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZPK_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZPK_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(ZPK_SANITIZER_RUNTIME)
[[maybe_unused]] constexpr const char *kRuntimeAllowed[] = {
    "sched_yield", "sigaltstack", "rt_sigaction", "prlimit64", "getrlimit", "ugetrlimit", "nanosleep", "mincore",
    "sched_getaffinity", "open", "openat", "read", "close", "readlink", "fstat", "fstat64", "newfstatat", "statx",
    // Its report of a fault it catches itself: whether the standard error is a terminal, the
    // descriptors its stack trace reads through, then the report written there.
    "ioctl", "fcntl", "fcntl64", "write",
};
#else
[[maybe_unused]] constexpr const char *kRuntimeAllowed[] = {""};
#endif

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define ZPK_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZPK_LEAK_SANITIZER 1
#endif
#endif
#if defined(ZPK_LEAK_SANITIZER)
// The leak sanitizer's own entry (sanitizer/lsan_interface.h): the end-of-process check made now,
// and not again at the end.
extern "C" void __lsan_do_leak_check();
#endif

void checkLeaksBeforeTheFilter() {
#if defined(ZPK_LEAK_SANITIZER)
    __lsan_do_leak_check();
#endif
}

const char *runtimeAllowance() {
#if defined(ZPK_SANITIZER_RUNTIME)
    return "under the sanitizer's runtime, also what the runtime calls itself (sched_yield, sigaltstack, "
           "rt_sigaction, prlimit64, nanosleep, mincore, sched_getaffinity, reading files: open, openat, "
           "read, close, readlink, fstat; and its reports: ioctl, fcntl, write)";
#else
    return "";
#endif
}

#if defined(ZPK_SYSTEM_CALL_FILTER)

namespace {

#if defined(__x86_64__)
constexpr unsigned kOwnArchitecture = AUDIT_ARCH_X86_64;
long ownNumber(const SystemCall &call) { return call.x86_64; }
#else
constexpr unsigned kOwnArchitecture = AUDIT_ARCH_I386;
long ownNumber(const SystemCall &call) { return call.i386; }
#endif
static_assert(SYS_openat == (kOwnArchitecture == AUDIT_ARCH_X86_64 ? 257 : 295), "the table's numbers are the system's");
static_assert(SYS_write == (kOwnArchitecture == AUDIT_ARCH_X86_64 ? 1 : 4), "the table's numbers are the system's");

constexpr std::size_t kNumberOffset = offsetof(seccomp_data, nr);
constexpr std::size_t kArchitectureOffset = offsetof(seccomp_data, arch);
// The low half of the first argument (both architectures are little-endian).
constexpr std::size_t kFirstArgumentOffset = offsetof(seccomp_data, args);

sock_filter statement(unsigned short code, unsigned k) { return sock_filter{code, 0, 0, k}; }
sock_filter jump(unsigned short code, unsigned k, unsigned char ifTrue, unsigned char ifFalse) {
    return sock_filter{code, ifTrue, ifFalse, k};
}

// The part of the filter for one architecture's numbers: `number` picks its column.
std::vector<sock_filter> section(long (*number)(const SystemCall &), bool x86_64, int channel, const std::vector<long> &extra,
                                 bool extraHere) {
    const unsigned allow = SECCOMP_RET_ALLOW, trap = SECCOMP_RET_TRAP;
    std::vector<sock_filter> code = {statement(BPF_LD | BPF_W | BPF_ABS, kNumberOffset)};
    if (x86_64) {
        // x32's numbers have bit 30 set: not one of ours.
        code.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
        code.push_back(statement(BPF_RET | BPF_K, trap));
    }
    auto allowNumber = [&](long n) {
        if (n < 0) return;
        code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(n), 0, 1));
        code.push_back(statement(BPF_RET | BPF_K, allow));
    };
    for (const char *name : kAllowed) allowNumber(number(*systemCallNamed(name)));
    for (const char *name : kRuntimeAllowed) {
        if (const SystemCall *call = systemCallNamed(name)) allowNumber(number(*call));
    }
    if (extraHere) {
        for (long n : extra) allowNumber(n);
    }
    // A call let through only with one first argument: write to the channel, tgkill to this process.
    auto allowWithFirst = [&](long n, unsigned first) {
        code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(n), 0, 4));
        code.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kFirstArgumentOffset));
        code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, first, 0, 1));
        code.push_back(statement(BPF_RET | BPF_K, allow));
        code.push_back(statement(BPF_RET | BPF_K, trap));
    };
    allowWithFirst(number(*systemCallNamed("write")), static_cast<unsigned>(channel));
    allowWithFirst(number(*systemCallNamed("tgkill")), static_cast<unsigned>(::getpid()));
    code.push_back(statement(BPF_RET | BPF_K, trap));
    return code;
}

long x86_64Number(const SystemCall &call) { return call.x86_64; }
long i386Number(const SystemCall &call) { return call.i386; }

// ---- the handler's side: everything below runs in the SIGSYS handler, without the heap ----------

SystemCallTeller gTeller = nullptr;
void *gTellerContext = nullptr;
// The call in progress and the system calls it already told (by number; those of the other
// architecture from 512 on): each once per call, for the parent to count the calls that made it.
char gFunction[256];
char gLabel[1024];
constexpr std::size_t kToldSlots = 1024;
std::atomic<bool> gTold[kToldSlots];

// A line put together in a fixed buffer; what does not fit is cut.
class Text {
public:
    Text &add(const char *text) {
        for (; *text != '\0' && size_ + 1 < sizeof bytes_; ++text) bytes_[size_++] = *text;
        bytes_[size_] = '\0';
        return *this;
    }
    Text &add(long number) {
        char digits[24];
        std::size_t n = 0;
        unsigned long magnitude = number < 0 ? 0ul - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (number < 0) add("-");
        char one[2] = {0, 0};
        while (n > 0) {
            one[0] = digits[--n];
            add(one);
        }
        return *this;
    }
    // A text of the module's memory, quoted, at most 200 characters of it.
    Text &addQuoted(const char *text) {
        add("\"");
        char one[2] = {0, 0};
        for (int i = 0; text != nullptr && text[i] != '\0' && i < 200; ++i) {
            one[0] = text[i];
            add(one);
        }
        return add("\"");
    }
    const char *c_str() const { return bytes_; }

private:
    char bytes_[2048] = {};
    std::size_t size_ = 0;
};

bool named(const char *name, std::initializer_list<const char *> names) {
    for (const char *one : names) {
        if (std::strcmp(name, one) == 0) return true;
    }
    return false;
}

// What a system call did, in words, and the argument worth quoting (a file or program), if any.
const char *wordsFor(const char *name, const unsigned long *args, bool x86_64, const char **quoted) {
    *quoted = nullptr;
    if (named(name, {"open", "creat"})) {
        *quoted = reinterpret_cast<const char *>(args[0]);
        return "opened a file";
    }
    if (named(name, {"openat", "openat2"})) {
        *quoted = reinterpret_cast<const char *>(args[1]);
        return "opened a file";
    }
    if (named(name, {"execve"})) {
        *quoted = reinterpret_cast<const char *>(args[0]);
        return "ran a program";
    }
    if (named(name, {"execveat"})) {
        *quoted = reinterpret_cast<const char *>(args[1]);
        return "ran a program";
    }
    if (named(name, {"socket", "socketcall"})) return "opened a socket";
    if (named(name, {"connect", "bind", "listen", "accept", "accept4", "sendto", "recvfrom", "sendmsg", "recvmsg"})) {
        return "used a socket";
    }
    if (named(name, {"clone", "clone3"})) {
        // clone's flags are its first argument; clone3's the first field of the record it points to.
        unsigned long flags = args[0];
        if (std::strcmp(name, "clone3") == 0) flags = args[0] != 0 ? static_cast<unsigned long>(*reinterpret_cast<const unsigned long long *>(args[0])) : 0;
        (void)x86_64;
        return (flags & CLONE_THREAD) != 0 ? "started a thread" : "started a process";
    }
    if (named(name, {"fork", "vfork"})) return "started a process";
    if (named(name, {"write", "writev", "pwrite64"})) {
        return args[0] == 1 ? "wrote to the standard output" : args[0] == 2 ? "wrote to the standard error"
                                                                           : "wrote to a file";
    }
    if (named(name, {"read", "readv", "pread64"})) return "read from a file";
    if (named(name, {"unlink", "unlinkat"})) return "removed a file";
    if (named(name, {"mkdir", "mkdirat"})) return "made a folder";
    if (named(name, {"rename", "renameat"})) return "renamed a file";
    if (named(name, {"stat", "fstat", "lstat", "newfstatat", "statx", "fstat64", "stat64", "lstat64", "fstatat64",
                     "access", "faccessat", "readlink", "readlinkat", "getdents64"})) {
        return "looked at a file";
    }
    if (named(name, {"close"})) return "closed a file";
    if (named(name, {"kill", "tkill", "tgkill"})) return "sent a signal";
    if (named(name, {"wait4", "waitpid"})) return "waited for a process";
    if (named(name, {"getrandom"})) return "asked for random bytes";
    if (named(name, {"nanosleep"})) return "slept";
    if (named(name, {"getcwd", "chdir"})) return "used the current folder";
    return "made a system call";
}

// rt_sigprocmask as the kernel would make it, on the mask the thread gets back when the handler
// returns, except that SIGSYS stays open (see kAllowed). The kernel's mask is the first 64 bits of
// the context's.
void setMask(ucontext_t *machine, const unsigned long *args) {
    std::uint64_t mask;
    std::memcpy(&mask, &machine->uc_sigmask, sizeof mask);
    const auto *set = reinterpret_cast<const std::uint64_t *>(args[1]);
    auto *old = reinterpret_cast<std::uint64_t *>(args[2]);
    const unsigned long result = args[3] != sizeof mask ? static_cast<unsigned long>(-EINVAL) : 0;
    if (result == 0) {
        if (old != nullptr) std::memcpy(old, &mask, sizeof mask);
        if (set != nullptr) {
            std::uint64_t given;
            std::memcpy(&given, set, sizeof given);
            mask = args[0] == SIG_BLOCK ? mask | given : args[0] == SIG_UNBLOCK ? mask & ~given : given;
            const std::uint64_t unblockable = (1ull << (SIGSYS - 1)) | (1ull << (SIGKILL - 1)) | (1ull << (SIGSTOP - 1));
            mask &= ~unblockable;
            std::memcpy(&machine->uc_sigmask, &mask, sizeof mask);
        }
    }
#if defined(__x86_64__)
    machine->uc_mcontext.gregs[REG_RAX] = static_cast<greg_t>(static_cast<long>(result));
#else
    machine->uc_mcontext.gregs[REG_EAX] = static_cast<greg_t>(static_cast<long>(result));
#endif
}

void onSystemCall(int, siginfo_t *info, void *context) {
    const int savedErrno = errno;
    auto *machine = static_cast<ucontext_t *>(context);
    const bool x86_64 = info->si_arch == AUDIT_ARCH_X86_64;
    unsigned long args[6];
#if defined(__x86_64__)
    greg_t *r = machine->uc_mcontext.gregs;
    if (x86_64) {
        const int at[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
        for (int i = 0; i < 6; ++i) args[i] = static_cast<unsigned long>(r[at[i]]);
    } else {
        const int at[] = {REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP};
        for (int i = 0; i < 6; ++i) args[i] = static_cast<unsigned long>(r[at[i]]) & 0xFFFFFFFFul;
    }
    r[REG_RAX] = -EPERM;
#else
    greg_t *r = machine->uc_mcontext.gregs;
    const int at[] = {REG_EBX, REG_ECX, REG_EDX, REG_ESI, REG_EDI, REG_EBP};
    for (int i = 0; i < 6; ++i) args[i] = static_cast<unsigned long>(r[at[i]]);
    r[REG_EAX] = -EPERM;
#endif
    const long number = info->si_syscall;
    if (number == (x86_64 ? 14 : 175)) {  // rt_sigprocmask(how, set, oldset, size)
        setMask(machine, args);
        errno = savedErrno;
        return;
    }
    const char *name = nullptr;
    for (const SystemCall &call : kSystemCalls) {
        if ((x86_64 ? call.x86_64 : call.i386) == number) name = call.name;
    }
    const std::size_t slot = static_cast<std::size_t>(number & 511) + (x86_64 == (kOwnArchitecture == AUDIT_ARCH_X86_64) ? 0 : 512);
    if (gTeller == nullptr || gTold[slot].exchange(true)) {
        errno = savedErrno;
        return;
    }
    thread_local Text key, message;
    key = Text();
    message = Text();
    Text nameText;
    if (name != nullptr) {
        nameText.add(name);
    } else {
        nameText.add("system call ").add(number);
    }
    key.add("system-call:").add(nameText.c_str());
    const char *quoted = nullptr;
    const char *words = name != nullptr ? wordsFor(name, args, x86_64, &quoted) : "made a system call";
    message.add(gLabel).add(": ").add(words).add(" (").add(nameText.c_str());
    if (quoted != nullptr) message.add(" ").addQuoted(quoted);
    message.add(")");
    gTeller(gTellerContext, gFunction, key.c_str(), message.c_str());
    errno = savedErrno;
}

void copyInto(char *to, std::size_t size, const char *from) {
    std::size_t i = 0;
    for (; from[i] != '\0' && i + 1 < size; ++i) to[i] = from[i];
    to[i] = '\0';
}

}  // namespace

bool systemCallFilterBuilt() { return true; }

std::vector<long> systemCallNumbers(const std::vector<std::string> &names) {
    std::vector<long> numbers;
    for (const std::string &name : names) {
        const SystemCall *call = systemCallNamed(name.c_str());
        if (call == nullptr || ownNumber(*call) < 0) {
            throw InputError("'" + name + "' is no system call the filter knows on this system");
        }
        numbers.push_back(ownNumber(*call));
    }
    return numbers;
}

void installSystemCallTrap(SystemCallTeller teller, void *context) {
    gTeller = teller;
    gTellerContext = context;
    struct sigaction action {};
    action.sa_sigaction = &onSystemCall;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSYS, &action, nullptr);
}

bool filterThisThread(int channelDescriptor, const std::vector<long> &allowed, std::string &why) {
    const bool own64 = kOwnArchitecture == AUDIT_ARCH_X86_64;
    const std::vector<sock_filter> of64 = section(&x86_64Number, true, channelDescriptor, allowed, own64);
    const std::vector<sock_filter> of32 = section(&i386Number, false, channelDescriptor, allowed, !own64);
    // The architecture first: each has a section of its own, any other traps.
    std::vector<sock_filter> code = {
        statement(BPF_LD | BPF_W | BPF_ABS, kArchitectureOffset),
        jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 1),
        statement(BPF_JMP | BPF_JA, 3),
        jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 1),
        statement(BPF_JMP | BPF_JA, static_cast<unsigned>(1 + of64.size())),
        statement(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    code.insert(code.end(), of64.begin(), of64.end());
    code.insert(code.end(), of32.begin(), of32.end());
    sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        why = std::string("the system refused the filter of system calls (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

void noteCallForSystemCalls(const char *function, const char *label) {
    for (std::atomic<bool> &told : gTold) told.store(false, std::memory_order_relaxed);
    copyInto(gFunction, sizeof gFunction, function);
    copyInto(gLabel, sizeof gLabel, label);
}

#else

bool systemCallFilterBuilt() { return false; }
std::vector<long> systemCallNumbers(const std::vector<std::string> &names) {
    if (!names.empty()) throw InputError("this system has no filter of system calls to allow them in");
    return {};
}
void installSystemCallTrap(SystemCallTeller, void *) {}
bool filterThisThread(int, const std::vector<long> &, std::string &why) {
    why = "only Linux has the filter of system calls";
    return false;
}
void noteCallForSystemCalls(const char *, const char *) {}

#endif

}  // namespace zpk::host::check
