// Fuzz target: bytes through the framework's decoder factory (the JPEG
// decoder for FF D8 FF, else the kit's PNG and BMP decoders), at full size
// and scaled down.
#include <cstddef>
#include <cstdint>

#include "fuzz/HostServices.h"
#include "gfx/SkImageDecoder.h"
#include "gui/resource/JpegImageDecoder.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  unsigned char *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr) {
    return 0;
  }
  const int SampleSizes[] = {1, 3};
  for (int SampleSize : SampleSizes) {
    SkMemoryStream Stream(Copy, Size);
    SkImageDecoder *Decoder = CreateImageDecoder(&Stream);
    if (Decoder == nullptr) {
      break;
    }
    Decoder->setSampleSize(SampleSize);
    SkBitmap Bitmap;
    Decoder->decode(&Stream, &Bitmap, SkImageDecoder::kDecodePixels_Mode);
    delete Decoder;
  }
  FreeAndNull(&Copy);
  return 0;
}
