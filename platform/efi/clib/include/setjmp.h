/* Non-local jumps of the firmware image's C library, for x64 under the
   Microsoft calling convention: the callee-saved registers (rbx, rbp, rdi,
   rsi, r12-r15, xmm6-xmm15), the stack, the return address, MXCSR and the
   x87 control word. Under their own names: a call to setjmp is not left to
   the compiler's idea of the Windows run time's setjmp. */
#pragma once

#include "_orn_clib.h"

ORN_CLIB_BEGIN
typedef unsigned long long jmp_buf[32];
int OrnSetJmp(jmp_buf Buffer) __attribute__((returns_twice));
void OrnLongJmp(jmp_buf Buffer, int Value) __attribute__((noreturn));
ORN_CLIB_END

#define setjmp OrnSetJmp
#define longjmp OrnLongJmp
