/** @file
  Raw DEFLATE decoding through zlib, the one place the client calls it: the
  hosted build links Debian's zlib, the firmware build a freestanding one.
  zlib takes its memory from the pool like the rest of the driver.
**/
#include "net/Http.h"
#include "platform/Memory.h"

#include <zlib.h>

namespace {

voidpf PoolAlloc(voidpf Opaque, uInt Items, uInt Size) {
  (VOID) Opaque;
  UINT64 Bytes = (UINT64)Items * Size;
  return Bytes > HTTP_MAX_BODY_SIZE ? Z_NULL : MemAlloc((UINTN)Bytes);
}

void PoolFree(voidpf Opaque, voidpf Block) {
  (VOID) Opaque;
  FreeAndNull(&Block);
}

} // namespace

EFI_STATUS NetInflateRaw(const UINT8 *In, UINTN InSize, UINT8 *Out, UINTN OutSize,
                         UINTN *Produced) {
  *Produced = 0;
  if (InSize > UINT32_MAX || OutSize > UINT32_MAX) {
    return EFI_CRC_ERROR;
  }
  z_stream Stream;
  ZeroMem(&Stream, sizeof(Stream));
  Stream.zalloc = PoolAlloc;
  Stream.zfree = PoolFree;
  // Negative window bits: raw DEFLATE, no zlib header or trailer.
  int Result = inflateInit2(&Stream, -15);
  if (Result != Z_OK) {
    return Result == Z_MEM_ERROR ? EFI_OUT_OF_RESOURCES : EFI_CRC_ERROR;
  }
  Stream.next_in = const_cast<Bytef *>(In);
  Stream.avail_in = (uInt)InSize;
  Stream.next_out = Out;
  Stream.avail_out = (uInt)OutSize;
  Result = inflate(&Stream, Z_FINISH);
  *Produced = (UINTN)Stream.total_out;
  (VOID) inflateEnd(&Stream);
  if (Result == Z_MEM_ERROR) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Z_BUF_ERROR with no room left: the stream wants to produce more than the entry's size.
  return Result == Z_STREAM_END && *Produced == OutSize ? EFI_SUCCESS : EFI_CRC_ERROR;
}
