// Fuzz target: a JPEG file through the POST image decoder, into a pool
// buffer and into a caller's buffer of its size.
#include <cstddef>
#include <cstdint>

#include "boot/image/ImageDecode.h"
#include "fuzz/HostServices.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN BltSize = 0, Height = 0, Width = 0;
  if (JpegDecodeToBlt(Data, Size, &Blt, &BltSize, &Height, &Width) == EFI_SUCCESS) {
    JpegDecodeToBlt(Data, Size, &Blt, &BltSize, &Height, &Width);
    FreeAndNull(&Blt);
  }
  return 0;
}
