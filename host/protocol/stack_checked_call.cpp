// The thunk behind callStackChecked on 32-bit x86 (see stack_checked_call.hpp). It is written in
// assembly because no compiler lets C++ see the stack pointer around a call: the callee's
// convention is exactly what is in doubt.
#include "stack_checked_call.hpp"

#if ZPK_IS_X86_32

#if defined(_WIN32)
#define ZPK_THUNK_NAME "_zpk_call_measuring_stack"
#define ZPK_THUNK_TYPE ""
#define ZPK_THUNK_SIZE ""
#else
#define ZPK_THUNK_NAME "zpk_call_measuring_stack"
#define ZPK_THUNK_TYPE ".type zpk_call_measuring_stack, @function\n"
#define ZPK_THUNK_SIZE ".size zpk_call_measuring_stack, .-zpk_call_measuring_stack\n"
#endif

// cdecl: [ebp+8] function, [ebp+12] words, [ebp+16] wordCount, [ebp+20] bytesLeft. The stack is
// aligned so that the pushed arguments start on 16 bytes, as compilers for 32-bit x86 assume at
// every call. The stack pointer from before the pushes is kept in this frame, found again through
// EBP, which every x86 convention keeps.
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
    "2:  call *8(%ebp)\n"
    "    movl -16(%ebp), %ecx\n"
    "    movl %ecx, %edx\n"
    "    subl %esp, %edx\n"
    "    movl 20(%ebp), %ecx\n"
    "    movl %edx, (%ecx)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n" ZPK_THUNK_SIZE);

#endif
