// The C library of the firmware image: what FreeType, libpng, zlib and
// liblzma call, and the mathematical functions the graphics kit's compiler
// turns its builtins into. Memory comes from the pool; there are no files,
// no locale and no environment. memcpy and its kin are the image runtime's
// (platform/efi/Runtime.cpp).
#include "platform/efi/clib/CLib.h"

#include "platform/Memory.h"
#include "platform/efi/DebugPort.h"

namespace {

// Every block carries its size in front of it (realloc needs it, and the
// accounting of the C libraries' share of the pool), padded to 16 bytes so
// the caller's part keeps the pool's alignment.
constexpr size_t kHeaderSize = 16;

// Counts the sizes callers asked for, without the 16-byte headers; mPeak only ever rises.
size_t mInUse = 0;
size_t mPeak = 0;

// Valid only for a pointer that OrnCLibMalloc returned, since it reads the header just below it.
size_t &BlockSize(void *Block) {
  return *reinterpret_cast<size_t *>(static_cast<UINT8 *>(Block) - kHeaderSize);
}

} // namespace

size_t OrnCLibPoolInUse(void) {
  return mInUse;
}

size_t OrnCLibPoolPeak(void) {
  return mPeak;
}

extern "C" {

// Set on a range error and not cleared on success, so a caller that tests it must zero it first.
int errno = 0;

void *OrnCLibMalloc(size_t Size) {
  // Without this check a Size near the maximum would wrap when the header is added and yield a
  // tiny block. A Size of 0 passes and asks the pool for the header alone.
  if (Size > (size_t)-1 - kHeaderSize) {
    return nullptr;
  }
  UINT8 *Block = static_cast<UINT8 *>(MemAlloc(Size + kHeaderSize));
  if (Block == nullptr) {
    return nullptr;
  }
  *reinterpret_cast<size_t *>(Block) = Size;
  mInUse += Size;
  if (mInUse > mPeak) {
    mPeak = mInUse;
  }
  return Block + kHeaderSize;
}

void *OrnCLibCalloc(size_t Count, size_t Size) {
  // Dividing avoids computing a product that could wrap; the test for zero keeps the division
  // itself valid.
  if (Size != 0 && Count > (size_t)-1 / Size) {
    return nullptr;
  }
  void *Block = OrnCLibMalloc(Count * Size);
  if (Block != nullptr) {
    ZeroMem(Block, Count * Size);
  }
  return Block;
}

void OrnCLibFree(void *Block) {
  if (Block == nullptr) {
    return;
  }
  // The size has to be read before the block is freed, because it lives inside that block.
  mInUse -= BlockSize(Block);
  VOID *Whole = static_cast<UINT8 *>(Block) - kHeaderSize;
  FreeAndNull(&Whole);
}

void *OrnCLibRealloc(void *Block, size_t Size) {
  if (Block == nullptr) {
    return OrnCLibMalloc(Size);
  }
  if (Size == 0) {
    OrnCLibFree(Block);
    return nullptr;
  }
  // Always moves to a new block, so both are counted for a moment: growing 100 bytes to 300 raises
  // mInUse by 300 before the old 100 come off, and the peak can record that sum.
  void *Grown = OrnCLibMalloc(Size);
  if (Grown == nullptr) {
    return nullptr; // the old block stays the caller's
  }
  size_t Old = BlockSize(Block);
  CopyMem(Grown, Block, Old < Size ? Old : Size);
  OrnCLibFree(Block);
  return Grown;
}

void abort(void) {
  DebugPortWrite("orn-clib: abort\n");
  // A non-maskable interrupt can still end hlt with interrupts off, so the halt is repeated.
  for (;;) {
    __asm__ volatile("cli; hlt");
  }
}

char *getenv(const char *) {
  return nullptr;
}

int abs(int Value) {
  return Value < 0 ? -Value : Value;
}

long labs(long Value) {
  return Value < 0 ? -Value : Value;
}

void *memchr(const void *Buffer, int Value, size_t Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  for (size_t I = 0; I < Size; I++) {
    if (Bytes[I] == (UINT8)Value) {
      return const_cast<UINT8 *>(Bytes + I);
    }
  }
  return nullptr;
}

int strcmp(const char *Left, const char *Right) {
  while (*Left != '\0' && *Left == *Right) {
    Left++;
    Right++;
  }
  // Compared as unsigned bytes, so a byte such as 0x80 sorts after the ASCII letters even where
  // char is signed.
  return (int)(unsigned char)*Left - (int)(unsigned char)*Right;
}

int strncmp(const char *Left, const char *Right, size_t Size) {
  for (size_t I = 0; I < Size; I++) {
    // Stopping at a shared NUL keeps the loop from reading past the end of both texts.
    if (Left[I] != Right[I] || Left[I] == '\0') {
      return (int)(unsigned char)Left[I] - (int)(unsigned char)Right[I];
    }
  }
  return 0;
}

char *strchr(const char *Text, int Value) {
  for (;; Text++) {
    // Tested before the end check, so searching for '\0' returns the terminator rather than NULL.
    if (*Text == (char)Value) {
      return const_cast<char *>(Text);
    }
    if (*Text == '\0') {
      return nullptr;
    }
  }
}

char *strrchr(const char *Text, int Value) {
  const char *Last = nullptr;
  for (;; Text++) {
    if (*Text == (char)Value) {
      Last = Text;
    }
    if (*Text == '\0') {
      return const_cast<char *>(Last);
    }
  }
}

char *strstr(const char *Text, const char *Part) {
  size_t Length = strlen(Part);
  // The Length test lets an empty Part match at once, even in an empty Text. Near the end of Text,
  // strncmp stops at the NUL and does not read beyond it.
  for (; *Text != '\0' || Length == 0; Text++) {
    if (strncmp(Text, Part, Length) == 0) {
      return const_cast<char *>(Text);
    }
  }
  return nullptr;
}

char *strcpy(char *Destination, const char *Source) {
  memmove(Destination, Source, strlen(Source) + 1);
  return Destination;
}

char *strncpy(char *Destination, const char *Source, size_t Size) {
  size_t I = 0;
  for (; I < Size && Source[I] != '\0'; I++) {
    Destination[I] = Source[I];
  }
  // Fills the rest with NULs; when Source has Size characters or more, nothing is left to fill and
  // the result has no terminator.
  for (; I < Size; I++) {
    Destination[I] = '\0';
  }
  return Destination;
}

char *strcat(char *Destination, const char *Source) {
  strcpy(Destination + strlen(Destination), Source);
  return Destination;
}

unsigned long strtoul(const char *Text, char **End, int Base) {
  const char *At = Text;
  while (isspace(*At)) {
    At++;
  }
  bool Negative = *At == '-';
  if (*At == '+' || *At == '-') {
    At++;
  }
  // The prefix counts only when a hex digit follows: "0x1F" gives 31, while "0xg" parses as 0 and
  // ends at the x.
  if ((Base == 0 || Base == 16) && At[0] == '0' && (At[1] | 32) == 'x' && isxdigit(At[2])) {
    At += 2;
    Base = 16;
  } else if (Base == 0) {
    // The leading 0 is not skipped, so a lone "0" still counts as a digit and moves the end
    // pointer.
    Base = At[0] == '0' ? 8 : 10;
  }
  unsigned long Value = 0;
  const char *Digits = At;
  bool Overflow = false;
  for (;; At++) {
    // Setting bit 32 folds case, so 'F' and 'f' both give 15; 99 lies above every base up to 36
    // and ends the loop.
    int Digit = isdigit(*At) ? *At - '0' : isalpha(*At) ? (*At | 32) - 'a' + 10 : 99;
    if (Digit >= Base) {
      break;
    }
    // Tested before the multiplication, which could wrap. The loop goes on after an overflow so
    // that *End lands behind the whole number.
    if (Value > ((unsigned long)-1 - (unsigned long)Digit) / (unsigned long)Base) {
      Overflow = true;
    }
    Value = Value * (unsigned long)Base + (unsigned long)Digit;
  }
  if (End != nullptr) {
    *End = const_cast<char *>(At == Digits ? Text : At);
  }
  if (Overflow) {
    errno = ERANGE;
    return (unsigned long)-1;
  }
  // Negation is modulo the type's range, so "-1" gives the largest unsigned long.
  return Negative ? 0UL - Value : Value;
}

long strtol(const char *Text, char **End, int Base) {
  const char *At = Text;
  while (isspace(*At)) {
    At++;
  }
  bool Negative = *At == '-';
  // The sign is taken off here so that strtoul returns a plain magnitude, which can then be held
  // against the signed range.
  unsigned long Magnitude = strtoul(Negative || *At == '+' ? At + 1 : At, End, Base);
  // With no digits, strtoul reports the start it was given, which is past the spaces and sign; the
  // caller has to get the original Text back.
  if (End != nullptr && *End == (Negative || *At == '+' ? At + 1 : At)) {
    *End = const_cast<char *>(Text);
  }
  // The negative range reaches one further: a magnitude of __LONG_MAX__ + 1 is valid only after a
  // minus sign. An overflow in strtoul returns its maximum, which exceeds either limit.
  const unsigned long Limit = Negative ? (unsigned long)__LONG_MAX__ + 1UL : __LONG_MAX__;
  if (Magnitude > Limit) {
    errno = ERANGE;
    return Negative ? -__LONG_MAX__ - 1L : __LONG_MAX__;
  }
  return Negative ? (long)(0UL - Magnitude) : (long)Magnitude;
}

int atoi(const char *Text) {
  return (int)strtol(Text, nullptr, 10);
}

// Insertion sort: the C libraries sort a handful of table rows, and an
// in-place sort needs no memory.
void qsort(void *Base, size_t Count, size_t Size, int (*Compare)(const void *, const void *)) {
  UINT8 *Rows = static_cast<UINT8 *>(Base);
  for (size_t I = 1; I < Count; I++) {
    // Each row sinks by neighbour swaps until the one before it is not greater: 3 1 2 becomes 1 3
    // 2, then 1 2 3. Equal rows are not swapped, so they keep their order.
    for (size_t J = I; J > 0 && Compare(Rows + (J - 1) * Size, Rows + J * Size) > 0; J--) {
      UINT8 *A = Rows + (J - 1) * Size;
      UINT8 *B = Rows + J * Size;
      for (size_t K = 0; K < Size; K++) {
        UINT8 T = A[K];
        A[K] = B[K];
        B[K] = T;
      }
    }
  }
}

// rcx: the buffer, edx: the value (Microsoft x64 convention). Layout: rbx,
// rbp, rdi, rsi, r12-r15, the caller's rsp, the return address, xmm6-xmm15,
// MXCSR, the x87 control word.
__attribute__((naked)) int OrnSetJmp(jmp_buf) {
  // The function is naked, so rsp still points at the return address. The stack pointer saved is
  // rsp + 8, its value once this call has returned. The offsets must match those in OrnLongJmp,
  // and the last field ends at byte 246. The direct return yields 0.
  __asm__ volatile("movq %rbx, 0(%rcx)\n\t"
                   "movq %rbp, 8(%rcx)\n\t"
                   "movq %rdi, 16(%rcx)\n\t"
                   "movq %rsi, 24(%rcx)\n\t"
                   "movq %r12, 32(%rcx)\n\t"
                   "movq %r13, 40(%rcx)\n\t"
                   "movq %r14, 48(%rcx)\n\t"
                   "movq %r15, 56(%rcx)\n\t"
                   "leaq 8(%rsp), %rdx\n\t"
                   "movq %rdx, 64(%rcx)\n\t"
                   "movq (%rsp), %rdx\n\t"
                   "movq %rdx, 72(%rcx)\n\t"
                   "movdqu %xmm6, 80(%rcx)\n\t"
                   "movdqu %xmm7, 96(%rcx)\n\t"
                   "movdqu %xmm8, 112(%rcx)\n\t"
                   "movdqu %xmm9, 128(%rcx)\n\t"
                   "movdqu %xmm10, 144(%rcx)\n\t"
                   "movdqu %xmm11, 160(%rcx)\n\t"
                   "movdqu %xmm12, 176(%rcx)\n\t"
                   "movdqu %xmm13, 192(%rcx)\n\t"
                   "movdqu %xmm14, 208(%rcx)\n\t"
                   "movdqu %xmm15, 224(%rcx)\n\t"
                   "stmxcsr 240(%rcx)\n\t"
                   "fnstcw 244(%rcx)\n\t"
                   "xorl %eax, %eax\n\t"
                   "ret");
}

__attribute__((naked)) void OrnLongJmp(jmp_buf, int) {
  // A value of 0 becomes 1, so the second return from OrnSetJmp can be told from the first. rcx
  // stays the buffer's address up to the final jump, which goes to the saved return address with
  // the stack already switched. The function that called OrnSetJmp must not have returned yet, or
  // its frame is gone.
  __asm__ volatile("movl %edx, %eax\n\t"
                   "testl %eax, %eax\n\t"
                   "jnz 1f\n\t"
                   "incl %eax\n"
                   "1:\n\t"
                   "movq 0(%rcx), %rbx\n\t"
                   "movq 8(%rcx), %rbp\n\t"
                   "movq 16(%rcx), %rdi\n\t"
                   "movq 24(%rcx), %rsi\n\t"
                   "movq 32(%rcx), %r12\n\t"
                   "movq 40(%rcx), %r13\n\t"
                   "movq 48(%rcx), %r14\n\t"
                   "movq 56(%rcx), %r15\n\t"
                   "movdqu 80(%rcx), %xmm6\n\t"
                   "movdqu 96(%rcx), %xmm7\n\t"
                   "movdqu 112(%rcx), %xmm8\n\t"
                   "movdqu 128(%rcx), %xmm9\n\t"
                   "movdqu 144(%rcx), %xmm10\n\t"
                   "movdqu 160(%rcx), %xmm11\n\t"
                   "movdqu 176(%rcx), %xmm12\n\t"
                   "movdqu 192(%rcx), %xmm13\n\t"
                   "movdqu 208(%rcx), %xmm14\n\t"
                   "movdqu 224(%rcx), %xmm15\n\t"
                   "ldmxcsr 240(%rcx)\n\t"
                   "fldcw 244(%rcx)\n\t"
                   "movq 64(%rcx), %rsp\n\t"
                   "jmpq *72(%rcx)");
}

} // extern "C"
