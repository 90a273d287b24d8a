#include "scan/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zpk::host {

namespace {

// What the workers share: the next task to take, how many are done, the first failure.
class TaskQueue {
public:
    TaskQueue(std::size_t count, const std::function<void(std::size_t)> &task) : count_(count), task_(task) {}

    // Takes tasks until none is left or one has failed.
    void work() {
        for (std::size_t index = next_++; index < count_ && !failed_; index = next_++) {
            try {
                task_(index);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                failed_ = true;
            }
            if (++done_ == count_) {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_.notify_all();
            }
        }
        // A worker that stops early wakes the caller too: after a failure not every task is done.
        std::lock_guard<std::mutex> lock(mutex_);
        ++stopped_;
        finished_.notify_all();
    }

    // Waits until every worker of `workers` has stopped, reporting progress meanwhile.
    void waitFor(std::size_t workers, const std::function<void(std::size_t)> &progress) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (stopped_ < workers) {
            finished_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopped_ >= workers; });
            if (progress) {
                lock.unlock();
                progress(done_);
                lock.lock();
            }
        }
    }

    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    const std::size_t count_;
    const std::function<void(std::size_t)> &task_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t stopped_ = 0;
    std::exception_ptr failure_;
};

}  // namespace

unsigned processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

void runOnWorkers(std::size_t count, unsigned workers, const std::function<void(std::size_t)> &task,
                  const std::function<void(std::size_t)> &progress) {
    TaskQueue queue(count, task);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < (workers == 0 ? 1 : workers); ++w) {
        try {
            threads.emplace_back([&queue] { queue.work(); });
        } catch (const std::system_error &) {
            break;  // the system grants no more threads: the ones running take every task
        }
    }
    if (threads.empty()) {
        queue.work();
    } else {
        queue.waitFor(threads.size(), progress);
    }
    for (std::thread &thread : threads) thread.join();
    if (threads.empty() && progress) progress(count);
    queue.rethrowFailure();
}

}  // namespace zpk::host
