#include "checker/guarded_call.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace zpk::host::check {

const char *describeLayout(GuardLayout layout) {
    return layout == GuardLayout::EndsAtGuard ? "every array ending at a guard page"
                                              : "every array starting after a guard page";
}

// ---- pages ---------------------------------------------------------------------------------------

std::size_t Pages::pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

Pages::Pages(std::size_t bytes) : size_(bytes) {
#if defined(_WIN32)
    base_ = static_cast<unsigned char *>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) throw std::bad_alloc();
#else
    void *at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<unsigned char *>(at);
#endif
}

Pages::~Pages() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    ::munmap(base_, size_);
#endif
}

void Pages::protect(std::size_t offset, std::size_t bytes, Access access) {
    if (bytes == 0) return;
#if defined(_WIN32)
    const DWORD flags = access == Access::None ? PAGE_NOACCESS : access == Access::ReadOnly ? PAGE_READONLY : PAGE_READWRITE;
    DWORD before = 0;
    if (!VirtualProtect(base_ + offset, bytes, flags, &before)) throw std::runtime_error("VirtualProtect failed");
#else
    const int flags = access == Access::None ? PROT_NONE : access == Access::ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    if (::mprotect(base_ + offset, bytes, flags) != 0) throw std::runtime_error("mprotect failed");
#endif
}

namespace {

std::size_t roundUpToPages(std::size_t bytes) {
    const std::size_t page = Pages::pageSize();
    return std::max<std::size_t>(page, (bytes + page - 1) / page * page);
}

std::size_t alignedUp(std::size_t offset) {
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    return (offset + kAlign - 1) / kAlign * kAlign;
}

// ---- naming a fault, inside the fault handler ------------------------------------------------------
//
// The handler may use neither the heap nor locks: what it tells is put together in fixed buffers
// from what the armed call prepared before it began.

// The call whose memory is guarded now, and where its faults are told. Process-wide because a
// fault handler is: one guarded call at a time, armed by its GuardedRecords for its duration.
struct ArmedCall {
    const std::vector<GuardedArea> *areas = nullptr;
    const char *function = nullptr;
    const char *label = nullptr;
};
ArmedCall gArmed;
GuardFaultTeller gTeller = nullptr;
void *gTellerContext = nullptr;

// The entry of `area` that holds byte `address`, rounded toward minus infinity.
long long entryAt(const GuardedArea &area, std::uintptr_t address) {
    const long long offset = static_cast<long long>(address) - static_cast<long long>(area.bars);
    return offset >= 0 ? offset / 4 : -((-offset + 3) / 4);
}

}  // namespace

bool nameGuardedFault(std::uintptr_t address, MemoryAccess access, GuardedFault &fault) {
    if (gArmed.areas == nullptr) return false;
    for (const GuardedArea &area : *gArmed.areas) {
        if (address < area.begin || address >= area.end) continue;
        fault.message.add(gArmed.label);
        fault.message.add(": ");
        switch (area.kind) {
        case GuardedArea::Kind::Input:
        case GuardedArea::Kind::Output: {
            const long long entry = entryAt(area, address);
            const auto entries = static_cast<long long>(area.entries);
            const bool inside = entry >= 0 && entry < entries;
            if (area.kind == GuardedArea::Kind::Output) {
                if (inside) return false;
                outsideOutputArray(fault, access, area.name.c_str(), entry, entries);
            } else if (inside) {
                inputWritten(fault, area.name.c_str(), entry);
            } else {
                outsideInput(fault, access, area.name.c_str(), entry, entries);
            }
            return true;
        }
        case GuardedArea::Kind::Records: recordChanged(fault, area.name.c_str()); return true;
        case GuardedArea::Kind::Text: textWritten(fault); return true;
        }
    }
    return false;
}

namespace {

void writeToStandardError(const char *text) {
#if defined(_WIN32)
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
#else
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
#endif
}

// Tells a named fault; true when the process is to end now (it was told to a parent).
bool tellFault(const GuardedFault &fault) {
    if (gTeller != nullptr) {
        gTeller(gTellerContext, fault.rule, gArmed.function, fault.key.text(), fault.message.text());
        return true;
    }
    writeToStandardError("zpkhost check: ");
    writeToStandardError(fault.message.text());
    writeToStandardError(" [");
    writeToStandardError(nameOf(fault.rule));
    writeToStandardError("]\n");
    return false;
}

// The exit status of a process that told a guarded call's fault; the parent goes by what it was told.
constexpr int kToldFaultStatus = 86;

#if defined(_WIN32)

LONG CALLBACK onAccessViolation(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const ULONG_PTR kind = record->ExceptionInformation[0];
    const MemoryAccess access = kind == 0 ? MemoryAccess::Read : kind == 1 ? MemoryAccess::Write : MemoryAccess::Unknown;
    static GuardedFault fault;
    if (nameGuardedFault(static_cast<std::uintptr_t>(record->ExceptionInformation[1]), access, fault)) {
        // Told to a parent, or described on the standard error: either way the process ends here,
        // in zpkhost's own process with the access violation's code, as a crash ends it.
        TerminateProcess(GetCurrentProcess(), tellFault(fault) ? kToldFaultStatus : record->ExceptionCode);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

#else

MemoryAccess accessOf(const void *context) {
#if defined(__x86_64__) || defined(__i386__)
    // The page-fault error code of x86: bit 1 set for a write.
    const auto *machine = static_cast<const ucontext_t *>(context);
    return (machine->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? MemoryAccess::Write : MemoryAccess::Read;
#else
    (void)context;
    return MemoryAccess::Unknown;
#endif
}

void onSegmentationFault(int, siginfo_t *info, void *context) {
    static GuardedFault fault;
    if (nameGuardedFault(reinterpret_cast<std::uintptr_t>(info->si_addr), accessOf(context), fault) && tellFault(fault)) {
        ::_exit(kToldFaultStatus);
    }
    // Any other fault, or one in zpkhost's own process: the faulting access is made again, and
    // this time ends the process by its signal, the handler having been reset as it was called
    // (SA_RESETHAND: a call under the filter of system calls could not reset it here).
}

#endif

}  // namespace

void installGuardFaultHandler(GuardFaultTeller teller, void *context) {
    gTeller = teller;
    gTellerContext = context;
#if defined(_WIN32)
    static const PVOID installed = AddVectoredExceptionHandler(1, onAccessViolation);
    (void)installed;
#else
    struct sigaction action {};
    action.sa_sigaction = onSegmentationFault;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
#endif
}

// ---- the guarded copy of a call ------------------------------------------------------------------

float *GuardedRecords::placeArray(const float *source, std::size_t entries, std::size_t padEntries, float pad,
                                  GuardedArea::Kind kind, const std::string &name, bool readOnly) {
    const std::size_t page = Pages::pageSize();
    const std::size_t body = roundUpToPages((entries + padEntries) * sizeof(float));
    const bool atEnd = layout_ == GuardLayout::EndsAtGuard;
    const std::size_t guardBefore = atEnd ? 0 : page;
    pages_.push_back(std::make_unique<Pages>(guardBefore + body + page));
    Pages &pages = *pages_.back();
    auto *first = reinterpret_cast<float *>(pages.begin() + guardBefore);
    const std::size_t slots = body / sizeof(float);
    std::fill(first, first + slots, pad);
    float *bars = atEnd ? first + (slots - entries) : first;
    // The frame's own padding on either side, where the page has room for it.
    const std::size_t before = atEnd ? std::min(padEntries, slots - entries) : 0;
    const std::size_t after = atEnd ? 0 : std::min(padEntries, slots - entries);
    std::copy(source - before, source + entries + after, bars - before);
    pages.protect(0, guardBefore, Pages::Access::None);
    pages.protect(guardBefore, body, readOnly ? Pages::Access::ReadOnly : Pages::Access::ReadWrite);
    pages.protect(guardBefore + body, page, Pages::Access::None);
    const auto begin = reinterpret_cast<std::uintptr_t>(pages.begin());
    areas_.push_back(GuardedArea{kind, begin, begin + pages.size(), reinterpret_cast<std::uintptr_t>(bars), entries, name});
    moved_.emplace_back(source, bars);
    return bars;
}

DataArrayRec GuardedRecords::relocated(const DataArrayRec &record) {
    DataArrayRec moved = record;
    for (const auto &[source, copy] : moved_) {
        if (source == record.values) {
            moved.values = copy;
            return moved;
        }
    }
    const std::optional<CallFrame::ArrayInfo> array = frame_.arrayAt(record.values);
    if (!array) throw std::logic_error("a guarded call's record points at an array its frame does not hold");
    const UndefinedFill &fill = frame_.fill();
    moved.values = placeArray(record.values, array->entries, fill.padEntries, fill.padValue, GuardedArea::Kind::Input,
                              array->name, true);
    return moved;
}

namespace {

// Where each record goes in the block of the argument records: offsets from its start.
struct RecordsLayout {
    std::size_t prices, data, numeric, strings, custom, dataRecords, size;
    RecordsLayout() {
        prices = 0;
        data = alignedUp(sizeof(PriceDataRec) + 32);
        numeric = alignedUp(data + sizeof(DataArgs));
        strings = alignedUp(numeric + sizeof(NumericArgs));
        custom = alignedUp(strings + sizeof(StringArgs));
        dataRecords = alignedUp(custom + sizeof(CustomArgs));
        size = dataRecords + MaxArgs * sizeof(DataArrayRec);
    }
};

}  // namespace

GuardedRecords::GuardedRecords(const CallFrame &frame, GuardLayout layout, PriceDataRec *prices,
                               const unsigned char *pricesTail, DataArgs *data, NumericArgs *numeric,
                               StringArgs *strings, CustomArgs *custom, ResultRec *result)
    : frame_(frame), layout_(layout) {
    if (frame.fill().beyondCount != UndefinedFill::BeyondCount::Decoys) {
        throw std::logic_error("a guarded call needs decoys beyond the argument counts");
    }
    // The argument records, on read-only pages of their own.
    const RecordsLayout at;
    pages_.push_back(std::make_unique<Pages>(roundUpToPages(at.size)));
    Pages &records = *pages_.back();
    unsigned char *base = records.begin();
    prices_ = new (base + at.prices) PriceDataRec(*prices);
    std::memcpy(base + at.prices + sizeof(PriceDataRec), pricesTail, 32);
    for (DataArrayRec PriceDataRec::*field : {&PriceDataRec::open, &PriceDataRec::high, &PriceDataRec::low,
                                              &PriceDataRec::close, &PriceDataRec::volume, &PriceDataRec::series6,
                                              &PriceDataRec::series7}) {
        prices_->*field = relocated(prices->*field);
    }
    data_ = new (base + at.data) DataArgs(*data);
    auto *dataRecords = reinterpret_cast<DataArrayRec *>(base + at.dataRecords);
    std::vector<const DataArrayRec *> sources;
    for (int k = 0; k < MaxArgs; ++k) {
        const auto known = std::find(sources.begin(), sources.end(), data->args[k]);
        if (known == sources.end()) {
            new (dataRecords + sources.size()) DataArrayRec(relocated(*data->args[k]));
            data_->args[k] = dataRecords + sources.size();
            sources.push_back(data->args[k]);
        } else {
            data_->args[k] = dataRecords + (known - sources.begin());
        }
    }
    numeric_ = new (base + at.numeric) NumericArgs(*numeric);
    custom_ = new (base + at.custom) CustomArgs(*custom);
    strings_ = new (base + at.strings) StringArgs(*strings);

    // The texts, read only too.
    std::size_t textBytes = 0;
    for (const char *text : strings->args) textBytes += text == nullptr ? 0 : std::strlen(text) + 1;
    pages_.push_back(std::make_unique<Pages>(roundUpToPages(textBytes)));
    Pages &texts = *pages_.back();
    std::size_t used = 0;
    for (int k = 0; k < MaxArgs; ++k) {
        const char *text = strings->args[k];
        if (text == nullptr) continue;
        const std::size_t size = std::strlen(text) + 1;
        std::memcpy(texts.begin() + used, text, size);
        strings_->args[k] = reinterpret_cast<char *>(texts.begin() + used);
        used += size;
    }

    // The result record and the output, which the call writes.
    pages_.push_back(std::make_unique<Pages>(roundUpToPages(sizeof(ResultRec) + sizeof(DataArrayRec) + 64)));
    unsigned char *writable = pages_.back()->begin();
    result_ = new (writable) ResultRec(*result);
    output_ = new (writable + alignedUp(sizeof(ResultRec))) DataArrayRec(*result->data);
    outputSource_ = result->data->values;
    output_->values = placeArray(outputSource_, frame.entries(), frame.fill().padEntries,
                                 floatFromBits(frame.fill().outputBits), GuardedArea::Kind::Output, "the output", false);
    result_->data = output_;

    records.protect(0, records.size(), Pages::Access::ReadOnly);
    texts.protect(0, texts.size(), Pages::Access::ReadOnly);
    const auto recordsBegin = reinterpret_cast<std::uintptr_t>(base);
    const std::pair<std::size_t, const char *> parts[] = {
        {at.prices, "the PriceDataRec"},      {at.data, "the DataArgs record"},
        {at.numeric, "the NumericArgs record"}, {at.strings, "the StringArgs record"},
        {at.custom, "the CustomArgs record"}, {at.dataRecords, "the DataArrayRec of a data argument"},
        {records.size(), nullptr}};
    for (std::size_t p = 0; parts[p].second != nullptr; ++p) {
        areas_.push_back(GuardedArea{GuardedArea::Kind::Records, recordsBegin + parts[p].first,
                                     recordsBegin + parts[p + 1].first, 0, 0, parts[p].second});
    }
    const auto textsBegin = reinterpret_cast<std::uintptr_t>(texts.begin());
    areas_.push_back(GuardedArea{GuardedArea::Kind::Text, textsBegin, textsBegin + texts.size(), 0, 0, "a text"});
}

GuardedRecords::~GuardedRecords() {
    if (armed_) gArmed = ArmedCall{};
}

void GuardedRecords::arm(const std::string &function, const std::string &label) {
    function_ = function;
    label_ = label;
    gArmed = ArmedCall{&areas_, function_.c_str(), label_.c_str()};
    armed_ = true;
}

void GuardedRecords::copyBack(ResultRec *result) const {
    // What the call wrote, over the frame's output and padding as far as the guarded copy had them.
    const std::size_t pad = frame_.fill().padEntries;
    const float *bars = nullptr;
    for (const auto &[source, copy] : moved_) {
        if (source == outputSource_) bars = copy;
    }
    const std::size_t slack = roundUpToPages((frame_.entries() + pad) * sizeof(float)) / sizeof(float) - frame_.entries();
    const std::size_t before = layout_ == GuardLayout::EndsAtGuard ? std::min(pad, slack) : 0;
    const std::size_t after = layout_ == GuardLayout::EndsAtGuard ? 0 : std::min(pad, slack);
    std::copy(bars - before, bars + frame_.entries() + after, outputSource_ - before);
    DataArrayRec *frameOutput = result->data;
    frameOutput->firstValid = output_->firstValid;
    frameOutput->lastValid = output_->lastValid;
    // A call that moved the host's pointers is shown as having done so.
    if (result_->data != output_ || output_->values != bars) result->data = nullptr;
    std::memcpy(result->errorText, result_->errorText, TextFieldSize);
}

}  // namespace zpk::host::check
