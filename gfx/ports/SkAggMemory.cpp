#include "gfx/ports/agg_allocator.h"

namespace {

// Blocks handed out while the pool is exhausted. They are never freed one by
// one: the arena is reset when the draw that used it reports the failure, by
// which time the draw's AGG objects are gone.
constexpr size_t kReserveSize = 192 * 1024;
alignas(16) unsigned char mReserve[kReserveSize];
size_t mReserveUsed;
bool mFailed;

bool InReserve(const void *Block) {
  const unsigned char *Byte = static_cast<const unsigned char *>(Block);
  return Byte >= mReserve && Byte < mReserve + kReserveSize;
}

} // namespace

void *SkAggAllocate(size_t Size) {
  if (Size == 0) {
    Size = 1;
  }
  void *Block = sk_malloc(Size);
  if (Block != nullptr) {
    return Block;
  }
  mFailed = true;
  size_t Rounded = (Size + 15) & ~static_cast<size_t>(15);
  if (Rounded > kReserveSize - mReserveUsed) {
    // Nothing sane is left to give; AGG cannot take a refusal.
    return nullptr;
  }
  void *Spare = mReserve + mReserveUsed;
  mReserveUsed += Rounded;
  return Spare;
}

void SkAggDeallocate(void *Block) {
  if (Block != nullptr && !InReserve(Block)) {
    sk_free(Block);
  }
}

bool SkAggTakeFailure() {
  bool Failed = mFailed;
  mFailed = false;
  mReserveUsed = 0;
  return Failed;
}
