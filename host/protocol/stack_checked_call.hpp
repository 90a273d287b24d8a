// Calls into a plug-in that also measure what the call did to the stack and to the registers a
// caller keeps. On 32-bit x86 every entry point removes its own arguments (callee-clears); one that
// leaves them to the caller moves the caller's stack pointer by their size on every call, which a
// host compiled for the callee-clears convention does not survive. Every entry point must also give
// back EBX, ESI and EDI as it found them. The call goes through a small assembly thunk that pushes
// the arguments itself, compares the stack pointer before the arguments with the one after the
// return, checks the kept registers, and puts all of it back, so that the caller survives either
// way and learns what the callee did. On other targets there is no such convention and nothing is
// measured.
#ifndef ZPK_HOST_STACK_CHECKED_CALL_HPP
#define ZPK_HOST_STACK_CHECKED_CALL_HPP

#include "zpk/zpk.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zpk::host {

// What one call through the thunk showed. The thunk writes it field by field, hence the pinned
// layout.
struct StackCheckedResult {
    int32 status;                   // the callee's return value (EAX)
    std::int32_t stackDifference;   // stack pointer after the return minus before the pushes: 0 when
                                    // the callee removed exactly its arguments, minus their size when
                                    // it left them (-24 for a calculation function), the surplus
                                    // when it removed more
    std::int32_t registersChanged;  // 0 when EBX, ESI and EDI came back as they were
};
static_assert(std::is_standard_layout_v<StackCheckedResult> && sizeof(StackCheckedResult) == 12 &&
              offsetof(StackCheckedResult, stackDifference) == 4 &&
              offsetof(StackCheckedResult, registersChanged) == 8);

}  // namespace zpk::host

#if ZPK_IS_X86_32
// Pushes `wordCount` 4-byte words of `words` (the last first, so words[0] is the first argument),
// with the stack 16-byte aligned at the call, calls `function` and fills `*result`.
extern "C" void zpk_call_checking_stack(const void *function, const std::uint32_t *words,
                                        std::uint32_t wordCount, zpk::host::StackCheckedResult *result);
#endif

namespace zpk::host {

namespace detail {
template <class T>
std::uint32_t stackWord(T value) {
    static_assert(sizeof(T) <= sizeof(std::uint32_t) && (std::is_pointer_v<T> || std::is_integral_v<T>),
                  "entry-point arguments are 4-byte integers or pointers");
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    } else {
        return static_cast<std::uint32_t>(value);
    }
}
}  // namespace detail

// Calls the entry point `function` with `args`, measuring the stack and the kept registers on
// 32-bit x86.
template <class... Params, class... Args>
StackCheckedResult callStackChecked(int32(ZPK_CALL *function)(Params...), Args... args) {
    static_assert(sizeof...(Params) == sizeof...(Args));
#if ZPK_IS_X86_32
    const std::uint32_t words[] = {detail::stackWord(static_cast<Params>(args))..., 0};
    StackCheckedResult result{};
    zpk_call_checking_stack(reinterpret_cast<const void *>(function), words, sizeof...(Args), &result);
    return result;
#else
    return StackCheckedResult{function(static_cast<Params>(args)...), 0, 0};
#endif
}

// Whether this build can see a caller-cleans entry point or a lost kept register at all.
constexpr bool kStackIsChecked = ZPK_IS_X86_32 != 0;

}  // namespace zpk::host

#endif
