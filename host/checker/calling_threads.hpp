// The threads the checker's child calls a module from at once (the threads rule), started before
// the system-call filter is installed: a filter cannot be taken off a thread and is inherited by
// the threads it starts, so a filtered thread could start no more of them, and a thread started
// unfiltered after it would call the module unwatched. These threads are started once, while the
// child may still start threads, and each installs its own filter, as the main thread does; the
// checker then hands them work instead of starting new threads for each function.
#ifndef ZPK_HOST_CHECK_CALLING_THREADS_HPP
#define ZPK_HOST_CHECK_CALLING_THREADS_HPP

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zpk::host::check {

class CallingThreads {
public:
    // Starts `count` threads and returns once every one of them runs.
    explicit CallingThreads(int count);
    ~CallingThreads();
    CallingThreads(const CallingThreads &) = delete;
    CallingThreads &operator=(const CallingThreads &) = delete;

    int count() const { return static_cast<int>(threads_.size()); }
    // Runs work(0) ... work(count - 1), each on its thread, all released at the same moment; returns
    // when all of it is done, rethrowing the first exception a thread met.
    void run(const std::function<void(int)> &work);

private:
    void serve(int index);
    void stop();

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void(int)> *work_ = nullptr;
    unsigned long generation_ = 0;
    int busy_ = 0;
    int running_ = 0;  // threads that have begun
    bool ending_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace zpk::host::check

#endif
