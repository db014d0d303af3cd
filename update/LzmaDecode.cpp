/*
 * Decodes a whole LZMA stream in one liblzma call, drawing the decoder's working memory from the
 * pool through two callbacks.
 */
#include "update/LzmaDecode.h"

#include "platform/Memory.h"

#include <lzma.h>

namespace {

// The dictionary size in the header is the stream's own claim; the limit
// keeps a hostile header from taking the pool.
constexpr uint64_t kDecoderMemoryLimit = 64ull * 1024 * 1024;

void *LzmaPoolAlloc(void *, size_t Count, size_t Size) {
  // Keeps Count * Size from wrapping to a too small block; the zero test must come first, as it
  // guards the division.
  if (Size != 0 && Count > (size_t)-1 / Size) {
    return nullptr;
  }
  return MemAlloc(Count * Size);
}

void LzmaPoolFree(void *, void *Block) {
  FreeAndNull(&Block);
}

const lzma_allocator mPoolAllocator = {LzmaPoolAlloc, LzmaPoolFree, nullptr};

} // namespace

EFI_STATUS LzmaDecodeAlone(IN const VOID *Source, IN UINTN SourceSize, OUT VOID *Destination,
                           IN UINTN DestinationSize) {
  lzma_stream Stream = LZMA_STREAM_INIT;
  Stream.allocator = &mPoolAllocator;
  lzma_ret Ret = lzma_alone_decoder(&Stream, kDecoderMemoryLimit);
  if (Ret != LZMA_OK) {
    return Ret == LZMA_MEM_ERROR ? EFI_OUT_OF_RESOURCES : EFI_VOLUME_CORRUPTED;
  }
  Stream.next_in = static_cast<const uint8_t *>(Source);
  Stream.avail_in = SourceSize;
  Stream.next_out = static_cast<uint8_t *>(Destination);
  Stream.avail_out = DestinationSize;
  Ret = lzma_code(&Stream, LZMA_FINISH);
  EFI_STATUS Status = EFI_VOLUME_CORRUPTED;
  // With DestinationSize 4096, a stream ending at 4000 leaves avail_out at 96 and is refused; a
  // longer one fills the buffer without reaching LZMA_STREAM_END.
  if (Ret == LZMA_STREAM_END && Stream.avail_out == 0) {
    Status = EFI_SUCCESS;
  } else if (Ret == LZMA_MEM_ERROR || Ret == LZMA_MEMLIMIT_ERROR) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  // Reached on success and failure alike, since the decoder's state goes back through LzmaPoolFree
  // only here.
  lzma_end(&Stream);
  return Status;
}
