// Fuzz target: an update image through the firmware image search: the file
// of the flash driver and its PE32 section (volumes, nested volumes, files,
// sections, LZMA data), then the same bytes as a bare run of sections. The
// image sits in a heap block of exactly its size; every buffer the search
// keeps for its result is freed, so a leak is a finding too.
#include <cstddef>
#include <cstdint>

#include "fuzz/HostServices.h"
#include "platform/Memory.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "update/ImageSearch.h"

namespace {

const EFI_GUID kFlashDriverFile = {
    0x97AF1D95, 0x203C, 0x42DE, {0x8D, 0x6B, 0xD1, 0x3E, 0xB7, 0xE5, 0xA5, 0x5A}};

void SearchOnce(const UINT8 *Image, UINTN Size, const EFI_GUID *File) {
  const VOID *Section = nullptr;
  UINTN SectionSize = 0;
  VOID *Holder = nullptr;
  if (!EFI_ERROR(FindFfsFileInImage(Image, Size, File, EFI_SECTION_PE32, &Section, &SectionSize,
                                    &Holder))) {
    // The section must be readable to its last byte.
    volatile UINT8 Sink = static_cast<const UINT8 *>(Section)[SectionSize - 1];
    (void)Sink;
  }
  FreeAndNull(&Holder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  if (Size == 0) {
    return 0;
  }
  UINT8 *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr) {
    return 0;
  }
  SearchOnce(Copy, Size, &kFlashDriverFile);
  SearchOnce(Copy, Size, nullptr);
  FreeAndNull(&Copy);
  return 0;
}
