#include "driver/DriverEntry.h"

#include "platform/UefiLib.h"

EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = PlatformLibInit(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (gST->ConOut != nullptr) {
    CHAR16 Line[] = u"orn-setup driver started\r\n";
    gST->ConOut->OutputString(gST->ConOut, Line);
  }
  return EFI_SUCCESS;
}
