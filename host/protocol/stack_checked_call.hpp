// Calls into a plug-in that also measure what the call did to the stack. On 32-bit x86 every entry
// point removes its own arguments (callee-clears); one that leaves them to the caller moves the
// caller's stack pointer by their size on every call, which a host compiled for the callee-clears
// convention does not survive. The call goes through a small assembly thunk that pushes the
// arguments itself, compares the stack pointer before the arguments with the one after the return,
// and puts it back, so that the caller survives either way and learns how many bytes were left.
// On other targets there is no such convention and nothing is left.
#ifndef ZPK_HOST_STACK_CHECKED_CALL_HPP
#define ZPK_HOST_STACK_CHECKED_CALL_HPP

#include "zpk/zpk.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if ZPK_IS_X86_32
// Pushes `wordCount` 4-byte words of `words` (the last first), calls `function`, stores in
// `*bytesLeft` how many bytes the stack pointer lies below where it was before the pushes (0 for a
// callee-clears function, negative when it removed more than its arguments), restores the stack
// pointer and returns the function's EAX.
extern "C" std::int32_t zpk_call_measuring_stack(const void *function, const std::uint32_t *words,
                                                 std::uint32_t wordCount, std::int32_t *bytesLeft);
#endif

namespace zpk::host {

struct StackCheckedResult {
    int32 status;
    std::int32_t bytesLeft;  // argument bytes the callee left on the stack; 0 when it kept the rule
};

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

// Calls the entry point `function` with `args`, measuring the stack on 32-bit x86.
template <class... Params, class... Args>
StackCheckedResult callStackChecked(int32(ZPK_CALL *function)(Params...), Args... args) {
    static_assert(sizeof...(Params) == sizeof...(Args));
#if ZPK_IS_X86_32
    const std::uint32_t words[] = {detail::stackWord(static_cast<Params>(args))...};
    std::int32_t bytesLeft = 0;
    const std::int32_t status = zpk_call_measuring_stack(reinterpret_cast<const void *>(function), words,
                                                         sizeof...(Args), &bytesLeft);
    return StackCheckedResult{status, bytesLeft};
#else
    return StackCheckedResult{function(static_cast<Params>(args)...), 0};
#endif
}

// Whether this build can see a caller-cleans entry point at all.
constexpr bool kStackIsChecked = ZPK_IS_X86_32 != 0;

}  // namespace zpk::host

#endif
