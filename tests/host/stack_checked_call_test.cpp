// The stack check of every call zpkhost check makes: on 32-bit x86 an entry point compiled
// caller-cleans leaves its argument bytes behind, one compiled callee-clears none; the status and
// the arguments pass through unchanged either way, and the caller's stack survives both.
#include "stack_checked_call.hpp"

#include <gtest/gtest.h>

namespace zpk::test {
namespace {

using Two = int32(ZPK_CALL *)(int32, int32);
using Four = int32(ZPK_CALL *)(int32, int32, int32, const int32 *);

// The arguments arrive in order: a - 2b + 3c - d[0], so that a swap shows.
int32 ZPK_CALL calleeClearsTwo(int32 a, int32 b) { return a - 2 * b; }
int32 ZPK_CALL calleeClearsFour(int32 a, int32 b, int32 c, const int32 *d) { return a - 2 * b + 3 * c - *d; }

#if ZPK_IS_X86_32
#define ZPK_TEST_CALLER_CLEANS __attribute__((cdecl))
#else
#define ZPK_TEST_CALLER_CLEANS
#endif
int32 ZPK_TEST_CALLER_CLEANS callerCleansTwo(int32 a, int32 b) { return a - 2 * b; }
int32 ZPK_TEST_CALLER_CLEANS callerCleansFour(int32 a, int32 b, int32 c, const int32 *d) {
    return a - 2 * b + 3 * c - *d;
}

TEST(StackCheckedCall, MeasuresTheArgumentBytesACallerCleansEntryPointLeaves) {
    const int32 d = 7;
    struct Case {
        const char *what;
        host::StackCheckedResult result;
        int32 status;
        std::int32_t bytesLeft;
    };
    // A host binds an export by name and calls it as callee-clears, whatever it was compiled as.
    const Case cases[] = {
        {"callee-clears, 2 arguments", host::callStackChecked(calleeClearsTwo, 10, 3), 4, 0},
        {"callee-clears, 4 arguments", host::callStackChecked(calleeClearsFour, 10, 3, 5, &d), 4 + 15 - 7, 0},
        {"caller-cleans, 2 arguments", host::callStackChecked(reinterpret_cast<Two>(callerCleansTwo), 10, 3), 4,
         host::kStackIsChecked ? 8 : 0},
        {"caller-cleans, 4 arguments",
         host::callStackChecked(reinterpret_cast<Four>(callerCleansFour), 10, 3, 5, &d), 4 + 15 - 7,
         host::kStackIsChecked ? 16 : 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result.status, c.status) << c.what;
        EXPECT_EQ(c.result.bytesLeft, c.bytesLeft) << c.what;
    }
}

}  // namespace
}  // namespace zpk::test
