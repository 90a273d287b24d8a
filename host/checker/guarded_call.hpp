// Guarded calls: a CallFrame's records and arrays copied into pages of their own, laid out so that
// the processor itself stops a call that reads or writes where it must not. Every array a call can
// read ends exactly at a page boundary followed by a page with no access (or, in the other layout,
// begins right after such a page); the input arrays, the argument records and their texts are on
// read-only pages; the output is followed by a page with no access. A fault in that memory is
// named (the function, the call, the array, the entry, read or write) by a handler of the process,
// which tells it and ends the process. Only the checker calls this way: the host and the other
// callers of CallFrame use its ordinary heap layout.
#ifndef ZPK_HOST_CHECK_GUARDED_CALL_HPP
#define ZPK_HOST_CHECK_GUARDED_CALL_HPP

#include "checker/fault_messages.hpp"
#include "checker/rules.hpp"
#include "protocol/call_frame.hpp"
#include "zpk/zpk.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zpk::host::check {

enum class GuardLayout {
    EndsAtGuard,       // each array's last entry ends at a page with no access
    StartsAfterGuard,  // each array's entry 0 begins right after a page with no access
};

// How a guarded call's label names its layout: "input arrays ending at a guard page", ...
const char *describeLayout(GuardLayout layout);

// A run of whole pages owned by one guarded call: read-write when made, protected page by page.
class Pages {
public:
    explicit Pages(std::size_t bytes);
    ~Pages();
    Pages(const Pages &) = delete;
    Pages &operator=(const Pages &) = delete;

    enum class Access { None, ReadOnly, ReadWrite };
    // Protects the pages from byte `offset` (a page boundary) on, `bytes` of them.
    void protect(std::size_t offset, std::size_t bytes, Access access);
    unsigned char *begin() const { return base_; }
    std::size_t size() const { return size_; }

    static std::size_t pageSize();

private:
    unsigned char *base_ = nullptr;
    std::size_t size_ = 0;
};

// One stretch of guarded memory and what a fault in it means.
struct GuardedArea {
    enum class Kind { Input, Output, Records, Text };
    Kind kind;
    std::uintptr_t begin, end;  // the whole stretch, guard pages included
    std::uintptr_t bars;        // arrays: entry 0
    std::size_t entries;        // arrays: the entries the host gave
    std::string name;           // "the close series", "the output", "the argument records", ...
};

// Where a fault of a guarded call is told: (context, rule, function, key, message), the texts
// NUL-ended. Called from the fault handler, so it may use neither the heap nor locks.
using GuardFaultTeller = void (*)(void *context, Rule rule, const char *function, const char *key,
                                  const char *message);

// A fault in guarded memory as the handler names it: the call's label, then what it did.
using GuardedFault = FaultFinding<FixedText>;

// Names a fault at `address` in the memory of the call armed now, as the fault handler does
// (without the heap): false when the address is none of its memory, or the access no fault of the
// call's (an input read inside its array).
bool nameGuardedFault(std::uintptr_t address, MemoryAccess access, GuardedFault &fault);

// Installs the process's handler of faults in guarded memory. With a teller, a fault in a guarded
// call is told through it and the process ends; without one (a check in zpkhost's own process) the
// fault is described on the standard error and then ends the process as any crash does. Any other
// fault is left to end the process as before.
void installGuardFaultHandler(GuardFaultTeller teller, void *context);

// The six records of one call of a CallFrame, copied into guarded pages for the time of the call.
// The frame's arguments beyond the counts must be decoys (pointers that can be followed). After
// the call, copyBack() lays what the call wrote (the output entries and their padding, the output
// range, errorText) into the frame, so that the frame's rules see it as after an ordinary call.
class GuardedRecords {
public:
    GuardedRecords(const CallFrame &frame, GuardLayout layout, PriceDataRec *prices, const unsigned char *pricesTail,
                   DataArgs *data, NumericArgs *numeric, StringArgs *strings, CustomArgs *custom, ResultRec *result);
    GuardedRecords(const GuardedRecords &) = delete;
    GuardedRecords &operator=(const GuardedRecords &) = delete;
    ~GuardedRecords();

    PriceDataRec *prices() const { return prices_; }
    DataArgs *data() const { return data_; }
    NumericArgs *numeric() const { return numeric_; }
    StringArgs *strings() const { return strings_; }
    CustomArgs *custom() const { return custom_; }
    ResultRec *result() const { return result_; }

    // From now until the object goes, a fault in its memory is named as one in `label`'s call of
    // `function`.
    void arm(const std::string &function, const std::string &label);
    void copyBack(ResultRec *result) const;

private:
    float *placeArray(const float *source, std::size_t entries, std::size_t padEntries, float pad,
                      GuardedArea::Kind kind, const std::string &name, bool readOnly);
    DataArrayRec relocated(const DataArrayRec &record);
    const char *placeText(const char *text);

    const CallFrame &frame_;
    GuardLayout layout_;
    std::vector<std::unique_ptr<Pages>> pages_;
    std::vector<GuardedArea> areas_;
    std::vector<std::pair<const float *, float *>> moved_;  // the frame's arrays and their guarded copies
    PriceDataRec *prices_ = nullptr;
    DataArgs *data_ = nullptr;
    NumericArgs *numeric_ = nullptr;
    StringArgs *strings_ = nullptr;
    CustomArgs *custom_ = nullptr;
    ResultRec *result_ = nullptr;
    DataArrayRec *output_ = nullptr;
    float *outputSource_ = nullptr;
    std::string function_, label_;
    bool armed_ = false;
};

}  // namespace zpk::host::check

#endif
