// Fuzz target: a downloaded zip body. The unzip either refuses it, leaving
// the image as it was, or yields exactly the entry's size with its CRC-32;
// the entry's name never overruns the two name buffers, and a name that is
// not a bare image name never becomes the copy's file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/HostServices.h"
#include "net/Http.h"
#include "net/NetInternal.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  UINT8 *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr && Size != 0) {
    return 0;
  }
  HTTP_CONTEXT Context = {};
  Context.zipRom = Copy;
  Context.zipRomSize = Size;
  ZIP_ENTRY Entry = {};
  EFI_STATUS Read = ZipReadFirstEntry(Copy, Size, &Entry);
  EFI_STATUS Status = UnzipRom(&Context);
  if (Status == EFI_SUCCESS) {
    UINT32 Crc = 0;
    gBS->CalculateCrc32(Context.Rom, Context.RomSize, &Crc);
    if (Read != EFI_SUCCESS || Context.RomSize != Entry.UncompressedSize || Crc != Entry.Crc32) {
      std::abort();
    }
    CHAR16 *Name = NetClientFileName();
    if (Name[0] != 0 && !UsbCopyNameAllowed(Entry.Name, Entry.NameLength)) {
      std::abort();
    }
  } else if (Context.Rom != nullptr) {
    std::abort(); // a refused zip left an image behind
  }
  FreeAndNull(&Context.Rom);
  FreeAndNull(&Copy);
  return 0;
}
