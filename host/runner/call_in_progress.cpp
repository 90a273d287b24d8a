#include "runner/call_in_progress.hpp"

namespace zpk::host {

namespace {

// One record per thread: each thread writes and reads only its own, so no lock is needed, and
// exit() runs its handlers on the thread that called it, the one whose call ended the process.
thread_local const std::string *tCall = nullptr;

}  // namespace

CallInProgress::CallInProgress(const std::string &call) : previous_(tCall) { tCall = &call; }

CallInProgress::~CallInProgress() { tCall = previous_; }

const std::string *callInProgress() { return tCall; }

}  // namespace zpk::host
