/** @file
  Boot flows: how POST requests turn into a boot-flow value.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The default and first row of HOOK_ENGINE_STARTED: resets the POST message window and reads the OS
indications.

  @retval EFI_SUCCESS  Always, until boot flows are written.
**/
EFI_STATUS EFIAPI PostInitBootRequest(VOID);

/// Setup's first page (index into the page table), read by the front end.
extern UINT32 gSetupStartPage;
/// The boot option number chosen by a Key#### hot key; all ones when none.
extern UINTN gHotkeyOption;

/// Consults the boot-flow table before the POST wait.
EFI_STATUS BootFlowApply(VOID);
/// Consults the boot-flow table once the boot attempts have run out.
EFI_STATUS BootFlowFallback(VOID);
/// Turns OsIndications into a BootFlow request.
EFI_STATUS PostCheckOsIndications(VOID);
/// Shows the Secure Boot notice after a failed legacy boot.
VOID BootShowFailure(IN EFI_STATUS Status);
/// Shows the Secure Boot notice after a refused image load.
VOID BootShowLoadFailure(IN EFI_STATUS Status);
