#include "checker/child_channel.hpp"

#include "checker/system_call_filter.hpp"


namespace zpk::host::check {

namespace {

// The first field of each line: what it tells.
enum Letter : char {
    kDescribed = 'D',
    kCallBegins = 'B',
    kCallEnds = 'E',
    kFuzzBegins = 'U',
    kFinding = 'F',
    kRuleSkipped = 'K',
    kFaultTold = 'X',
    kAllDone = 'Z',
};

constexpr char kSeparator = '\t';
constexpr char kEscape = '\\';

// The letter a character is escaped with inside a field, or '\0' for one written as it is.
constexpr char escapeLetterOf(char c) {
    return c == kEscape ? kEscape : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\0';
}

// The character an escape letter stands for.
constexpr char characterOfEscape(char letter) {
    return letter == 't' ? '\t' : letter == 'n' ? '\n' : letter == 'r' ? '\r' : letter;
}

// Appends `text` escaped to `out` (a std::string, or the fault handler's fixed line).
template <class Out>
void addField(Out &out, const char *text) {
    for (; *text != '\0'; ++text) {
        const char letter = escapeLetterOf(*text);
        if (letter != '\0') {
            out.push_back(kEscape);
            out.push_back(letter);
        } else {
            out.push_back(*text);
        }
    }
}

// The F and X lines of a fault, in a buffer of its own: what the fault handler writes. A field
// that does not fit is cut, never the line end.
class FixedLine {
public:
    void clear() { size_ = 0; }
    void push_back(char c) {
        if (size_ + kRoomForEnds < sizeof bytes_) bytes_[size_++] = c;
    }
    // The line ends and what follows them, always written.
    void end(const char *ends) {
        for (; *ends != '\0' && size_ < sizeof bytes_; ++ends) bytes_[size_++] = *ends;
    }
    const char *bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kRoomForEnds = 4;  // "\nX\n"
    char bytes_[4096] = {};
    std::size_t size_ = 0;
};

// Where the fault handler puts its lines: not on the handler's stack, which a fault may have
// nearly used up, and made before any fault (no initialisation in the handler).
FixedLine gFaultLines;

}  // namespace

std::vector<std::string> fieldsOfLine(const std::string &line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == kSeparator) {
            fields.emplace_back();
        } else if (c == kEscape && i + 1 < line.size()) {
            fields.back() += characterOfEscape(line[++i]);
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string lineOfFields(const std::vector<std::string> &fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) line += kSeparator;
        addField(line, fields[i].c_str());
    }
    return line;
}

// ---- the child's side -----------------------------------------------------------------------------

void ChannelToParent::tell(const std::vector<std::string> &fields) { tellParent(channel_, lineOfFields(fields)); }

void ChannelToParent::functionsDescribed(int32 functionCount, const std::vector<std::string> &callable) {
    std::vector<std::string> fields = {std::string(1, kDescribed), std::to_string(functionCount)};
    fields.insert(fields.end(), callable.begin(), callable.end());
    tell(fields);
}

void ChannelToParent::callStarted(std::size_t step, Rule rule, const std::string &function, const std::string &label) {
    noteCallForSystemCalls(function.c_str(), label.c_str());
    tell({std::string(1, kCallBegins), std::to_string(step), nameOf(rule), function, label});
}

void ChannelToParent::callEnded() { tell({std::string(1, kCallEnds)}); }

void ChannelToParent::fuzzBegins() { tell({std::string(1, kFuzzBegins)}); }

void ChannelToParent::finding(Rule rule, const std::string &function, const std::string &key,
                              const std::string &message) {
    tell({std::string(1, kFinding), nameOf(rule), function, key, message});
}

void ChannelToParent::ruleSkipped(Rule rule, const std::string &why) {
    tell({std::string(1, kRuleSkipped), nameOf(rule), why});
}

void ChannelToParent::tellSystemCall(void *context, const char *function, const char *key, const char *message) {
    thread_local FixedLine line;
    line.clear();
    line.push_back(kFinding);
    for (const char *field : {nameOf(Rule::NoSystemCalls), function, key, message}) {
        line.push_back(kSeparator);
        addField(line, field);
    }
    const char end[] = {'\n', '\0'};
    line.end(end);
    tellParentBytes(static_cast<ChannelToParent *>(context)->channel_, line.bytes(), line.size());
}

void ChannelToParent::allDone() { tell({std::string(1, kAllDone)}); }

void ChannelToParent::tellGuardFault(void *context, Rule rule, const char *function, const char *key,
                                     const char *message) {
    FixedLine &line = gFaultLines;
    line.clear();
    line.push_back(kFinding);
    for (const char *field : {nameOf(rule), function, key, message}) {
        line.push_back(kSeparator);
        addField(line, field);
    }
    const char ends[] = {'\n', kFaultTold, '\n', '\0'};
    line.end(ends);
    tellParentBytes(static_cast<ChannelToParent *>(context)->channel_, line.bytes(), line.size());
}

// ---- the parent's side ----------------------------------------------------------------------------

ChildLine readChildLine(const std::string &line, CheckEvents &events) {
    const std::vector<std::string> f = fieldsOfLine(line);
    if (f[0].size() != 1) return ChildLine::Unknown;
    // A rule the child names that the parent does not know (none: both are the same program).
    auto rule = [](const std::string &name) { return ruleNamed(name).value_or(Rule::Returns); };
    switch (f[0][0]) {
    case kDescribed:
        if (f.size() < 2) return ChildLine::Unknown;
        events.functionsDescribed(static_cast<int32>(std::stol(f[1])), std::vector<std::string>(f.begin() + 2, f.end()));
        return ChildLine::Event;
    case kCallBegins:
        if (f.size() != 5) return ChildLine::Unknown;
        events.callStarted(std::stoul(f[1]), rule(f[2]), f[3], f[4]);
        return ChildLine::Event;
    case kCallEnds: events.callEnded(); return ChildLine::Event;
    case kFuzzBegins: events.fuzzBegins(); return ChildLine::Event;
    case kFinding:
        if (f.size() != 5) return ChildLine::Unknown;
        events.finding(rule(f[1]), f[2], f[3], f[4]);
        return ChildLine::Event;
    case kRuleSkipped:
        if (f.size() != 3) return ChildLine::Unknown;
        events.ruleSkipped(rule(f[1]), f[2]);
        return ChildLine::Event;
    case kFaultTold: return ChildLine::FaultTold;
    case kAllDone: return ChildLine::AllDone;
    default: return ChildLine::Unknown;
    }
}

}  // namespace zpk::host::check
