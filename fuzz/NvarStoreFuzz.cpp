// Fuzz target: an NVRAM store image (a firmware default store such as
// "StdDefaults") through the engine's NVAR reader: the descriptor, a walk over
// every valid variable with its chain, and the look-ups the defaults make.
// The image sits in a heap block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/vars/Nvar.h"
#include "fuzz/HostServices.h"
#include "platform/Memory.h"

namespace {

const EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
const EFI_GUID kSettings = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};

/// GetVariable twice, as the defaults do it: the size, then the data.
void Read(const CHAR16 *Name, const EFI_GUID *Guid, NVAR_STORE *Store) {
  UINTN Size = 0;
  if (NvarReadVariable(Name, Guid, nullptr, &Size, nullptr, Store) != EFI_BUFFER_TOO_SMALL) {
    return;
  }
  UINT8 *Data = static_cast<UINT8 *>(MemAlloc(Size == 0 ? 1 : Size));
  if (Data != nullptr) {
    UINT32 Attributes = 0;
    NvarReadVariable(Name, Guid, &Attributes, &Size, Data, Store);
  }
  FreeAndNull(&Data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  UINT8 *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr) {
    return 0;
  }
  NVAR_STORE Store = {};
  Store.Start = Copy;
  Store.Size = Size;
  if (!EFI_ERROR(NvarStoreInit(&Store, 0, 1))) {
    volatile UINTN Sink = 0;
    UINTN Walked = 0;
    for (UINT8 *Record = NvarFirstValid(&Store); Record != nullptr && Walked < 100000;
         Record = NvarNext(Record, &Store), Walked++) {
      UINTN NameLength = 0;
      NvarMatchName(Record, u"Setup", &kGlobal, &NameLength, &Store);
      UINTN DataSize = 0;
      const UINT8 *Value = NvarFollowChain(Record, NameLength, &DataSize, &Store);
      for (UINTN At = 0; Value != nullptr && At < DataSize; At++) {
        Sink = Sink + Value[At];
      }
    }
    Read(u"Timeout", &kGlobal, &Store);
    Read(u"ORNHLXSetup", &kSettings, &Store);
    Read(u"Setup", &kGlobal, &Store);
  }
  FreeAndNull(&Copy);
  return 0;
}
