/** @file
  POST services protocol: lets other firmware modules poll the POST hot keys
  themselves, stop the setup driver's own key poll, and freeze the security
  state of every disk before the OS starts.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/**
  Runs the POST key check once.

  @param[out] EnterSetup  1 when setup has been requested.
  @param[out] BootFlow    The pending boot flow (0 none).

  @retval EFI_SUCCESS            Setup or a boot flow is requested.
  @retval EFI_NOT_READY          Neither.
  @retval EFI_INVALID_PARAMETER  An output is NULL.
**/
typedef EFI_STATUS(EFIAPI *ORN_POST_POLL_HOTKEYS)(OUT UINT8 *EnterSetup, OUT UINT32 *BootFlow);

/// Closes the 0.5-second key poll; EFI_SUCCESS also when it is not running.
typedef EFI_STATUS(EFIAPI *ORN_POST_STOP_KEY_POLL)(VOID);

/// Freezes the security state of every disk.
typedef EFI_STATUS(EFIAPI *ORN_POST_FREEZE_DISKS)(VOID);

typedef struct {
  ORN_POST_POLL_HOTKEYS PollHotkeys;
  ORN_POST_STOP_KEY_POLL StopKeyPoll;
  ORN_POST_FREEZE_DISKS FreezeDisks;
} ORN_POST_SERVICES_PROTOCOL;

inline EFI_GUID gOrnPostServicesProtocolGuid = {
    0x42544F90, 0xB0C2, 0x42F2, {0x88, 0x4D, 0x27, 0x69, 0xAE, 0x65, 0x99, 0xC5}};
