/*
 * Runs the zpkhost program as a child process and hands its exit status, standard output and
 * standard error back to the tests as text. ZpkhostTest::SetUp makes a fresh temporary folder for
 * each test, and run builds one quoted command line from the words, rewriting "@dir/" and "@Name"
 * words. runProgram sends the child's two outputs into files in that folder, readText reads them
 * back with carriage returns dropped, and TearDown deletes the folder. linesOf, fieldsOf and
 * expectBadInput split and check the outcomes, and environment variables can move the program and
 * the examples.
 */
#include "zpkhost_runner.hpp"

#include "base/command_line.hpp"
#include "base/path_text.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#endif

namespace zpk::test {

namespace fs = std::filesystem;

namespace {

// A built-in location, or the environment's when the tests run where the build folder is seen
// under another path.
std::string setting(const char *variable, const char *builtIn) {
    const char *overridden = std::getenv(variable);
    return overridden != nullptr ? overridden : builtIn;
}

// On POSIX the word goes in single quotes, and each quote inside it is closed, escaped and
// reopened: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string &word) {
#if defined(_WIN32)
    return host::check::quotedCommandWord(word);
#else
    std::string quoted = "'";
    for (char c : word) {
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

#if defined(_WIN32)
// A file handle the child inherits as its standard output or error.
HANDLE inheritableFile(const fs::path &path) {
    // The handle is marked inheritable so that CreateProcessW, called with inheritance on, can
    // hand it to the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // CREATE_ALWAYS truncates what an earlier run in the same test wrote to this file.
    return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs `commandLine` directly, not through cmd, whose own quoting would change the words.
int runProgram(const std::string &commandLine, const fs::path &out, const fs::path &err) {
    HANDLE outFile = inheritableFile(out);
    HANDLE errFile = inheritableFile(err);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION process{};
    std::wstring line = host::utf16OfText(commandLine);
    // If no process ever starts, this stays at -1 and run reports status -1.
    DWORD status = static_cast<DWORD>(-1);
    // A process that could not be created at all says nothing about zpkhost: Wine, in a prefix
    // still settling, has been seen to refuse one now and then. Tried again; if it stays refused,
    // the error file says so in words.
    bool started = false;
    DWORD startError = 0;
    // Up to three attempts, half a second apart.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(500);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process) != 0;
        if (!started) startError = GetLastError();
    }
    if (started) {
        // Waiting for the end before reading the exit code also means the output files are
        // complete when they are read.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        const std::string text = "zpkhost_runner: could not start the process (Windows error " +
                                 std::to_string(startError) + ")\n";
        DWORD written = 0;
        // The reason goes into the error file, so the test's failure message shows it.
        WriteFile(errFile, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    // The parent's handles are closed before readText opens the files.
    CloseHandle(outFile);
    CloseHandle(errFile);
    return static_cast<int>(status);
}
#else
int runProgram(const std::string &commandLine, const fs::path &out, const fs::path &err) {
    // The shell applies the redirections, with both file names quoted.
    const std::string command = commandLine + " > " + shellQuoted(out.string()) + " 2> " + shellQuoted(err.string());
    const int result = std::system(command.c_str());
    // A child that did not exit normally, for example one killed by a signal, is reported as -1.
    return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
}
#endif

}  // namespace

std::string zpkhostPath() { return setting("ZPKHOST", ZPKHOST_PATH); }
std::string examplesDir() { return setting("ZPK_EXAMPLES_DIR", ZPK_EXAMPLES_DIR); }
std::string samplePrices() { return examplesDir() + "/prices.csv"; }

// Reads in binary mode and drops every '\r', so Windows line ends compare equal to "\n". A file
// that cannot be opened yields empty text.
std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text;
    for (char c : content.str()) {
        if (c != '\r') text += c;
    }
    return text;
}

// A final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fieldsOf(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    // getline stops without yielding the empty field after a trailing comma, so it is added back:
    // "a,b," gives a, b and "".
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

void expectBadInput(const RunOutcome &outcome, const std::string &message, const std::string &what) {
    // Status 2 is the exit for input rejected before any work.
    EXPECT_EQ(outcome.status, 2) << what;
    EXPECT_EQ(outcome.out, "") << what;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << what << ": stderr is '" << outcome.err << "'";
    EXPECT_EQ(linesOf(outcome.err).size(), 1u) << what << ": stderr is '" << outcome.err << "'";
}

bool processEndsBy(unsigned long pid, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
#if defined(_WIN32)
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // ERROR_INVALID_PARAMETER means no process has this id, which counts as ended. Any other
    // failure to open counts as not ended.
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Once the deadline has passed, the remaining time is clipped to 0, so the wait only tests the
    // current state.
    const bool ended = WaitForSingleObject(process, left > 0 ? static_cast<DWORD>(left) : 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    // Gone, or a zombie that nobody has reaped yet: an orphan waits for whatever adopts it.
    for (;;) {
        // Signal 0 only tests whether the process exists. ESRCH means it is gone.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state letter follows the last ')', because the command name inside the parentheses
        // may itself contain ')'.
        const std::size_t state = text.rfind(')');
        if (state != std::string::npos && text.compare(state, 3, ") Z") == 0) return true;
        if (Clock::now() >= deadline) return false;
        // Polls every 50 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#endif
}

void ZpkhostTest::SetUp() {
    // Two random numbers in the folder name keep tests that run at the same time out of each
    // other's folders.
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("zpkhost_test_" + std::to_string(random()) + "_" + std::to_string(random()));
    fs::create_directories(dir_);
}

void ZpkhostTest::TearDown() {
    std::error_code ignored;
    // The error_code keeps TearDown from throwing when the folder cannot be removed.
    fs::remove_all(dir_, ignored);
}

void ScopedVariable::set(const char *value) {
#if defined(_WIN32)
    // _putenv_s with an empty value removes the variable on Windows.
    _putenv_s(name_, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name_, value, 1);
    } else {
        unsetenv(name_);
    }
#endif
}

std::string ZpkhostTest::writeFile(const std::string &name, const std::string &content) {
    fs::path path = dir_ / name;
    // Binary mode writes the "\n" in the content unchanged on Windows.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

RunOutcome ZpkhostTest::run(const std::vector<std::string> &args) {
    // The same two files serve every call in a test, and each run overwrites them.
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    std::string command = shellQuoted(zpkhostPath());
    // Each word is taken by value so it can be rewritten before quoting.
    for (std::string arg : args) {
        // "@dir/x" becomes x inside the test's folder.
        if (arg.rfind("@dir/", 0) == 0) {
            arg = (dir_ / arg.substr(5)).string();
        } else if (arg.size() > 1 && arg[0] == '@') {
            arg = modulePath(arg.substr(1));
        }
        command += " " + shellQuoted(arg);
    }
    const int status = runProgram(command, out, err);
    return RunOutcome{status, readText(out), readText(err)};
}

}  // namespace zpk::test
