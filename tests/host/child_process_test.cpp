// The checker's child process, started directly: whatever the child starts, and whatever that
// starts in turn, ends with it, whether the child is killed or ends by itself; on Windows both in a
// job and without one (descendants found by their parent process ids, as where the system refuses
// the job).
//
// This program is also the child it starts: run as the checker runs zpkhost's child ("check
// --child-channel CHANNEL ... -- MODE"), it tells its process id on the channel, starts the next
// process of a chain that does the same, and sleeps a minute, or with MODE "returns" ends at once.
// Each process of the chain inherits the channel, so the test learns every id.
#include "checker/child_process.hpp"

#include "zpkhost_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zpk::test {
namespace {

using host::ChildAssignment;
using host::check::ChildProcess;

// The child, its child and that one's child.
constexpr std::size_t kChainLength = 3;
// Long past any test's end: a process of the chain that is still there when the test looks was
// not ended.
constexpr int kChainLifetimeSeconds = 60;

void sleepOutTheLifetime() { std::this_thread::sleep_for(std::chrono::seconds(kChainLifetimeSeconds)); }

#if defined(_WIN32)
unsigned long ownProcessId() { return GetCurrentProcessId(); }

// Starts this program again as the chain's next process: "descendant CHANNEL LEFT".
void startNextOfChain(const std::string &channel, std::size_t left) {
    wchar_t program[MAX_PATH];
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) >= MAX_PATH) return;
    std::wstring line = L"\"" + std::wstring(program) + L"\" descendant " +
                        std::wstring(channel.begin(), channel.end()) + L" " + std::to_wstring(left);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
#else
unsigned long ownProcessId() { return static_cast<unsigned long>(::getpid()); }

void continueChain(const std::string &channel, std::size_t left);

// Forks the chain's next process, which goes on with the chain and sleeps.
void startNextOfChain(const std::string &channel, std::size_t left) {
    if (::fork() == 0) {
        continueChain(channel, left);
        sleepOutTheLifetime();
        ::_exit(0);
    }
}
#endif

// Tells this process's id, and starts the next process of the chain while `left` more are to come.
void continueChain(const std::string &channel, std::size_t left) {
    host::check::tellParent(host::check::parentChannelNamed(channel), std::to_string(ownProcessId()));
    if (left > 0) startNextOfChain(channel, left - 1);
}

// The word after `option` in `words`, or "".
std::string wordAfter(const std::vector<std::string> &words, const std::string &option) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == option) return words[i + 1];
    }
    return "";
}

// As the child ChildProcess starts: the chain's first process.
int runAsChild(const std::vector<std::string> &words) {
    continueChain(wordAfter(words, "--child-channel"), kChainLength - 1);
    if (words.back() != "returns") sleepOutTheLifetime();
    return 0;
}

struct EndingCase {
    const char *what;
    ChildProcess::Descendants descendants;
    const char *mode;  // "hangs": the child sleeps and is killed; "returns": it ends by itself
};

TEST(ChildProcessTest, WhatTheChildStartsEndsWithIt) {
    using Descendants = ChildProcess::Descendants;
    const EndingCase cases[] = {
        {"killed", Descendants::EndedByJobWherePossible, "hangs"},
        {"ended by itself", Descendants::EndedByJobWherePossible, "returns"},
#if defined(_WIN32)
        {"killed, in no job", Descendants::EndedByParentIds, "hangs"},
        {"ended by itself, in no job", Descendants::EndedByParentIds, "returns"},
#endif
    };
    for (const EndingCase &c : cases) {
        ChildAssignment assignment;
        assignment.modulePath = c.mode;
        ChildProcess child = ChildProcess::start(assignment, host::check::RuleSelection(), c.descendants);
        std::vector<unsigned long> pids;
        // Starting a process takes long under Wine on a loaded machine.
        for (std::string line; pids.size() < kChainLength && child.readLine(line, 30.0) == ChildProcess::Read::Line;) {
            pids.push_back(std::stoul(line));
        }
        ASSERT_EQ(pids.size(), kChainLength) << c.what << ": not every process of the chain started";
        if (c.mode == std::string("hangs")) {
            child.kill();
        } else {
            EXPECT_TRUE(child.exitedCleanly()) << c.what << ": the child " << child.howItEnded();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (std::size_t i = 0; i < pids.size(); ++i) {
            EXPECT_TRUE(processEndsBy(pids[i], deadline))
                << c.what << ": process " << pids[i] << " (generation " << i + 1 << ") outlived the child";
        }
    }
}

}  // namespace
}  // namespace zpk::test

// The program's own main, for it is also the processes of the chain.
int main(int argc, char **argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words.front() == "check") return zpk::test::runAsChild(words);
    if (words.size() == 3 && words.front() == "descendant") {
        zpk::test::continueChain(words[1], std::stoul(words[2]));
        zpk::test::sleepOutTheLifetime();
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
