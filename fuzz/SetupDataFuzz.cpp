// Fuzz target: a setup-data section as the driver's firmware file carries it,
// through the engine's checks and, when it passes, a walk over every table it
// resolves (variables with their names and GUIDs, pages with their controls
// and defaults), then everything freed again. The input is the section's data
// after its GUID, in a heap block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "fuzz/HostServices.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  UINT8 *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr) {
    return 0;
  }
  gPageArea = Copy;
  gSetupDataSize = Size;
  if (!EFI_ERROR(ParseSetupData())) {
    volatile UINTN Sink = 0;
    for (UINT32 Index = 0; Index < VarTableGetCount(); Index++) {
      const CHAR16 *Name = VarTableGetName(Index);
      const EFI_GUID *Guid = VarTableGetGuid(Index);
      Sink = Sink + (Name != nullptr ? WideStrLen(Name) : 0) + (Guid != nullptr ? Guid->Data1 : 0);
    }
    for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
      PAGE_INFO *Page = PageTableGetRecord(Index);
      for (UINT32 Position = 0; Page != nullptr && Position < Page->ControlCount; Position++) {
        CONTROL_INFO *Control = PageGetControl(Page, Position);
        if (Control == nullptr) {
          continue;
        }
        UINTN Bytes = ControlGetRecordSize(Control);
        const UINT8 *Std = ControlGetStdDefault(Control);
        const UINT8 *Mfg = ControlGetMfgDefault(Control);
        for (UINTN At = 0; At < Control->DefaultSize; At++) {
          Sink = Sink + Std[At] + Mfg[At];
        }
        Sink = Sink + Bytes;
      }
    }
    for (UINT32 Index = 0; Index < FormSetGuidGetCount(); Index++) {
      Sink = Sink + Index;
    }
  }
  SetupDataFree();
  gPageArea = nullptr;
  gSetupDataSize = 0;
  FreeAndNull(&Copy);
  return 0;
}
