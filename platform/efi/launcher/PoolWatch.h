/** @file
  Counts the pool from the driver's start: every AllocatePool and FreePool of
  boot services passes through the launcher, which keeps each block's size in
  a table of its own pages (blocks from before the start are not counted),
  and answers the pool watch protocol with the peak and the current use.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/**
  Puts the counting in front of boot services' pool functions and installs the
  pool watch protocol on a new handle.

  @retval EFI_SUCCESS           The pool is counted from now on.
  @retval EFI_OUT_OF_RESOURCES  No pages for the table; nothing was changed.
  @retval other                 The protocol could not be installed; the pool
                                functions are the firmware's again.
**/
EFI_STATUS PoolWatchStart(VOID);
