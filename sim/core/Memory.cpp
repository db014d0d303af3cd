// Pool and page memory over host memory, with the accounting the tests check.
//
// Every block the driver gets is host memory; the core keeps a set of live
// blocks so that a bad FreePool is refused without reading the pointer, and
// so that the tests can see what is still allocated. It also remembers the
// blocks freed since their address was last handed out: a FreePool of one of
// them is a pointer kept past its free. Refused here, it would free the block
// of whoever got the address since on a firmware that hands freed pool out
// again at once, so it is logged and counted as the fault it is.
#include "sim/core/CoreInternal.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_set>

namespace sim {

namespace {

constexpr uint64_t kPoolSignature = 0x4C4F4F506E726FULL; // "ornPOOL"
constexpr uint64_t kFreedSignature = 0x45455246006E726FULL;

// The header keeps the block 16-byte aligned, more than the 8 bytes promised.
struct POOL_HEADER {
  uint64_t Signature;
  uint64_t Size;
};
static_assert(sizeof(POOL_HEADER) % 16 == 0, "pool header keeps the block aligned");

// Larger requests fail as a machine without that much memory would, rather
// than letting the sanitizer's allocator abort the process.
constexpr uint64_t kMaxPoolBytes = 1ULL << 30;
constexpr uint64_t kMaxPages = (1ULL << 30) / EFI_PAGE_SIZE;

// The descriptor is bigger than the record on purpose: a caller that walks the
// map with sizeof(EFI_MEMORY_DESCRIPTOR) instead of DescriptorSize reads garbage.
constexpr UINTN kDescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;

// The conventional-memory range of the synthetic map: low memory the host
// process never maps, so it cannot collide with a page allocation.
constexpr EFI_PHYSICAL_ADDRESS kConventionalStart = 0x100000;
constexpr UINT64 kConventionalPages = 0x8000;

struct POOL_BLOCK {
  POOL_HEADER *Header;
  uint64_t Size;
  UINT32 Type;
};

struct PAGE_RANGE {
  UINT64 Pages;
  UINT32 Type;
};

// Frame-sized pool blocks (image buffers, back buffers) come and go all
// through a boot: kept in the heap once freed, the next one reuses their
// pages instead of mapping (and faulting in) fresh ones every time.
const bool mHeapKeepsLargeBlocks = [] {
  mallopt(M_MMAP_THRESHOLD, 128 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

std::map<void *, POOL_BLOCK> mBlocks;              // by the pointer handed out
std::map<EFI_PHYSICAL_ADDRESS, PAGE_RANGE> mPages; // by start address
// Blocks freed whose address has not been handed out since.
std::unordered_set<void *> mFreedBlocks;
size_t mStaleFrees = 0;
size_t mPoolBytes = 0;
size_t mLivePages = 0;
size_t mAllocations = 0;
size_t mFailCountdown = 0;
std::function<void(const void *, size_t)> mFreeObserver;
UINTN mMapKey = 1;

bool IsValidMemoryType(UINT32 Type) {
  // Free memory cannot be asked for; persistent and unaccepted memory are not
  // handed out by these services; the OEM and OS ranges at the top are allowed.
  if (Type == EfiConventionalMemory || Type == EfiPersistentMemory ||
      Type == EfiUnacceptedMemoryType) {
    return false;
  }
  return Type < EfiMaxMemoryType || Type >= 0x70000000U;
}

/// Counts an allocation attempt; true when the fault knob says this one fails.
bool InjectedFailure() {
  if (mFailCountdown == 0) {
    return false;
  }
  mFailCountdown--;
  return mFailCountdown == 0;
}

void FreePageRange(EFI_PHYSICAL_ADDRESS Start) {
  std::free(reinterpret_cast<void *>(static_cast<uintptr_t>(Start)));
}

} // namespace

EFI_STATUS EFIAPI CoreAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  CoreDispatch();
  UINT32 Type = static_cast<UINT32>(PoolType);
  if (Buffer == nullptr || !IsValidMemoryType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size > kMaxPoolBytes || InjectedFailure()) {
    return EFI_OUT_OF_RESOURCES;
  }
  void *Raw = std::malloc(sizeof(POOL_HEADER) + Size);
  if (Raw == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_HEADER *Header = static_cast<POOL_HEADER *>(Raw);
  Header->Signature = kPoolSignature;
  Header->Size = Size;
  void *User = Header + 1;
  mFreedBlocks.erase(User);
  mBlocks[User] = POOL_BLOCK{Header, Size, Type};
  mPoolBytes += Size;
  mAllocations++;
  mMapKey++;
  *Buffer = User;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreFreePool(VOID *Buffer) {
  CoreDispatch();
  auto It = mBlocks.find(Buffer);
  if (Buffer == nullptr || It == mBlocks.end()) {
    if (Buffer != nullptr && mFreedBlocks.count(Buffer) != 0) {
      mStaleFrees++;
      Log("pool", "FreePool of a block freed before");
    }
    return EFI_INVALID_PARAMETER;
  }
  POOL_HEADER *Header = It->second.Header;
  if (Header->Signature != kPoolSignature) {
    // The driver wrote below its block; keep the evidence rather than free it.
    Log("pool", "pool header overwritten below a block");
    return EFI_INVALID_PARAMETER;
  }
  if (mFreeObserver) {
    mFreeObserver(Buffer, It->second.Size);
  }
  Header->Signature = kFreedSignature;
  mPoolBytes -= It->second.Size;
  mBlocks.erase(It);
  mFreedBlocks.insert(Buffer);
  std::free(Header);
  mMapKey++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                    EFI_PHYSICAL_ADDRESS *Memory) {
  CoreDispatch();
  UINT32 AllocType = static_cast<UINT32>(Type);
  if (AllocType >= MaxAllocateType || !IsValidMemoryType(static_cast<UINT32>(MemoryType)) ||
      Pages == 0 || Memory == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Host memory cannot be placed at a chosen address.
  if (AllocType == AllocateAddress) {
    return EFI_NOT_FOUND;
  }
  if (Pages > kMaxPages || InjectedFailure()) {
    return EFI_OUT_OF_RESOURCES;
  }
  // AllocateMaxAddress is honoured only as "somewhere": host addresses are what they are.
  void *Raw = std::aligned_alloc(EFI_PAGE_SIZE, Pages * EFI_PAGE_SIZE);
  if (Raw == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_PHYSICAL_ADDRESS Start = reinterpret_cast<uintptr_t>(Raw);
  mPages[Start] = PAGE_RANGE{Pages, static_cast<UINT32>(MemoryType)};
  mLivePages += Pages;
  mAllocations++;
  mMapKey++;
  *Memory = Start;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  CoreDispatch();
  if (Memory % EFI_PAGE_SIZE != 0 || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Only whole allocations are given back; a part of one is not something this
  // core ever handed out as such.
  auto It = mPages.find(Memory);
  if (It == mPages.end() || It->second.Pages != Pages) {
    return EFI_NOT_FOUND;
  }
  mLivePages -= Pages;
  mPages.erase(It);
  FreePageRange(Memory);
  mMapKey++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                   UINTN *MapKey, UINTN *DescriptorSize,
                                   UINT32 *DescriptorVersion) {
  CoreDispatch();
  if (MemoryMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = (mPages.size() + 1) * kDescriptorSize;
  if (DescriptorSize != nullptr) {
    *DescriptorSize = kDescriptorSize;
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr || MapKey == nullptr || DescriptorSize == nullptr ||
      DescriptorVersion == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  uint8_t *Out = reinterpret_cast<uint8_t *>(MemoryMap);
  std::memset(Out, 0, Needed);
  auto Put = [&Out](UINT32 Type, EFI_PHYSICAL_ADDRESS Start, UINT64 Pages) {
    EFI_MEMORY_DESCRIPTOR D = {};
    D.Type = Type;
    D.PhysicalStart = Start;
    D.VirtualStart = 0;
    D.NumberOfPages = Pages;
    D.Attribute = 0;
    std::memcpy(Out, &D, sizeof(D));
    Out += kDescriptorSize;
  };
  // Ascending addresses, as a map is expected to be: the low conventional range first.
  Put(EfiConventionalMemory, kConventionalStart, kConventionalPages);
  for (const auto &Entry : mPages) {
    Put(Entry.second.Type, Entry.first, Entry.second.Pages);
  }
  *MemoryMapSize = Needed;
  *MapKey = mMapKey;
  return EFI_SUCCESS;
}

UINTN CoreMemoryMapKey() {
  return mMapKey;
}

size_t MemoryBytesFrom(const void *Address) {
  if (Address == nullptr) {
    return 0;
  }
  uintptr_t At = reinterpret_cast<uintptr_t>(Address);
  auto Block = mBlocks.upper_bound(const_cast<void *>(Address));
  if (Block != mBlocks.begin()) {
    --Block;
    uintptr_t Start = reinterpret_cast<uintptr_t>(Block->first);
    if (At >= Start && At - Start < Block->second.Size) {
      return (size_t)(Block->second.Size - (At - Start));
    }
  }
  auto Range = mPages.upper_bound((EFI_PHYSICAL_ADDRESS)At);
  if (Range != mPages.begin()) {
    --Range;
    uint64_t Bytes = Range->second.Pages * EFI_PAGE_SIZE;
    if (At >= Range->first && At - Range->first < Bytes) {
      return (size_t)(Bytes - (At - Range->first));
    }
  }
  return CapsuleBytesFrom(Address);
}

PoolStats Pool() {
  PoolStats Stats;
  Stats.Blocks = mBlocks.size();
  Stats.Bytes = mPoolBytes;
  Stats.Pages = mLivePages;
  Stats.Allocations = mAllocations;
  Stats.StaleFrees = mStaleFrees;
  return Stats;
}

void FailAllocation(size_t Nth) {
  mFailCountdown = Nth;
}

void SetFreePoolObserver(std::function<void(const void *Block, size_t Size)> Observer) {
  mFreeObserver = std::move(Observer);
}

void MemoryReset() {
  for (auto &Entry : mBlocks) {
    Entry.second.Header->Signature = kFreedSignature;
    std::free(Entry.second.Header);
  }
  mBlocks.clear();
  mFreedBlocks.clear();
  mStaleFrees = 0;
  for (auto &Entry : mPages) {
    FreePageRange(Entry.first);
  }
  mPages.clear();
  mPoolBytes = 0;
  mLivePages = 0;
  mAllocations = 0;
  mFailCountdown = 0;
  mFreeObserver = nullptr;
  mMapKey = 1;
}

} // namespace sim
