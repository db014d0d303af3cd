// Large blocks of the hosted firmware (frame buffers, volume images, the
// glyph table) straight from the kernel: their pages read as zero until
// first written, and they ask for huge pages, so that a block of megabytes
// costs a few page faults rather than one per 4 KiB page.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace sim {

class LargeBuffer {
public:
  LargeBuffer() = default;
  /// Size zero bytes; throws std::bad_alloc when the memory cannot be had.
  explicit LargeBuffer(size_t Size) {
    // One huge page more, so that the block can start on a huge-page boundary.
    size_t Bytes = Size + kHugePage;
    void *Block = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED) {
      throw std::bad_alloc();
    }
    uintptr_t Start = ((uintptr_t)Block + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
    // Only the huge pages the block fills: the kernel zeroes a huge page whole.
    size_t Whole = Size & ~(kHugePage - 1);
    if (Whole != 0) {
      madvise(reinterpret_cast<void *>(Start), Whole, MADV_HUGEPAGE);
    }
    Mapped = Block;
    MappedBytes = Bytes;
    Start_ = reinterpret_cast<uint8_t *>(Start);
    Size_ = Size;
  }
  LargeBuffer(const LargeBuffer &) = delete;
  LargeBuffer &operator=(const LargeBuffer &) = delete;
  LargeBuffer(LargeBuffer &&Other) noexcept { *this = std::move(Other); }
  LargeBuffer &operator=(LargeBuffer &&Other) noexcept {
    std::swap(Mapped, Other.Mapped);
    std::swap(MappedBytes, Other.MappedBytes);
    std::swap(Start_, Other.Start_);
    std::swap(Size_, Other.Size_);
    return *this;
  }
  ~LargeBuffer() {
    if (Mapped != nullptr) {
      munmap(Mapped, MappedBytes);
    }
  }

  uint8_t *Data() const { return Start_; }
  size_t Size() const { return Size_; }

  /// Zeroes Bytes at Offset: whole pages are handed back to the kernel (they
  /// read as zero again and cost nothing until written), the edges are cleared.
  void Zero(size_t Offset, size_t Bytes) {
    uint8_t *From = Start_ + Offset;
    uint8_t *To = From + Bytes;
    uint8_t *First = reinterpret_cast<uint8_t *>(((uintptr_t)From + kPage - 1) & ~(kPage - 1));
    uint8_t *Last = reinterpret_cast<uint8_t *>((uintptr_t)To & ~(kPage - 1));
    if (First + kPage * 16 > Last || madvise(First, (size_t)(Last - First), MADV_DONTNEED) != 0) {
      std::memset(From, 0, Bytes); // small, or the kernel would not
      return;
    }
    std::memset(From, 0, (size_t)(First - From));
    std::memset(Last, 0, (size_t)(To - Last));
  }

private:
  static constexpr size_t kHugePage = 2u << 20;
  static constexpr uintptr_t kPage = 4096;
  void *Mapped = nullptr;
  size_t MappedBytes = 0;
  uint8_t *Start_ = nullptr;
  size_t Size_ = 0;
};

/// A whole file read in one go into a large buffer; false when it cannot be
/// opened or read to its end.
inline bool ReadLargeFile(const std::string &Path, LargeBuffer *Out) {
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    return false;
  }
  struct stat Info {};
  bool Ok = fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
  LargeBuffer Buffer;
  if (Ok) {
    Buffer = LargeBuffer((size_t)Info.st_size);
    size_t Done = 0;
    while (Ok && Done < Buffer.Size()) {
      ssize_t Got = read(Fd, Buffer.Data() + Done, Buffer.Size() - Done);
      Ok = Got > 0;
      Done += Ok ? (size_t)Got : 0;
    }
  }
  close(Fd);
  if (Ok) {
    *Out = std::move(Buffer);
  }
  return Ok;
}

/// A whole file mapped read-only, with its size: only the pages read are
/// ever loaded, and none is copied. NULL when it cannot be opened or mapped
/// (an empty file, a pipe). The file must be replaced (a new file renamed
/// over it), not rewritten in place, while the mapping lives, as the build's
/// tools write theirs.
inline std::shared_ptr<const uint8_t> MapReadOnlyFile(const std::string &Path, size_t *Size) {
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    return nullptr;
  }
  struct stat Info {};
  void *Map = MAP_FAILED;
  if (fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size > 0) {
    Map = mmap(nullptr, (size_t)Info.st_size, PROT_READ, MAP_PRIVATE, Fd, 0);
  }
  close(Fd);
  if (Map == MAP_FAILED) {
    return nullptr;
  }
  *Size = (size_t)Info.st_size;
  size_t Length = *Size;
  return std::shared_ptr<const uint8_t>(
      static_cast<const uint8_t *>(Map),
      [Length](const uint8_t *P) { munmap(const_cast<uint8_t *>(P), Length); });
}

} // namespace sim
