#include "platform/efi/Runtime.h"

#include "platform/efi/DebugPort.h"

namespace {

typedef void (*ORN_INITIALIZER)(void);

// The compiler puts a pointer to each translation unit's dynamic initializer
// in .CRT$XCU; the linker orders the .CRT$XC* sections by the text after the
// dollar sign, so these two entries bracket every initializer of the image.
__attribute__((section(".CRT$XCA"), used)) ORN_INITIALIZER mInitializersStart = nullptr;
__attribute__((section(".CRT$XCZ"), used)) ORN_INITIALIZER mInitializersEnd = nullptr;

// Static destructors of an image are few; a fixed table keeps atexit free of
// pool memory, which may not exist yet when the first constructor runs.
constexpr UINTN kMaxExitHandlers = 64;
void (*mExitHandlers[kMaxExitHandlers])(void);
UINTN mExitHandlerCount = 0;

[[noreturn]] void Halt(const CHAR8 *Why) {
  DebugPortWrite(Why);
  for (;;) {
    __asm__ volatile("cli; hlt");
  }
}

} // namespace

void EfiRunConstructors(void) {
  ORN_INITIALIZER *Entry = &mInitializersStart;
  ORN_INITIALIZER *End = &mInitializersEnd;
  // The two markers are distinct objects to the compiler; hide their relation
  // so the walk between them is not folded away.
  __asm__("" : "+r"(Entry));
  __asm__("" : "+r"(End));
  for (Entry++; Entry < End; Entry++) {
    // The linker may pad the table with zeros between the sections it merges.
    if (*Entry != nullptr) {
      (*Entry)();
    }
  }
}

void EfiRunExitHandlers(void) {
  while (mExitHandlerCount > 0) {
    mExitHandlerCount--;
    void (*Handler)(void) = mExitHandlers[mExitHandlerCount];
    mExitHandlers[mExitHandlerCount] = nullptr;
    if (Handler != nullptr) {
      Handler();
    }
  }
}

extern "C" {

int atexit(void (*Handler)(void)) {
  if (Handler == nullptr || mExitHandlerCount >= kMaxExitHandlers) {
    return -1;
  }
  mExitHandlers[mExitHandlerCount++] = Handler;
  return 0;
}

// The compiler references this symbol from every object that uses floating
// point; the value itself is never read.
int _fltused = 0;

// A call through a pure virtual slot is a programmer error: stop where it happened.
int _purecall(void) {
  Halt("orn-runtime: pure virtual call\n");
}

void __cxa_pure_virtual(void) {
  Halt("orn-runtime: pure virtual call\n");
}

// The string instructions move eight bytes a step (and the processor's fast
// string microcode more); the compiler cannot turn them back into a call of
// the function they implement.
void *memcpy(void *Destination, const void *Source, size_t Size) {
  void *To = Destination;
  size_t Words = Size / 8;
  size_t Rest = Size % 8;
  __asm__ volatile("rep movsq\n\t"
                   "movq %[Rest], %%rcx\n\t"
                   "rep movsb"
                   : "+D"(To), "+S"(Source), "+c"(Words)
                   : [Rest] "r"(Rest)
                   : "memory");
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Size) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To <= From || To >= From + Size) {
    return memcpy(Destination, Source, Size);
  }
  // Overlapping with the destination above: copy from the end down, with the
  // direction flag set only for the copy (the calling convention wants it clear).
  size_t Words = Size / 8;
  size_t Rest = Size % 8;
  const UINT8 *FromEnd = From + Size - 1;
  UINT8 *ToEnd = To + Size - 1;
  __asm__ volatile("std\n\t"
                   "rep movsb\n\t"
                   "subq $7, %%rsi\n\t"
                   "subq $7, %%rdi\n\t"
                   "movq %[Words], %%rcx\n\t"
                   "rep movsq\n\t"
                   "cld"
                   : "+D"(ToEnd), "+S"(FromEnd), "+c"(Rest)
                   : [Words] "r"(Words)
                   : "memory");
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Size) {
  void *To = Buffer;
  size_t Words = Size / 8;
  size_t Rest = Size % 8;
  UINT64 Pattern = 0x0101010101010101ULL * (UINT8)Value;
  __asm__ volatile("rep stosq\n\t"
                   "movq %[Rest], %%rcx\n\t"
                   "rep stosb"
                   : "+D"(To), "+c"(Words), "+a"(Pattern)
                   : [Rest] "r"(Rest)
                   : "memory");
  return Buffer;
}

int memcmp(const void *Left, const void *Right, size_t Size) {
  const UINT8 *A = static_cast<const UINT8 *>(Left);
  const UINT8 *B = static_cast<const UINT8 *>(Right);
  for (size_t I = 0; I < Size; I++) {
    if (A[I] != B[I]) {
      return A[I] < B[I] ? -1 : 1;
    }
  }
  return 0;
}

size_t strlen(const char *Text) {
  size_t Length = 0;
  while (Text[Length] != '\0') {
    Length++;
  }
  return Length;
}

} // extern "C"
