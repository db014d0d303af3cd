/** @file
  Legacy (BBS) device groups, LegacyDevOrder and the BBS priorities.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// Locates the Legacy BIOS interface once; EFI_NOT_FOUND when the platform has no CSM.
EFI_STATUS BootLocateLegacyBios(VOID);
/// Rebuilds LegacyDevOrder, the legacy options' groups and BootOrder.
EFI_STATUS BootBuildLegacyGroups(VOID);
