/** @file
  The console protocols the driver expects of its platform that OVMF does
  not have: the firmware key-code protocol (served from the console's
  Simple Text Input Ex) and console control (text or graphics screen).
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/**
  Installs the key-code protocol over the Simple Text Input Ex of the
  system table's console-input handle, on that handle and on the
  console-output handle (the driver looks for it where the console is).

  @retval EFI_NOT_FOUND  No console input, or it has no Simple Text Input Ex.
  @return HandleProtocol's or InstallProtocolInterface's failure.
**/
EFI_STATUS ConsolesInstallKeyCode(VOID);

/**
  Installs console control on the console-output handle. Graphics mode is
  offered while the firmware has a Graphics Output protocol.

  @retval EFI_NOT_FOUND  No console output.
  @return InstallProtocolInterface's failure.
**/
EFI_STATUS ConsolesInstallConsoleControl(VOID);
