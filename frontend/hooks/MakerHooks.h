/** @file
  The board maker's implementations in the hook table's rows: a reset
  another driver asked for, a black full-screen image on very large screens,
  a legacy group's remaining devices, the CMOS flag cleared before the setup
  reset and a few CPU-family steps. Each is called without arguments and its
  result is ignored. (InstallSetupServices, the row of HOOK_SETUP_READY,
  is in frontend/services/SetupServices.h.)
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// Extended CMOS: index and data ports, the setup flag's register and bit.
#define CMOS_EXT_INDEX_PORT 0x72
#define CMOS_EXT_DATA_PORT 0x73
#define CMOS_SETUP_FLAG_REGISTER 0x84
#define CMOS_SETUP_FLAG_BIT 0x02

/// The black image is drawn from a BMP only: "BM" and the whole 54-byte header.
#define UHD_BLANK_BMP_HEADER_SIZE 54

/**
  Row of HOOK_SHOW_POST_LOGO: when the reset-request protocol has a reset
  pending, clears the request and resets with its type (ResetSystem does not
  return).

  @retval EFI_SUCCESS  Nothing pending (or no such protocol).
**/
EFI_STATUS EFIAPI HookPendingReset(VOID);

/**
  Row of HOOK_SHOW_POST_LOGO: on a screen 3840 wide or 2160 high, with byte 7
  of "SIBoardItemControl" clear, draws the board's large-screen BMP with
  every pixel byte cleared, so POST ends on a black screen. Anything else
  (a smaller screen, the variable unreadable, the file missing or not a BMP)
  draws nothing.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI HookDrawUhdLogo(VOID);

/**
  Row of HOOK_AFTER_LEGACY_BOOT: when "BootCurrent" names a legacy option
  whose group holds n >= 2 devices, boots the group n - 1 more times (the
  Legacy BIOS takes the next device each time).

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI HookLegacyBootCurrent(VOID);

/**
  Row of HOOK_BEFORE_RESET: clears bit 1 of extended CMOS register 0x84
  (read-modify-write of the data port).

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI ClearCmosFlagOnExit(VOID);

/**
  Row of HOOK_BEFORE_RESET: on the 0x870F00 processors (package type 2),
  reads "AmdSetup" and drops it; nothing relies on it.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI HookCpuFamilyReadAmdSetup(VOID);

/**
  Rows of HOOK_AFTER_FORMS_PARSED: on the 0x800F00, 0x810F00 or 0x870F00
  processors respectively (package type 2), keep a private copy of the
  cached "AmdSetup" varstore. Nothing reads the copies.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI HookCpuFamilyAmdSetupA(VOID);
EFI_STATUS EFIAPI HookCpuFamilyAmdSetupB(VOID);
EFI_STATUS EFIAPI HookCpuFamilyAmdSetupC(VOID);

/// Frees the kept AmdSetup copies (driver clean-up, tests).
VOID MakerHooksCleanup(VOID);
