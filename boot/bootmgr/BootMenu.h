/** @file
  Boot menus: the rows of boot-menu items that the menus and setup's
  boot-override page show, the two text-mode menus (the "BBS MENU" popup and
  the post-manager menu dialog), and the launch of the chosen item followed,
  when it returns, by every other bootable item.

  The menus only choose (gBootMenuChoice, or gEnterSetup for "Enter Setup");
  BootMenuLaunchChosen boots. The graphical boot menu of the front end uses
  the same rows and ends in the same launch through HOOK_BBS_POPUP.
**/
#pragma once

#include "platform/uefi/Protocol/PostManager.h"
#include "platform/uefi/Uefi.h"

/// One boot-menu item as the menus list it.
typedef struct {
  CHAR16 *Name; ///< the item's name as the option list holds it (not owned); NULL when unnamed
  UINT32 Index; ///< the item, in option-array order
} BOOT_OVERRIDE_ROW;

static_assert(sizeof(BOOT_OVERRIDE_ROW) == 16, "a boot-override row is 16 bytes");

/// The rows of the last BootOverrideListInit (pool), one per boot-menu item.
extern BOOT_OVERRIDE_ROW *gBootOverrideRows;
extern UINTN gBootOverrideCount;
/// The item chosen in the last menu; 0 when none was chosen (Esc boots the first item).
extern UINT16 gBootMenuChoice;

/// Widest name the popup shows whole; longer ones end in "...".
#define BOOT_POPUP_NAME_CHARS 28
/// Names the popup shows at once.
#define BOOT_POPUP_VISIBLE_ROWS 8

/**
  Prepares setup entry and builds the rows: publishes BootNowCount, rebuilds
  the current variable cache from the stores, sets the 100 x 31 text
  geometry and makes one row per item counted in BootNowCount (2 when it
  cannot be read back). The rows of an earlier call are freed.

  @retval EFI_SUCCESS           The rows are built.
  @retval EFI_OUT_OF_RESOURCES  No memory for the rows (none are left).
  @return VarCacheLoad's failure (the rows are left as they were).
**/
EFI_STATUS BootOverrideListInit(VOID);

/**
  The default of HOOK_BOOT_MENU: the text-mode "BBS MENU" popup over the
  rows. Up and Down move (the window scrolls past eight names), Enter
  chooses, Esc chooses the first item after HOOK_BEFORE_BOOT.

  @retval EFI_SUCCESS    A choice was made.
  @retval EFI_NOT_READY  No console output or input: nothing is shown.
  @return The wait for a key's failure (the choice is 0).
**/
EFI_STATUS EFIAPI BootMenuShowPopup(VOID);

/**
  Row of HOOK_BOOT_MENU: the menu through the post-manager protocol's
  ShowMenu, one row per item (disabled items hidden) and "Enter Setup" last.
  Either way the pending boot flow is over: gPendingBootFlow and BootFlow
  become 0.

  @retval EFI_SUCCESS  The menu ran (also when it was cancelled or failed:
                       the choice is 0 then) and BootFlow was cleared.
  @return The post-manager lookup's failure, or the BootFlow write's failure.
**/
EFI_STATUS EFIAPI BootMenuShowDialog(VOID);

/**
  The default of HOOK_BBS_POPUP: unless "Enter Setup" was chosen, boots the
  chosen item and, when that returns, every other item that is not disabled,
  in array order, until one does not return.

  @retval EFI_SUCCESS  "Enter Setup" was chosen, or there is no item.
  @return The last attempt's status.
**/
EFI_STATUS EFIAPI BootMenuLaunchChosen(VOID);

/**
  The boot menu as the setup entry shows it on the text console when POST
  asked for it (the F8 key's boot flow: POST state 6 with BootFlow 6). Drops
  the setup request that brought it here, builds the rows, runs
  HOOK_BOOT_MENU, ends the boot flow and runs HOOK_BBS_POPUP. It returns when
  nothing booted; gEnterSetup is then set only when "Enter Setup" was chosen.

  @retval EFI_SUCCESS      The menu ran.
  @retval EFI_NOT_STARTED  POST did not ask for the boot menu; nothing changed.
  @return BootOverrideListInit's failure (no menu was shown).
**/
EFI_STATUS BootMenuRunFromPost(VOID);

/**
  The post-manager menu's rows over the boot-override rows: one per item
  (string 1, reachable by no key, for an item that cannot be booted or a
  hidden one), then "Enter Setup".

  @param Rows   Out: the rows (pool; the caller frees them).
  @param Count  Out: the rows' number, "Enter Setup" included.

  @retval EFI_SUCCESS            The rows are built.
  @retval EFI_INVALID_PARAMETER  Rows or Count is NULL.
  @retval EFI_BAD_BUFFER_SIZE    0xFFFF items or more: "Enter Setup" would not fit the
                                 menu's count; nothing is allocated.
  @retval EFI_OUT_OF_RESOURCES   No memory for the rows.
**/
EFI_STATUS BootMenuBuildDialogRows(OUT LIST_MENU_ITEM **Rows, OUT UINT16 *Count);

/**
  Takes the menu's outcome: Esc (EFI_ABORTED) runs HOOK_BEFORE_BOOT and
  chooses nothing, another failure chooses nothing, a chosen "Enter Setup"
  row sets gEnterSetup, any other row becomes gBootMenuChoice.
**/
VOID BootMenuTakeChoice(IN EFI_STATUS Status, IN const LIST_MENU_ITEM *Rows, IN UINT16 Count,
                        IN UINT16 Selection);

/// TRUE when POST asked for the boot menu (POST state 6 with BootFlow 6).
BOOLEAN BootMenuRequestedByPost(VOID);

/**
  The boot-menu request has been served: no pending boot flow, BootFlow 0.

  @return The BootFlow write's status.
**/
EFI_STATUS BootMenuEndFlow(VOID);

/// Frees the rows (driver unload and tests).
VOID BootMenuFreeRows(VOID);
