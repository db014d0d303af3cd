/** @file
  The graphical setup's shell: it takes the screen for setup (a 1024-wide
  mode, the design scale, the frame buffer), connects the firmware's
  pointer device and the interface-image package, builds the desktop and the
  shared pages, runs the application's main loop, and on the way out blanks
  the screen, tears the graphical state down and resets when a reset is
  owed.
**/
#pragma once

// gScreenWidth and gScreenHeight, the resolution of the mode setup draws on.
#include "frontend/nodes/StyleTable.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "platform/uefi/Uefi.h"

/// What the shell needs of the firmware update, which lies above the front
/// end; the driver entry fills it once. A NULL member leaves its step out.
typedef struct {
  /// The flash utility (opened by the flash-update and recovery boot modes,
  /// EnterZoUpdate = 1 and command 39).
  EFI_STATUS(EFIAPI *FlashMain)(VOID);
  /// The boot mode of the HOB list's phase-handoff HOB.
  UINT32 (*BootMode)(VOID);
} GUI_SHELL_SERVICES;

/// Boot modes that open the flash utility instead of the setup pages.
#define SHELL_BOOT_MODE_FLASH_UPDATE 0x12
#define SHELL_BOOT_MODE_RECOVERY 0x20

/// The reset-control port and the bits the shell reads and writes there.
#define SHELL_RESET_PORT 0xCF9
#define SHELL_RESET_PORT_FULL 0x08
#define SHELL_RESET_PORT_COLD_RESET 0x0E

/// The Graphics Output setup draws on.
extern EFI_GRAPHICS_OUTPUT_PROTOCOL *gGopProtocol;
/// The firmware's pointer device; NULL when setup found none.
extern POINTER_DEVICE_PROTOCOL *gPointerProtocol;
/// Set once the engine's setup pages were loaded (they are torn down on leaving).
extern BOOLEAN gSetupPagesReady;

/// The variable that asks the next setup entry to open the flash utility.
inline EFI_GUID gEnterZoUpdateVariableGuid = {
    0x96569704, 0xFCF8, 0x4D11, {0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7}};

/**
  Hands the shell its services; the record is copied.

  @param Services  The record, or NULL to forget it.
**/
VOID ShellSetServices(IN const GUI_SHELL_SERVICES *Services OPTIONAL);

/**
  The graphical setup: takes the screen and the pointer, runs setup until
  its main loop ends, then leaves (black screen, tear-down, and the reset
  when gResetOnExit is set: it does not return then).

  @retval EFI_SUCCESS    Setup ran and ended without a reset.
  @retval EFI_NOT_FOUND  No Graphics Output or no pointer device: nothing
                         graphical was built and the caller keeps control.
**/
EFI_STATUS EFIAPI GuiSetupMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

/**
  Builds the desktop, the compositor, the shared pages and the fonts, runs
  the boot menu or the flash utility when POST asked for them, opens the
  setup pages and runs the main loop until it quits. The post-manager's
  dialogs are the graphical ones while it runs.
**/
VOID RunGuiSetup(VOID);

/// Releases the pointer device, the on-screen keyboard window and the fonts.
VOID GuiSetupTeardown(VOID);

/**
  Sets the first mode of gGopProtocol whose horizontal resolution is 1024;
  the mode stays when there is none (or the protocol is missing).

  @retval EFI_SUCCESS    A 1024-wide mode is set.
  @retval EFI_NOT_FOUND  No mode is 1024 wide, or there is no protocol; nothing changed.
  @return SetMode's failure.
**/
EFI_STATUS SelectVideoMode1024(VOID);

/**
  The design scale for a Width x Height screen: gScaleX = Width / 1024 and
  gScaleY = Height / 768 in single precision; exactly 1024 x 768 gives 1.0
  for both (whatever an earlier entry left there).
**/
VOID ShellSetDesignScale(IN UINT32 Width, IN UINT32 Height);

/**
  Reads the three setup fonts from the firmware volumes into the font table,
  in the order found; a missing or empty font is passed over.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS LoadSetupFonts(VOID);

/**
  Reads an HII string into a pool buffer the caller owns, growing it once
  when the string does not fit.

  @param PackageList  The strings' package list.
  @param Id           The string.
  @param Size         In: the buffer's size in bytes (set to 0 for a NULL buffer); out: the
string's.
  @param Buffer       In/out: the buffer (freed and replaced when it grows).

  @retval EFI_SUCCESS           *Buffer holds the string.
  @retval EFI_OUT_OF_RESOURCES  The larger buffer could not be had (*Buffer is NULL then).
  @retval EFI_INVALID_PARAMETER Size or Buffer is NULL.
  @return The string read's other failures, unchanged.
**/
EFI_STATUS HiiStringReadGrowBuffer(IN EFI_HII_HANDLE PackageList, IN UINT16 Id, IN OUT UINTN *Size,
                                   IN OUT CHAR16 **Buffer);

/**
  The way out of the graphical setup once its loop has ended: a black
  screen, GuiSetupTeardown, the glyph caches purged, the engine's setup
  state torn down when it was loaded; then, with gResetOnExit, the reset
  (HOOK_BEFORE_RESET, then 0x0E to port 0xCF9 when its bit 3 reads set, else
  a cold ResetSystem).

  @retval EFI_SUCCESS  No reset was owed (or the reset returned, as a
                       hosted board's may not).
**/
EFI_STATUS ShellLeave(VOID);

/// The graphical boot menu POST asked for: shown over the saved screen, then the boot.
VOID ShowGuiBootMenu(VOID);

/**
  Hands the pointer to a boot attempt or a text-mode popup (its state saved,
  the device disabled), or takes it back (both modes again, its state
  restored). Nothing without a pointer device.

  @param[in] ToOthers  TRUE to hand it over, FALSE to take it back.
**/
VOID PointerHandOver(IN BOOLEAN ToOthers);

/**
  The boot menu's list: one row per boot-menu item, then "Enter Setup", over
  the blank page. Esc runs HOOK_BEFORE_BOOT; "Enter Setup" sets gEnterSetup;
  another row becomes gBootMenuChoice.

  @return The list popup's status (EFI_SUCCESS also when so many items leave
          no room for "Enter Setup" and nothing is shown).
**/
EFI_STATUS BuildBootMenuList(VOID);
