#include "driver/DriverEntry.h"

#include "frontend/HookTable.h"
#include "platform/UefiLib.h"
#if defined(ORN_EFI)
#include "platform/efi/DebugPort.h"
#endif

EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = PlatformLibInit(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The engine runs hooks through the table from now on.
  HookSetTable(gHookTable);
#if defined(ORN_EFI)
  // The qemu tests follow the driver on the debug console; the hosted board
  // has its own log.
  DebugPortWrite("orn-setup: driver entry\n");
#endif
  if (gST->ConOut != nullptr) {
    CHAR16 Line[] = u"orn-setup driver started\r\n";
    gST->ConOut->OutputString(gST->ConOut, Line);
  }
  return EFI_SUCCESS;
}
