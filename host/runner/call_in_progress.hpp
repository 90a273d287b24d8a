// The plug-in call a thread is making, recorded while the call runs. A plug-in that ends the whole
// process from inside a calculation (exit() where it should have returned a failure) would
// otherwise leave zpkhost ending with the plug-in's status and no word of why; a handler run at
// exit reads the record of the thread that called exit() and names the call.
#ifndef ZPK_HOST_CALL_IN_PROGRESS_HPP
#define ZPK_HOST_CALL_IN_PROGRESS_HPP

#include <string>

namespace zpk::host {

// Records `call` (the call as the user wrote it) as this thread's call for the guard's lifetime.
class CallInProgress {
public:
    explicit CallInProgress(const std::string &call);
    ~CallInProgress();
    CallInProgress(const CallInProgress &) = delete;
    CallInProgress &operator=(const CallInProgress &) = delete;

private:
    const std::string *previous_;
};

// The call this thread is making, or nullptr between calls.
const std::string *callInProgress();

}  // namespace zpk::host

#endif
