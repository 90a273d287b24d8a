// Work started together: every index once, and all of it running at the same time (a helper that
// ran the work one thread after another would never see all of it at once).
#include "base/threads_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(RunTogether, RunsEveryIndexOnceAllAtTheSameTime) {
    constexpr int kCount = 6;
    std::vector<std::atomic<int>> runs(kCount);
    std::vector<char> sawEveryone(kCount, 0);
    std::atomic<int> inside{0};
    zpk::host::check::runTogether(kCount, [&](int t) {
        runs[static_cast<std::size_t>(t)].fetch_add(1);
        inside.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (inside.load() < kCount && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        sawEveryone[static_cast<std::size_t>(t)] = inside.load() == kCount;
    });
    for (int t = 0; t < kCount; ++t) {
        EXPECT_EQ(runs[static_cast<std::size_t>(t)].load(), 1) << "index " << t;
        EXPECT_TRUE(sawEveryone[static_cast<std::size_t>(t)]) << "index " << t << " ran alone";
    }
}

}  // namespace
