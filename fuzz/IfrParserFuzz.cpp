// Fuzz target: a forms package from another driver through the engine's
// check, the IFR parser and the assembly of the tables (REF resolution
// included), then everything freed again. The input is the package with its
// 4-byte header, as the HII database exports it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/ifr/FormSetLoad.h"
#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "fuzz/HostServices.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  IFR_CHECK_RESULT Check;
  IfrCheckFormsPackage(Data, Size, &Check);
  if (Size < 4) {
    return 0;
  }
  // The loader's copies hold exactly the header's length.
  UINT32 Length = IfrPackageLength(Data);
  if (Length < 4 || Length > Size) {
    return 0;
  }
  gFormSetCount = 2;
  gFormSetTable = static_cast<FORM_SET_INFO *>(MemAllocZeroed(2 * sizeof(FORM_SET_INFO)));
  UINT8 *Copy = static_cast<UINT8 *>(MemAlloc(Length));
  if (gFormSetTable == nullptr || Copy == nullptr) {
    FreeAndNull(&Copy);
    FormSetLoadCleanup();
    return 0;
  }
  std::memcpy(Copy, Data, Length);
  gFormSetTable[0].FormsPackage = Copy;
  gFormSetTable[0].HiiHandle = 0x1000;
  IfrGetFormSetClass(&gFormSetTable[0]);
  IfrParseFormSet(&gFormSetTable[0]);
  if (!EFI_ERROR(FormTablesBuildGuidTable()) && !EFI_ERROR(FormTablesBuildVariableTable()) &&
      !EFI_ERROR(FormTablesBuildPageArea())) {
    for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
      PAGE_INFO *Page = PageTableGetRecord(Index);
      for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
        IfrGetGuidOpControlKind(PageGetControl(Page, Position));
      }
    }
  }
  VarCacheFree();
  FormSetLoadCleanup();
  return 0;
}
