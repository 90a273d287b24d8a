// The findings of a call that touched memory it must not, each built here once. The checker sees
// such a call in two ways: after an ordinary call, by comparing the frame's records and arrays with
// what they held before (check_calls.cpp), and in the fault handler of a guarded call, where the
// processor stopped it (guarded_call.cpp). The builders write into a text of the caller's kind: a
// string after a call, a fixed buffer in the fault handler, which may neither allocate nor take a
// lock. A text has add(const char *) and add(long long); the rule comes from the table of rules.
#ifndef ZPK_HOST_CHECK_FAULT_MESSAGES_HPP
#define ZPK_HOST_CHECK_FAULT_MESSAGES_HPP

#include "checker/rules.hpp"

#include <cstddef>
#include <string>

namespace zpk::host::check {

// A text that grows: the findings made after a call.
class GrowingText {
public:
    void add(const char *text) { text_ += text; }
    void add(long long value) { text_ += std::to_string(value); }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

// A text of at most 2047 bytes in the object itself (the rest is cut): what the fault handler
// puts together without the heap.
class FixedText {
public:
    void add(const char *text) {
        while (*text != '\0' && size_ + 1 < sizeof bytes_) bytes_[size_++] = *text++;
        bytes_[size_] = '\0';
    }
    void add(long long value) {
        char reversed[24];
        int n = 0;
        unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            reversed[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        char digits[26];
        int d = 0;
        if (value < 0) digits[d++] = '-';
        while (n > 0) digits[d++] = reversed[--n];
        digits[d] = '\0';
        add(digits);
    }
    const char *text() const { return bytes_; }

private:
    char bytes_[2048] = {};
    std::size_t size_ = 0;
};

// A finding of one call: its rule, the key that tells it from other findings of the rule and the
// function, and what the call did (after the call's label, which the caller writes first).
template <class Text>
struct FaultFinding {
    Rule rule = Rule::Returns;
    Text key;
    Text message;
};

// How a stray access touched memory, as far as the system tells.
enum class MemoryAccess { Read, Write, Unknown };

inline const char *verbOf(MemoryAccess access) {
    return access == MemoryAccess::Write ? "wrote" : access == MemoryAccess::Read ? "read" : "touched";
}

// A write into an input series ("the close series") at bar `bar`.
template <class Text>
void inputWritten(FaultFinding<Text> &finding, const char *series, long long bar) {
    finding.rule = Rule::ReadOnlyInputs;
    finding.key.add("input");
    finding.key.add(series);
    finding.message.add("wrote into ");
    finding.message.add(series);
    finding.message.add(" (at bar ");
    finding.message.add(bar);
    finding.message.add("); input series are read only");
}

// A write into one of the host's records ("the DataArgs record").
template <class Text>
void recordChanged(FaultFinding<Text> &finding, const char *record) {
    finding.rule = Rule::ReadOnlyInputs;
    finding.key.add(record);
    finding.message.add("changed ");
    finding.message.add(record);
    finding.message.add(", which belongs to the host");
}

// A write into the text of a string argument.
template <class Text>
void textWritten(FaultFinding<Text> &finding) {
    finding.rule = Rule::ReadOnlyInputs;
    finding.key.add("inputText");
    finding.message.add("wrote into the text of a string argument");
}

// A write into a decoy the host left beyond an argument count (`decoy` says which).
template <class Text>
void decoyWritten(FaultFinding<Text> &finding, const char *decoy) {
    finding.rule = Rule::ReadOnlyInputs;
    finding.key.add("inputDecoy");
    finding.message.add("wrote into ");
    finding.message.add(decoy);
}

// "read entry 2 of the close series, outside the 2 entries": an access to entry `entry` of
// `array`, which has `entries` entries.
template <class Text>
void accessOutside(Text &message, MemoryAccess access, const char *array, long long entry, long long entries) {
    message.add(verbOf(access));
    message.add(" entry ");
    message.add(entry);
    message.add(" of ");
    message.add(array);
    message.add(", outside the ");
    message.add(entries);
    message.add(entries == 1 ? " entry" : " entries");
}

// An access outside the input array `array` ("the close series").
template <class Text>
void outsideInput(FaultFinding<Text> &finding, MemoryAccess access, const char *array, long long entry,
                  long long entries) {
    finding.rule = Rule::InputBounds;
    finding.key.add("bounds:");
    finding.key.add(array);
    accessOutside(finding.message, access, array, entry, entries);
    finding.message.add(" the host gave");
}

// An access outside the output array `output` ("the output").
template <class Text>
void outsideOutputArray(FaultFinding<Text> &finding, MemoryAccess access, const char *output, long long entry,
                        long long entries) {
    finding.rule = Rule::OutputBounds;
    finding.key.add("outputBeyond");
    accessOutside(finding.message, access, output, entry, entries);
    finding.message.add(" of the output array");
}

}  // namespace zpk::host::check

#endif
