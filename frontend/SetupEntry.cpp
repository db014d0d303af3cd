#include "frontend/SetupEntry.h"

#include "boot/post/BootFlow.h"
#include "boot/bootmgr/BootMenu.h"
#include "boot/PlatformHooks.h"
#include "boot/post/PostInternal.h"
#include "boot/post/PostManager.h"
#include "platform/UefiLib.h"
#if defined(ORN_EFI)
#include "platform/efi/DebugPort.h"
#endif

EFI_STATUS EFIAPI EnterGraphicalSetup(VOID) {
  EventCancelAndClose(&gBootDelayTimer);
  gSetupActive = TRUE;
  PostUpdateVersionStrings();
  EFI_STATUS Status = GuiSetupMain(gImageHandle, gST);
  gSetupActive = FALSE;
  return Status;
}

EFI_STATUS EFIAPI GuiSetupMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  // POST asked for the boot menu (F8): setup follows only when the menu's
  // "Enter Setup" was chosen.
  if (BootMenuRunFromPost() == EFI_SUCCESS && !gEnterSetup) {
    return EFI_SUCCESS;
  }
  // What opening setup runs first: the setup password among the setup-entry hooks.
  PostPrepareSetupEntry();
#if defined(ORN_EFI)
  // The qemu tests see the request on the debug console; the hosted board reads the variable.
  DebugPortWrite("orn-setup: setup requested\n");
#endif
  SETUP_REQUEST_RECORD Record = {};
  UINTN Size = sizeof(Record);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(SETUP_REQUEST_VARIABLE_NAME),
                                 &gOrnFrontEndVariableGuid, nullptr, &Size, &Record)) ||
      Size != sizeof(Record)) {
    Record = SETUP_REQUEST_RECORD{};
  }
  Record.Count++;
  Record.PostState = (UINT32)gPostState;
  Record.StartPage = gSetupStartPage;
  UINT32 Flow = 0;
  UINTN FlowSize = sizeof(Flow);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootFlow"), &gOrnBootFlowVariableGuid,
                                 nullptr, &FlowSize, &Flow)) ||
      FlowSize != sizeof(Flow)) {
    Flow = 0;
  }
  Record.BootFlow = Flow;
  return gRT->SetVariable(
      const_cast<CHAR16 *>(SETUP_REQUEST_VARIABLE_NAME), &gOrnFrontEndVariableGuid,
      EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(Record), &Record);
}
