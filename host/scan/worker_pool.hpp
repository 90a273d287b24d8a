// Work spread over threads: every task of a numbered list run once, by whichever worker is free.
#ifndef ZPK_HOST_WORKER_POOL_HPP
#define ZPK_HOST_WORKER_POOL_HPP

#include <cstddef>
#include <functional>

namespace zpk::host {

// The number of processors, at least 1.
unsigned processorCount();

// Runs task(0) .. task(count - 1), each once, on `workers` threads (at least 1; fewer when the
// system grants fewer), and returns when all have run. Meanwhile the calling thread hands the
// number of tasks done to `progress`, when given, every tenth of a second and once at the end.
// A task that throws stops the others from starting new tasks; the first exception is rethrown
// here once every thread has stopped.
void runOnWorkers(std::size_t count, unsigned workers, const std::function<void(std::size_t)> &task,
                  const std::function<void(std::size_t)> &progress = {});

}  // namespace zpk::host

#endif
