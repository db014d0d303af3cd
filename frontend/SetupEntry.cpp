#include "frontend/SetupEntry.h"

#include "boot/post/PostInternal.h"
#include "boot/post/PostManager.h"
#include "frontend/shell/Shell.h"
#include "platform/UefiLib.h"
#if defined(ORN_EFI)
#include "platform/efi/DebugPort.h"
#endif

EFI_STATUS EFIAPI EnterGraphicalSetup(VOID) {
#if defined(ORN_EFI)
  // The qemu tests see the entry on the debug console; the hosted board logs it itself.
  DebugPortWrite("orn-setup: EnterGraphicalSetup\n");
#endif
  // No timer of the POST flow may reach the screen while setup has it.
  EventCancelAndClose(&gKeyPollTimer);
  EventCancelAndClose(&gBootDelayTimer);
  gSetupActive = TRUE;
  PostUpdateVersionStrings();
  EFI_STATUS Status = GuiSetupMain(gImageHandle, gST);
  gSetupActive = FALSE;
#if defined(ORN_EFI)
  if (Status == EFI_NOT_FOUND) {
    DebugPortWrite("orn-setup: no graphics output or pointer device, setup not shown\n");
  }
#endif
  return Status;
}
