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
