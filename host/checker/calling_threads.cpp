#include "checker/calling_threads.hpp"

namespace zpk::host::check {

CallingThreads::CallingThreads(int count) {
    threads_.reserve(static_cast<std::size_t>(count));
    try {
        for (int t = 0; t < count; ++t) threads_.emplace_back([this, t] { serve(t); });
        // Every thread running before the threads are handed out: a thread that has not begun yet
        // would begin under the watch that follows (on Windows, its start seen as a call's).
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this, count] { return running_ == count; });
    } catch (...) {
        stop();
        throw;
    }
}

CallingThreads::~CallingThreads() { stop(); }

void CallingThreads::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread &thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void CallingThreads::run(const std::function<void(int)> &work) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    busy_ = count();
    failure_ = nullptr;
    ++generation_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return busy_ == 0; });
    work_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
}

void CallingThreads::serve(int index) {
    unsigned long seen = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }
    changed_.notify_all();
    for (;;) {
        const std::function<void(int)> *work = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return ending_ || generation_ != seen; });
            if (ending_) return;
            seen = generation_;
            work = work_;
        }
        std::exception_ptr failed;
        try {
            (*work)(index);
        } catch (...) {
            failed = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed && !failure_) failure_ = failed;
        if (--busy_ == 0) changed_.notify_all();
    }
}

}  // namespace zpk::host::check
