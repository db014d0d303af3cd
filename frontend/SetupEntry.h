/** @file
  The front end's setup entry, which the POST handshake calls (through the
  pointer the driver entry registers) when setup is requested.

  Until the graphical setup exists, GuiSetupMain is a stand-in: it records
  the request in the volatile variable SetupRequested and returns, so that a
  board run and the tests can see that and how setup was entered.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// The front end's variables (SetupRequested).
inline EFI_GUID gOrnFrontEndVariableGuid = {
    0xF6C686FD, 0x01E1, 0x42DD, {0x99, 0x36, 0xE8, 0xEE, 0xCD, 0xAE, 0x20, 0x36}};

#define SETUP_REQUEST_VARIABLE_NAME u"SetupRequested"

/// What the stand-in records (boot-service and runtime access, not kept across a reset).
typedef struct {
  UINT32 Count;     ///< setup entries in this boot
  UINT32 PostState; ///< gPostState at the last entry (4, or 6 for a boot flow's request)
  UINT32 StartPage; ///< gSetupStartPage at the last entry
  UINT32 BootFlow;  ///< the BootFlow variable at the last entry (0xA001: the flash-update page)
} SETUP_REQUEST_RECORD;

/**
  Enters setup: cancels and closes a boot-delay timer the engine holds, sets
  gSetupActive, writes the firmware version into HII string 4 of every
  language, runs GuiSetupMain and clears gSetupActive again.

  @return GuiSetupMain's status.
**/
EFI_STATUS EFIAPI EnterGraphicalSetup(VOID);

/**
  The graphical setup. Stand-in: adds one to the SetupRequested record and
  notes the POST state, the start page and the boot flow.

  @retval EFI_SUCCESS  The request is recorded.
  @return The variable write's failure.
**/
EFI_STATUS EFIAPI GuiSetupMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
