// The lines a child process of zpkhost check tells its parent, written and read here alone. The
// child makes the calls and tells each event of the check as one line, written unbuffered so that a
// line told just before a crash arrives; the parent reads them to know which call a child that
// crashed, ended or hung was in:
//
//   D <functionCount> <name>...             the protocol is done; the functions whose calls follow
//   B <step> <rule> <function> <label>      a call begins
//   E                                       it returned
//   U                                       the fuzz calls begin
//   F <rule> <function> <key> <message>     a finding
//   K <rule> <why>                          a rule this child could not check
//   X                                       the finding before was a guarded call's fault: the
//                                           child ends now, and that call needs no finding of its own
//   Z                                       every step is made
//
// Fields are separated by tabs; a backslash, a tab or a line end inside one is written as a
// backslash and a letter (\\, \t, \n, \r).
#ifndef ZPK_HOST_CHECK_CHILD_CHANNEL_HPP
#define ZPK_HOST_CHECK_CHILD_CHANNEL_HPP

#include "checker/check_support.hpp"
#include "checker/child_process.hpp"

#include <string>
#include <vector>

namespace zpk::host::check {

// The child's side: its events, told to the parent line by line.
class ChannelToParent : public CheckEvents {
public:
    explicit ChannelToParent(ParentChannel channel) : channel_(channel) {}
    void functionsDescribed(int32 functionCount, const std::vector<std::string> &callable) override;
    void callStarted(std::size_t step, Rule rule, const std::string &function, const std::string &label) override;
    void callEnded() override;
    void fuzzBegins() override;
    void finding(Rule rule, const std::string &function, const std::string &key, const std::string &message) override;
    void ruleSkipped(Rule rule, const std::string &why) override;
    void allDone();
    ParentChannel channel() const { return channel_; }

    // A guarded call's fault and the end that follows (F and X), told from the fault handler: the
    // lines are put together without the heap and written in one piece. A GuardFaultTeller whose
    // context is the ChannelToParent.
    static void tellGuardFault(void *context, Rule rule, const char *function, const char *key, const char *message);

    // A finding of the no-system-calls rule, told from the handler of a trapped system call (on any
    // thread that calls): put together without the heap, in a buffer of the thread's own, and
    // written in one piece. A SystemCallTeller whose context is the ChannelToParent.
    static void tellSystemCall(void *context, const char *function, const char *key, const char *message);

private:
    void tell(const std::vector<std::string> &fields);
    ParentChannel channel_;
};

// What a line of the child meant to the parent.
enum class ChildLine {
    Event,      // passed on to the events
    FaultTold,  // X: the child told a guarded call's fault and ends
    AllDone,    // Z: every step is made
    Unknown,    // no line this channel writes: left alone
};

// Reads one line of a child (without its line end), passing what it tells to `events`.
ChildLine readChildLine(const std::string &line, CheckEvents &events);

// The fields of a line, unescaped; and the line of some fields, escaped: what readChildLine and
// ChannelToParent do, for the tests.
std::vector<std::string> fieldsOfLine(const std::string &line);
std::string lineOfFields(const std::vector<std::string> &fields);

}  // namespace zpk::host::check

#endif
