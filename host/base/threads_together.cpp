#include "base/threads_together.hpp"

#include <atomic>
#include <thread>
#include <vector>

namespace zpk::host::check {

void runTogether(int count, const std::function<void(int)> &work) {
    std::atomic<int> started{0};
    std::atomic<bool> abandoned{false};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    const auto joinAll = [&threads] {
        for (std::thread &thread : threads) thread.join();
    };
    try {
        for (int t = 0; t < count; ++t) {
            threads.emplace_back([&, t] {
                started.fetch_add(1);
                while (started.load() < count && !abandoned.load()) std::this_thread::yield();
                if (!abandoned.load()) work(t);
            });
        }
    } catch (...) {
        abandoned.store(true);
        joinAll();
        throw;
    }
    joinAll();
}

}  // namespace zpk::host::check
