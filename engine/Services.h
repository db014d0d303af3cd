/** @file
  What the engine needs of the layers above it, one record per layer.

  The POST side and boot manager (boot/) and the front end sit above the
  engine, which may not reach them. Each record is declared here, filled once
  by the driver entry (driver/DriverEntry.cpp, where every layer is visible)
  and copied; the engine reaches the layer above only through its record. A
  NULL member leaves its step out, as each member says.
**/
#pragma once

#include "engine/Hooks.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "engine/vars/VariableCache.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/LogoInvalidate.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "platform/uefi/Uefi.h"

/// What the engine needs of the POST side and the boot manager.
typedef struct {
  /// Default of HOOK_ENGINE_STARTED when the hook table has no row for it.
  HOOK_ROUTINE EngineStartedDefault;
  /// Installed under ORN_POST_MANAGER_PROTOCOL; without it the other two
  /// interfaces are not installed either.
  ORN_POST_MANAGER_PROTOCOL *PostManager;
  /// Installed under ORN_LOGO_INVALIDATE_PROTOCOL.
  ORN_LOGO_INVALIDATE_PROTOCOL *LogoInvalidate;
  /// Registers the console-arrival notifications.
  EFI_STATUS(EFIAPI *RegisterConsoleNotifies)(VOID);
  /// The password access level (0 none, 1 user, 2 administrator), which the
  /// password prompts keep; NULL reads as 0.
  const UINT32 *AccessLevel;
  /// Formats a version-line template from the platform's firmware version
  /// record and replaces *Template; an error leaves it as it was. NULL: the
  /// built-in version.
  EFI_STATUS (*FormatVersion)(CHAR16 **Template);
  /// The display name of a boot option as a new pool string; NULL: its
  /// description.
  CHAR16 *(*BootOptionName)(BOOT_OPTION *Option);
  /// A submenu's special action (boot this option, run a command ...), run
  /// after the submenu was selected; NULL: none runs.
  EFI_STATUS (*RunSpecialAction)(const CONTROL_INFO *Control);
  /// The number of the legacy device before (Previous TRUE) or after the one
  /// at QuestionOffset of the current legacy group; NULL: legacy order
  /// controls do not move.
  EFI_STATUS (*LegacyOrderNeighbour)(UINTN QuestionOffset, UINTN Previous, UINT16 *Value);
  /// The legacy device order page's commit: the new BBS index for the place
  /// at *Offset of the LegacyDevOrder image becomes a whole new image in
  /// *Buffer (pool), *Offset 0 and *Size its size. NULL: LegacyDevOrder
  /// questions are stored as they are.
  EFI_STATUS (*LegacyOrderEncode)(UINT16 Value, UINTN *Offset, UINTN *Size, VOID **Buffer);

  // What SendForm consults of the POST state; a NULL member is done without.
  /// The graphical setup is running.
  const BOOLEAN *SetupActive;
  /// The POST enter-setup request, kept across a SendForm.
  BOOLEAN *EnterSetup;
  /// The POST key-poll timer, closed while SendForm's setup runs.
  EFI_EVENT *KeyPollTimer;
  /// Non-NULL once the sign-on ran.
  EFI_CONSOLE_CONTROL_PROTOCOL *const *ConsoleControl;
  /// Shows the POST sign-on.
  EFI_STATUS (*ShowSignOn)(VOID);

  // The disk security code, for the password control; without these a disk
  // password cannot be changed.
  /// TRUE when the current disk has the password the question (by its opcode) sets.
  BOOLEAN (*DiskPasswordRequired)(const VOID *Opcode);
  /// Checks Text against the disk itself (Unlock TRUE: by unlocking it).
  EFI_STATUS (*VerifyDiskPassword)(const VOID *Opcode, CHAR16 *Text, BOOLEAN Unlock);
  /// Refreshes the disk security state in the variable cache.
  VOID (*RefreshDiskState)(VOID);
  /// Sets the disk password the question (by its offset) chooses.
  EFI_STATUS (*SetDiskPassword)(const CONTROL_INFO *Control, CHAR16 *Text);

  // What the save, discard and load defaults need of the boot manager.
  /// The option whose legacy group the legacy device order page edits
  /// (the boot manager's gCurrentLegacyGroup); NULL: none is kept.
  BOOT_OPTION **CurrentLegacyGroup;
  /// Puts the groups of a default LegacyDevOrder image into BootOrder order
  /// (*Image, *Size replaced by a new pool image); NULL: the default is
  /// copied as it is.
  EFI_STATUS (*ArrangeLegacyDevOrder)(VOID **Image, UINTN *Size, const VAR_CACHE_ENTRY *Default);
  /// The boot and driver options deleted in setup: called with TRUE once a
  /// save has written the order variables (their Boot####/Driver#### go
  /// then), with FALSE after a discard (they stay).
  VOID (*SettleDeletedOptions)(BOOLEAN Saved);
} ENGINE_BOOT_SERVICES;

/// What the engine's callback code needs of the browser that shows the
/// pages: the engine's own text-mode browser serves until the graphical
/// front end brings its own.
typedef struct {
  /// A driver's submit, discard, exit or reset request from its callback
  /// (ApplyBrowserActionRequest); NULL: a request only ends the callback.
  EFI_STATUS (*ApplyActionRequest)(UINT64 ActionRequest);
  /// Runs after every driver callback, so that form sets the driver changed
  /// are taken into the tables; NULL: nothing runs and EFI_SUCCESS stands
  /// for its result.
  EFI_STATUS (*CallbackFixup)(VOID);
  /// The graphical setup's entry, which SendForm runs over the caller's form
  /// sets and the POST handshake runs when setup is asked for; NULL: SendForm
  /// answers EFI_UNSUPPORTED and the handshake's setup step EFI_NOT_FOUND.
  EFI_STATUS(EFIAPI *RunSetup)(VOID);
  /// The flash update's capsule road, which the POST handshake runs once the
  /// consoles and settings are in: at a flash update boot it flashes the
  /// capsule the firmware handed over and resets, and answers EFI_SUCCESS
  /// when the boot is not one; a failure has been told to the user and POST
  /// goes on. NULL: no capsule is looked for.
  EFI_STATUS(EFIAPI *RunCapsuleUpdate)(VOID);
} ENGINE_FRONTEND_SERVICES;

/**
  Hands the engine the POST side's record; it is copied. The driver entry
  calls it once, before EngineEntry.

  @param Services  The record, or NULL to forget it.
**/
VOID EngineSetBootServices(IN const ENGINE_BOOT_SERVICES *Services OPTIONAL);

/**
  The POST side's record as last handed over; all members NULL before.

  @return The engine's copy, never NULL.
**/
const ENGINE_BOOT_SERVICES *EngineBootServices(VOID);

/**
  Hands the engine the page browser's record; it is copied. The driver entry
  calls it once, before EngineEntry.

  @param Services  The record, or NULL to forget it.
**/
VOID EngineSetFrontEndServices(IN const ENGINE_FRONTEND_SERVICES *Services OPTIONAL);

/**
  The page browser's record as last handed over; all members NULL before.

  @return The engine's copy, never NULL.
**/
const ENGINE_FRONTEND_SERVICES *EngineFrontEndServices(VOID);
