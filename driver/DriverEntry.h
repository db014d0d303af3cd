/** @file
  The driver image's entry point, as the firmware (or the hosted board) calls it.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Image entry: keeps the firmware's tables and brings the driver up.

  @retval EFI_SUCCESS            The driver is up.
  @retval EFI_INVALID_PARAMETER  The system table is missing.
**/
EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
