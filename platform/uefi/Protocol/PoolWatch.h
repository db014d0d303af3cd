/** @file
  Pool watch protocol: offered by a test platform that counts the pool while
  the setup driver runs (the launcher on OVMF); the driver asks it to report
  the peak at the moments worth knowing, such as setup's first frame.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/**
  Writes the peak and the current pool use since the platform began to count
  to its log, with Moment (ASCII) naming the point reached.

  @retval EFI_SUCCESS            The line was written.
  @retval EFI_INVALID_PARAMETER  Moment is NULL.
**/
typedef EFI_STATUS(EFIAPI *ORN_POOL_WATCH_REPORT)(IN CONST CHAR8 *Moment);

typedef struct {
  ORN_POOL_WATCH_REPORT Report;
} ORN_POOL_WATCH_PROTOCOL;

// Our own GUID: no other firmware defines this protocol.
inline EFI_GUID gOrnPoolWatchProtocolGuid = {
    0x2C73F1F4, 0x0323, 0x4354, {0xBB, 0x24, 0xA2, 0x17, 0x53, 0xED, 0xBE, 0xB2}};
