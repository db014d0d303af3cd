// The blt buffer contract both image decoders share. Decoding always goes to a
// working buffer of our own, so a damaged image found half-way leaves the
// caller's buffer as it was.
#include "boot/image/ImageDecode.h"

#include "boot/image/ImageDecodeInternal.h"
#include "platform/Memory.h"

// Gives the decoders an all-or-nothing output: ImageBltPrepare checks the caller's buffer and
// allocates a working one, the decoder fills that, and ImageBltCommit delivers or frees it.
// ImageDecodeWithin sits on top, choosing the decoder by signature and always asking for a new
// buffer.
EFI_STATUS ImageBltPrepare(EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                           UINTN Width, UINTN Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Work) {
  *Work = nullptr;
  if (BltBuffer == nullptr || BltBufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = Width * Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  if (*BltBuffer != nullptr && *BltBufferSize < Needed) {
    *BltBufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Work = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(MemAllocZeroed(Needed));
  return *Work == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Takes over Work on every path, so the decoder must not use or free it afterwards; FreeAndNull
// clears only the local copy of the pointer.
EFI_STATUS ImageBltCommit(EFI_STATUS Status, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                          UINTN *BltBufferSize, UINTN Width, UINTN Height,
                          EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Work) {
  UINTN Count = Width * Height;
  if (Status != EFI_SUCCESS) {
    FreeAndNull(&Work);
    return Status;
  }
  if (*BltBuffer == nullptr) {
    *BltBuffer = Work;
    *BltBufferSize = Count * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    return EFI_SUCCESS;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out = *BltBuffer;
  // Copied by channel, since a whole-pixel copy would overwrite the caller's reserved bytes with
  // the working buffer's.
  for (UINTN Index = 0; Index < Count; Index++) {
    Out[Index].Blue = Work[Index].Blue;
    Out[Index].Green = Work[Index].Green;
    Out[Index].Red = Work[Index].Red;
  }
  FreeAndNull(&Work);
  return EFI_SUCCESS;
}

EFI_STATUS ImageDecodeWithin(IN const VOID *Image, IN UINTN ImageSize, IN UINT64 MaxPixels,
                             OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Pixels, OUT UINTN *Width,
                             OUT UINTN *Height) {
  if (Pixels == nullptr || Width == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Pixels = nullptr;
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  // With *Pixels null the decoder allocates, and the size it reports here is dropped.
  UINTN BufferSize = 0;
  // Both signature bytes must exist before they are compared; a null image counts as unsupported,
  // not as an invalid parameter.
  if (Image == nullptr || ImageSize < 2) {
    return EFI_UNSUPPORTED;
  }
  if (Bytes[0] == 'B' && Bytes[1] == 'M') {
    // The decoders take height before width, the reverse of this function's own order.
    return BmpDecodeBounded(Image, ImageSize, MaxPixels, Pixels, &BufferSize, Height, Width);
  }
  if (Bytes[0] == 0xFF && Bytes[1] == 0xD8) {
    return JpegDecodeBounded(Image, ImageSize, MaxPixels, Pixels, &BufferSize, Height, Width);
  }
  return EFI_UNSUPPORTED;
}
