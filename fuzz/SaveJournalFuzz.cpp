// Fuzz target: a save journal left behind in the variable store, through the
// decoder that checks it whole before the engine's start applies any record.
// A journal it accepts is encoded again and must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/vars/SaveJournal.h"
#include "fuzz/HostServices.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  UINT8 *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr) {
    return 0;
  }
  // The checksum is put right first, so that mutations reach the record checks.
  UINT32 Crc = 0;
  if (Size > 8 && gBS->CalculateCrc32(Copy + 8, Size - 8, &Crc) == EFI_SUCCESS) {
    std::memcpy(Copy + 4, &Crc, sizeof(Crc));
  }
  SAVE_JOURNAL Journal = {};
  if (SaveJournalDecode(Copy, Size, nullptr, &Journal) == EFI_SUCCESS) {
    UINT8 *Again = nullptr;
    UINTN AgainSize = 0;
    if (SaveJournalEncode(&Journal, &Again, &AgainSize) != EFI_SUCCESS || AgainSize != Size ||
        std::memcmp(Again, Copy, Size) != 0) {
      std::abort(); // an accepted journal must be exactly what the save writes
    }
    FreeAndNull(&Again);
  }
  SaveJournalFree(&Journal);
  FreeAndNull(&Copy);
  return 0;
}
