// Fuzz target: an update index as the server sends it. The parse never
// reads past the text, counts at most 20 entries, names an image in slot 0
// exactly when it counted one, and frees every string with the array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/HostServices.h"
#include "net/Http.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  UINT8 *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr && Size != 0) {
    return 0;
  }
  HTTP_CONTEXT Context = {};
  IDX_DATA *Entries = nullptr;
  // Twice: the second parse must free what the first one left.
  for (int Round = 0; Round < 2; Round++) {
    if (AnalyzeIdx(&Context, reinterpret_cast<const CHAR8 *>(Copy), Size, &Entries) !=
        EFI_SUCCESS) {
      std::abort();
    }
    Context.IdexDataptr = Entries;
    if (Entries == nullptr || Context.IdxCount > IDX_MAX_ENTRIES) {
      std::abort();
    }
    if ((Context.IdxCount != 0) != (Entries[0].Name != nullptr && Entries[0].ROMPath != nullptr)) {
      std::abort();
    }
  }
  FreeIdxData(&Context.IdexDataptr);
  FreeAndNull(&Copy);
  return 0;
}
