/*
 * Holds the firmware table pointers that the event helpers work through, so events must be closed
 * before PlatformLibDone: once gBS is null, the helpers return and leave the handle as it is.
 */
#include "platform/UefiLib.h"

EFI_HANDLE gImageHandle = nullptr;
EFI_SYSTEM_TABLE *gST = nullptr;
EFI_BOOT_SERVICES *gBS = nullptr;
EFI_RUNTIME_SERVICES *gRT = nullptr;

EFI_STATUS PlatformLibInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // Checked before any assignment, so a rejected call leaves the earlier pointers in place; a null
  // RuntimeServices is accepted.
  if (SystemTable == nullptr || SystemTable->BootServices == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  return EFI_SUCCESS;
}

void PlatformLibDone(void) {
  gImageHandle = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
}

VOID EventClose(EFI_EVENT *Event) {
  if (Event != nullptr && *Event != nullptr && gBS != nullptr) {
    gBS->CloseEvent(*Event);
    *Event = nullptr;
  }
}

VOID EventCancelAndClose(EFI_EVENT *Timer) {
  if (Timer != nullptr && *Timer != nullptr && gBS != nullptr) {
    gBS->SetTimer(*Timer, TimerCancel, 0);
    EventClose(Timer);
  }
}
