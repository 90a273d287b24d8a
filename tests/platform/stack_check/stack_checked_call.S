/* zpk_call_checking_stack(function, args, argCount, result): see stack_checked_call.h.
 * 32-bit x86, AT&T syntax, cdecl itself. */
#if defined(_WIN32)
#  define ZPK_SYMBOL(name) _##name
#else
#  define ZPK_SYMBOL(name) name
#endif

/* What EBX, ESI and EDI hold during the call; a callee must give them back. */
#define KEPT_EBX 0x5AB0C0DE
#define KEPT_ESI 0x5A51C0DE
#define KEPT_EDI 0x5AD1C0DE

    .text
    .globl ZPK_SYMBOL(zpk_call_checking_stack)
#if !defined(_WIN32)
    .type ZPK_SYMBOL(zpk_call_checking_stack), @function
#endif
ZPK_SYMBOL(zpk_call_checking_stack):
    /* Arguments: 8(%ebp) function, 12(%ebp) args, 16(%ebp) argCount, 20(%ebp) result.
       -16(%ebp) keeps the stack pointer before the pushes. */
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl  $4, %esp

    /* Lower the stack so that it is 16-byte aligned once the arguments are pushed. */
    movl  16(%ebp), %ecx
    leal  0(,%ecx,4), %eax
    movl  %esp, %edx
    subl  %eax, %edx
    andl  $-16, %edx
    addl  %eax, %edx
    movl  %edx, %esp
    movl  %esp, -16(%ebp)

    /* Push args[argCount-1] .. args[0]: the first argument ends up lowest. */
    movl  12(%ebp), %esi
1:  testl %ecx, %ecx
    jz    2f
    pushl -4(%esi,%ecx,4)
    decl  %ecx
    jmp   1b
2:
    movl  8(%ebp), %eax
    movl  $KEPT_EBX, %ebx
    movl  $KEPT_ESI, %esi
    movl  $KEPT_EDI, %edi
    call  *%eax

    movl  %esp, %ecx
    subl  -16(%ebp), %ecx
    movl  20(%ebp), %edx
    movl  %eax, 0(%edx)
    movl  %ecx, 4(%edx)
    xorl  %eax, %eax
    cmpl  $KEPT_EBX, %ebx
    setne %al
    xorl  %ecx, %ecx
    cmpl  $KEPT_ESI, %esi
    setne %cl
    orl   %ecx, %eax
    cmpl  $KEPT_EDI, %edi
    setne %cl
    orl   %ecx, %eax
    movl  %eax, 8(%edx)

    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret

#if !defined(_WIN32)
    .size ZPK_SYMBOL(zpk_call_checking_stack), .-ZPK_SYMBOL(zpk_call_checking_stack)
    .section .note.GNU-stack,"",@progbits
#endif
