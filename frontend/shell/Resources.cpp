#include "frontend/shell/Shell.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "gui/text/FontTable.h"
#include "platform/Memory.h"

namespace {

/// The Latin face, the CJK face and the bold Latin face, in the order looked for.
const EFI_GUID mSetupFontFiles[] = {
    {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}},
    {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}},
    {0xF1D5B606, 0xABF8, 0x4DD1, {0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1}},
};

} // namespace

EFI_STATUS LoadSetupFonts(VOID) {
  // Fonts come only from the firmware volumes, each unpacked when a text
  // first needs it: the CJK face alone is megabytes, and English never asks
  // for it. A face missing from every volume leaves no hole: its texts take
  // the first face that is present.
  FontTableClear();
  for (const EFI_GUID &File : mSetupFontFiles) {
    FontTableAddDeferred(&File, FvReadRawSectionAnyVolume);
  }
  return EFI_SUCCESS;
}

EFI_STATUS HiiStringReadGrowBuffer(IN EFI_HII_HANDLE PackageList, IN UINT16 Id, IN OUT UINTN *Size,
                                   IN OUT CHAR16 **Buffer) {
  if (Size == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Buffer == nullptr) {
    *Size = 0;
  }
  EFI_STATUS Status = HiiStringRead(PackageList, Id, Size, *Buffer);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  FreeAndNull(Buffer);
  *Buffer = static_cast<CHAR16 *>(MemAllocZeroed(*Size));
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  return HiiStringRead(PackageList, Id, Size, *Buffer);
}
