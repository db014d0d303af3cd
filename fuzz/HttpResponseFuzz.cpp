// Fuzz target: an HTTP response as the server sends it, cut into segments
// the way TCP4 might hand it over (the first byte sets the segment size).
// A response is either refused, still waiting, or complete with exactly its
// Content-Length of body, never more than the image limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/HostServices.h"
#include "net/Http.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  if (Size == 0) {
    return 0;
  }
  size_t Segment = (size_t)Data[0] * 16 + 1;
  UINT8 *Copy = FuzzCopyInput(Data + 1, Size - 1);
  if (Copy == nullptr && Size > 1) {
    return 0;
  }
  HTTP_RESPONSE_READER Reader;
  if (HttpReaderInit(&Reader) != EFI_SUCCESS) {
    std::abort();
  }
  EFI_STATUS Status = EFI_NOT_READY;
  for (size_t At = 0; At < Size - 1 && Status == EFI_NOT_READY; At += Segment) {
    size_t Piece = Size - 1 - At < Segment ? Size - 1 - At : Segment;
    Status = HttpReaderFeed(&Reader, Copy + At, Piece);
  }
  if (Status != EFI_NOT_READY && Status != EFI_SUCCESS && Status != HTTP_FAIL &&
      Status != EFI_OUT_OF_RESOURCES) {
    std::abort();
  }
  if (Reader.BodySize > HTTP_MAX_BODY_SIZE || Reader.BodySize > Reader.BodyCapacity) {
    std::abort();
  }
  if (Status == EFI_SUCCESS && Reader.BodySize != Reader.Expected) {
    std::abort(); // complete means exactly the announced length
  }
  HttpReaderRelease(&Reader);
  FreeAndNull(&Copy);
  return 0;
}
