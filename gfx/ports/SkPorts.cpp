/*
 * Three file-scope tables of function pointers carry memory, file and font requests, each holding
 * its built-in default until a setter replaces it. sk_calloc and sk_realloc go through sk_malloc
 * and sk_free, so one memory table serves them all. A block is freed through the table in force at
 * that moment, so a port swapped in while blocks are live must be able to free them.
 */
#include "gfx/ports/SkPorts.h"

#include "platform/Memory.h"

namespace {

void *PoolAlloc(size_t Size) {
  return MemAlloc(Size);
}

void PoolFree(void *Block) {
  if (Block != nullptr) {
    FreeAndNull(&Block);
  }
}

void *NoOpen(const char *) {
  return nullptr;
}
size_t NoRead(void *, void *, size_t) {
  return 0;
}
bool NoSeek(void *, size_t) {
  return false;
}
size_t NoLength(void *) {
  return 0;
}
void NoClose(void *) {}

bool NoFont(const void **Data, size_t *Size) {
  *Data = nullptr;
  *Size = 0;
  return false;
}

constexpr SkMemoryPort kPoolMemory = {PoolAlloc, PoolFree};
constexpr SkFilePort kNoFiles = {NoOpen, NoRead, NoSeek, NoLength, NoClose};
constexpr SkFontPort kNoFont = {NoFont};

SkMemoryPort mMemory = kPoolMemory;
SkFilePort mFiles = kNoFiles;
SkFontPort mFont = kNoFont;

} // namespace

void SkSetMemoryPort(const SkMemoryPort *Port) {
  mMemory = Port != nullptr ? *Port : kPoolMemory;
}
void SkSetFilePort(const SkFilePort *Port) {
  mFiles = Port != nullptr ? *Port : kNoFiles;
}
void SkSetFontPort(const SkFontPort *Port) {
  mFont = Port != nullptr ? *Port : kNoFont;
}

const SkFilePort &SkGetFilePort() {
  return mFiles;
}
const SkFontPort &SkGetFontPort() {
  return mFont;
}

void *sk_malloc(size_t Size) {
  return Size == 0 ? nullptr : mMemory.Alloc(Size);
}

void *sk_calloc(size_t Size) {
  void *Block = sk_malloc(Size);
  if (Block != nullptr) {
    ZeroMem(Block, Size);
  }
  return Block;
}

void sk_free(void *Block) {
  if (Block != nullptr) {
    mMemory.Free(Block);
  }
}

void *sk_realloc(void *Old, size_t OldSize, size_t NewSize) {
  if (NewSize == 0) {
    sk_free(Old);
    return nullptr;
  }
  void *Block = sk_malloc(NewSize);
  // Old is untouched at this point, so the caller still owns it after a failure.
  if (Block == nullptr) {
    return nullptr;
  }
  if (Old != nullptr) {
    CopyMem(Block, Old, OldSize < NewSize ? OldSize : NewSize);
    sk_free(Old);
  }
  return Block;
}

size_t sk_safe_mul(size_t Count, size_t Size, size_t Limit) {
  if (Count == 0 || Size == 0) {
    return 0;
  }
  // Dividing first avoids the overflow: with Size 4 and Limit 10, Count 2 passes (10 / 4 = 2) and
  // gives 8, while Count 3 gives 0.
  if (Count > Limit / Size) {
    return 0;
  }
  return Count * Size;
}
