/** @file
  Boot flows: requests, made before or during POST, for something other than
  the normal timed boot (setup at a given page, the boot menu, a hot key's
  option, booting at once, a picture). The request is the BootFlow variable
  (a non-zero TPMBootFlow overrides it); the built-in table gBootFlowTable
  says per flow value what the handshake does.
**/
#pragma once

#include "engine/ui/Popup.h"
#include "platform/uefi/Uefi.h"

typedef struct BOOT_FLOW_ENTRY BOOT_FLOW_ENTRY;

/// A row's callback, run by BootFlowApply.
typedef EFI_STATUS (*BOOT_FLOW_CALLBACK)(IN BOOT_FLOW_ENTRY *Row);

/// One row of gBootFlowTable.
struct BOOT_FLOW_ENTRY {
  UINT32 Flow;                ///< the boot-flow value; BOOT_FLOW_TABLE_END ends the table
  UINT16 PageClass;           ///< setup start page: the form set's class (0: no page)
  UINT16 PageSubclass;        ///< setup start page: the form set's subclass
  UINT16 PageFormId;          ///< setup start page: the form id
  UINT16 MessageId;           ///< HII string of a message to show (0 none)
  UINT16 MessageSeconds;      ///< seconds after which the message closes (0 stays)
  UINT8 SelectPage;           ///< select the start page and request setup
  UINT8 ReturnCallbackStatus; ///< BootFlowApply returns the callback's status, else EFI_UNSUPPORTED
  UINT8 NoOptionMessage;      ///< BootFlowFallback returns EFI_NOT_STARTED
  UINT8 BootDefaultPaths;     ///< BootFlowFallback boots the removable-media path and the shell
  UINT8 SkipWait;             ///< no POST wait: BootFlowApply returns EFI_NOT_STARTED
  BOOT_FLOW_CALLBACK Callback; ///< or NULL
};

#define BOOT_FLOW_TABLE_END 0xFFFFFFFFu

// The flow values the engine itself requests.
#define BOOT_FLOW_NORMAL 0x0u
#define BOOT_FLOW_SETUP_FROM_OS 0x4u
#define BOOT_FLOW_NO_WAIT 0x5u
#define BOOT_FLOW_BOOT_MENU 0x6u
#define BOOT_FLOW_BOOT_AT_ONCE 0x7u
#define BOOT_FLOW_HOTKEY_OPTION 0xAu
#define BOOT_FLOW_BITMAP 0xBu
#define BOOT_FLOW_HOTKEY_CHECKER 0x1005u
#define BOOT_FLOW_FLASH_UPDATE 0xA001u

/// The table; constant except the Callback of the 0x1005 row, which a
/// registered hot-key checker's match sets.
extern BOOT_FLOW_ENTRY gBootFlowTable[];

/**
  The default and first row of HOOK_ENGINE_STARTED: resets the POST message
  window (24 x 80, top, no scroll state, cursor at 0, 0) and reads the OS
  indications.

  @return PostCheckOsIndications' status.
**/
EFI_STATUS EFIAPI PostInitBootRequest(VOID);

/// Setup's first page (index into the page table), read by the front end.
extern UINT32 gSetupStartPage;
/// The boot option number chosen by a Key#### hot key; all ones when none.
extern UINTN gHotkeyOption;

/**
  Consults the boot-flow table before the POST wait (and after it when a key
  asked for a flow): runs the row's callback, selects its setup page.

  @retval EFI_SUCCESS      No row for the flow, or the row's callback succeeded.
  @retval EFI_NOT_STARTED  The row skips the wait (gEnterSetup is cleared).
  @retval EFI_UNSUPPORTED  The row blocks booting.
  @return The callback's failure, for rows that return it.
**/
EFI_STATUS BootFlowApply(VOID);

/**
  Consults the boot-flow table once the boot attempts have run out.

  @retval EFI_SUCCESS      No row for the flow.
  @retval EFI_NOT_STARTED  The row selects a setup page, or wants "No option to boot to.".
  @retval EFI_UNSUPPORTED  Otherwise (after the default paths, for rows that boot them).
**/
EFI_STATUS BootFlowFallback(VOID);

/// Chooses the row's setup start page: the first page of the table with the
/// row's class, subclass and form id sets gEnterSetup and gSetupStartPage.
VOID BootFlowMatchOption(IN BOOT_FLOW_ENTRY *Row);

/// The open boot-flow message box (a row's MessageId), or NULL.
extern MESSAGE_BOX *gBootFlowMessage;

/// The boot-flow message's timer notify: closes the message and the timer.
VOID EFIAPI BootFlowCloseMessage(IN EFI_EVENT Event, IN VOID *Context);

/// Flow 6 (F8): requests setup in state 6 unless the password state forbids it.
EFI_STATUS BootFlowEnterSetup(IN BOOT_FLOW_ENTRY *Row);
/// Flow 0xA: boots the option of the Key#### hot key (EFI_NOT_FOUND without one).
EFI_STATUS BootFlowBootHotkeyOption(IN BOOT_FLOW_ENTRY *Row);
/// Flow 7: leaves the booting to the handshake's caller.
EFI_STATUS BootFlowSetBoot(IN BOOT_FLOW_ENTRY *Row);
/// Flow 0xB: draws another driver's picture and lets it finish the flow.
EFI_STATUS BootFlowDrawBitmap(IN BOOT_FLOW_ENTRY *Row);

/**
  Tells the OS that booting to the firmware UI is supported and turns its
  request (OsIndications bit 0) into BootFlow = 4, clearing the bit.

  @retval EFI_SUCCESS           Done (also when nothing was requested).
  @retval EFI_COMPROMISED_DATA  OsIndications was not 8 bytes; it is reset to 0.
  @return The failure of writing OsIndicationsSupported, OsIndications or BootFlow.
**/
EFI_STATUS PostCheckOsIndications(VOID);

/// Shows the Secure Boot notice after a failed legacy boot (EFI_SECURITY_VIOLATION only).
VOID BootShowFailure(IN EFI_STATUS Status);
/// Shows the Secure Boot notice after a refused image load (security violation or access denied).
VOID BootShowLoadFailure(IN EFI_STATUS Status);
