// Work started on several threads at the same moment: the checker's threads rule, and the tests
// that call the modules from many threads, need calls that overlap rather than follow each other.
#ifndef ZPK_HOST_CHECK_THREADS_TOGETHER_HPP
#define ZPK_HOST_CHECK_THREADS_TOGETHER_HPP

#include <functional>

namespace zpk::host::check {

// Runs work(0) ... work(count - 1), each on a thread of its own. No thread begins its work before
// every thread has started, so that the work overlaps; returns when all of it is done. Where a
// thread cannot be started, those already started are let go and joined, and the error is thrown.
void runTogether(int count, const std::function<void(int)> &work);

}  // namespace zpk::host::check

#endif
