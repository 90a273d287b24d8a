// The stack check of every call zpkhost check makes: on 32-bit x86 an entry point compiled
// caller-cleans leaves its argument bytes behind, one that removes too much shows the surplus, one
// that gives back EBX, ESI or EDI changed is seen; the status and the arguments pass through
// unchanged either way, and the caller's stack and registers survive all of it.
#include "protocol/stack_checked_call.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zpk::test {
namespace {

using Two = int32(ZPK_CALL *)(int32, int32);
using Four = int32(ZPK_CALL *)(int32, int32, int32, const int32 *);
using Six = int32(ZPK_CALL *)(int32, int32, int32, int32, int32, int32);
using One = int32(ZPK_CALL *)(int32);

// The arguments arrive in order: a - 2b + 3c - d[0], so that a swap shows.
int32 ZPK_CALL calleeClearsTwo(int32 a, int32 b) { return a - 2 * b; }
int32 ZPK_CALL calleeClearsFour(int32 a, int32 b, int32 c, const int32 *d) { return a - 2 * b + 3 * c - *d; }

#if ZPK_IS_X86_32
#define ZPK_TEST_CALLER_CLEANS __attribute__((cdecl))
#else
#define ZPK_TEST_CALLER_CLEANS
#endif
int32 ZPK_TEST_CALLER_CLEANS callerCleansFour(int32 a, int32 b, int32 c, const int32 *d) {
    return a - 2 * b + 3 * c - *d;
}
// The size of a calculation function's arguments.
int32 ZPK_TEST_CALLER_CLEANS callerCleansSix(int32 a, int32 b, int32 c, int32 d, int32 e, int32 f) {
    return a + b + c + d + e + f;
}

#if ZPK_IS_X86_32
// One argument, but `ret $8`: four bytes of the caller's frame go too.
__attribute__((naked)) int32 ZPK_CALL removesTooMuch(int32) { __asm__("movl $7, %eax\n\tret $8"); }
// Each removes its one argument but gives one kept register back changed.
__attribute__((naked)) int32 ZPK_CALL changesEbx(int32) { __asm__("movl $1, %ebx\n\tmovl $7, %eax\n\tret $4"); }
__attribute__((naked)) int32 ZPK_CALL changesEsi(int32) { __asm__("incl %esi\n\tmovl $7, %eax\n\tret $4"); }
__attribute__((naked)) int32 ZPK_CALL changesEdi(int32) { __asm__("xorl %edi, %edi\n\tmovl $7, %eax\n\tret $4"); }
#endif

struct Case {
    const char *what;
    host::StackCheckedResult result;
    int32 status;
    std::int32_t stackDifference;  // as seen on 32-bit x86; elsewhere there is nothing to see
    bool registersChanged;
};

void expectCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result.status, c.status);
        EXPECT_EQ(c.result.stackDifference, host::kStackIsChecked ? c.stackDifference : 0);
        EXPECT_EQ(c.result.registersChanged != 0, host::kStackIsChecked && c.registersChanged);
    }
}

TEST(StackCheckedCall, MeasuresWhatACalleeDidToTheStackAndPassesItsArgumentsInOrder) {
    const int32 d = 7;
    // A host binds an export by name and calls it as callee-clears, whatever it was compiled as.
    expectCases({
        {"callee-clears, 2 arguments", host::callStackChecked(calleeClearsTwo, 10, 3), 4, 0, false},
        {"callee-clears, 4 arguments", host::callStackChecked(calleeClearsFour, 10, 3, 5, &d), 4 + 15 - 7, 0,
         false},
        {"caller-cleans, 4 arguments",
         host::callStackChecked(reinterpret_cast<Four>(callerCleansFour), 10, 3, 5, &d), 4 + 15 - 7, -16, false},
        {"caller-cleans, 6 arguments",
         host::callStackChecked(reinterpret_cast<Six>(callerCleansSix), 1, 2, 3, 4, 5, 6), 21, -24, false},
    });
}

#if ZPK_IS_X86_32
TEST(StackCheckedCall, SeesASurplusRemovedAndAChangedKeptRegister) {
    expectCases({
        {"ret $8 for one argument", host::callStackChecked(removesTooMuch, 1), 7, 4, false},
        {"EBX changed", host::callStackChecked(changesEbx, 1), 7, 0, true},
        {"ESI changed", host::callStackChecked(changesEsi, 1), 7, 0, true},
        {"EDI changed", host::callStackChecked(changesEdi, 1), 7, 0, true},
    });
}
#endif

}  // namespace
}  // namespace zpk::test
