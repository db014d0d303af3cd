/** @file
  The front end's setup entry, which the POST handshake and the engine's
  SendForm call (through the pointer the driver entry registers) whenever
  setup is to be shown.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Enters setup: cancels and closes the POST key-poll timer and the engine's
  boot-delay timer, sets gSetupActive, writes the firmware version into HII
  string 4 of every language, runs the graphical setup (GuiSetupMain) and
  clears gSetupActive again.

  @retval EFI_SUCCESS    Setup ran and ended without a reset.
  @retval EFI_NOT_FOUND  No Graphics Output or no pointer device: setup was
                         not shown and the caller goes on.
**/
EFI_STATUS EFIAPI EnterGraphicalSetup(VOID);
