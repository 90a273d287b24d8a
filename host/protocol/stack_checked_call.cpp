// The thunk behind callStackChecked on 32-bit x86 (see stack_checked_call.hpp). It is written in
// assembly because no compiler lets C++ see the stack pointer around a call: the callee's
// convention is exactly what is in doubt.
#include "protocol/stack_checked_call.hpp"

#if ZPK_IS_X86_32

#if defined(_WIN32)
#define ZPK_THUNK_NAME "_zpk_call_checking_stack"
#define ZPK_THUNK_TYPE ""
#define ZPK_THUNK_SIZE ""
#else
#define ZPK_THUNK_NAME "zpk_call_checking_stack"
#define ZPK_THUNK_TYPE ".type zpk_call_checking_stack, @function\n"
#define ZPK_THUNK_SIZE ".size zpk_call_checking_stack, .-zpk_call_checking_stack\n"
#endif

// What EBX, ESI and EDI hold during the call: values no callee computes by chance.
#define ZPK_KEPT_EBX "$0x5AB0C0DE"
#define ZPK_KEPT_ESI "$0x5A51C0DE"
#define ZPK_KEPT_EDI "$0x5AD1C0DE"

// cdecl: [ebp+8] function, [ebp+12] words, [ebp+16] wordCount, [ebp+20] result. The stack is
// aligned so that the pushed arguments start on 16 bytes, as compilers for 32-bit x86 assume at
// every call. The stack pointer from before the pushes is kept in this frame, found again through
// EBP, which every x86 convention keeps; the thunk's own EBX, ESI and EDI are saved there too and
// put back whatever the callee did to them.
asm(".text\n"
    ".globl " ZPK_THUNK_NAME "\n" ZPK_THUNK_TYPE
    ".p2align 4\n" ZPK_THUNK_NAME ":\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    subl $4, %esp\n"
    "    movl 16(%ebp), %ecx\n"
    "    leal (,%ecx,4), %edx\n"
    "    movl %esp, %eax\n"
    "    subl %edx, %eax\n"
    "    andl $-16, %eax\n"
    "    addl %edx, %eax\n"
    "    movl %eax, %esp\n"
    "    movl %esp, -16(%ebp)\n"
    "    movl 12(%ebp), %esi\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  movl " ZPK_KEPT_EBX ", %ebx\n"
    "    movl " ZPK_KEPT_ESI ", %esi\n"
    "    movl " ZPK_KEPT_EDI ", %edi\n"
    "    call *8(%ebp)\n"
    "    movl %esp, %ecx\n"
    "    subl -16(%ebp), %ecx\n"
    "    movl 20(%ebp), %edx\n"
    "    movl %eax, (%edx)\n"
    "    movl %ecx, 4(%edx)\n"
    "    xorl %eax, %eax\n"
    "    cmpl " ZPK_KEPT_EBX ", %ebx\n"
    "    setne %al\n"
    "    xorl %ecx, %ecx\n"
    "    cmpl " ZPK_KEPT_ESI ", %esi\n"
    "    setne %cl\n"
    "    orl %ecx, %eax\n"
    "    cmpl " ZPK_KEPT_EDI ", %edi\n"
    "    setne %cl\n"
    "    orl %ecx, %eax\n"
    "    movl %eax, 8(%edx)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n" ZPK_THUNK_SIZE);

#endif
