/** @file
  POST UI override protocol: another driver's graphical replacement of the
  setup driver's POST dialogs, progress bar and password prompts. The setup
  driver never installs it; when it is present the post-manager operations
  and the password steps forward their work to it. Members are in slot
  order and take no This pointer: the dialog members receive exactly the
  arguments of the post-manager operation that forwards to them. Slots 3 and
  13 are never called.
**/
#pragma once

#include "platform/uefi/Protocol/PostManager.h"
#include "platform/uefi/UefiSpec.h"

//
// Indices of SetEngineData. The engine hands over each item on every
// forwarding; "input" items carry a value in Input (Output NULL), "output"
// items the address of an engine variable the override may write in Output
// (Input NULL).
//
#define POST_UI_DATA_HII_HANDLE 0 ///< input: the engine's HII package-list handle
/// Input: the language table (LANGUAGE_ENTRY array); Output carries the
/// address of its row count (UINTN), which the override only reads.
#define POST_UI_DATA_LANGUAGES 3
#define POST_UI_DATA_GOP 4                    ///< input: address of the engine's GOP pointer
#define POST_UI_DATA_POST_STATE 5             ///< output: UINTN POST state
#define POST_UI_DATA_LOGO_SHOWN 6             ///< output: BOOLEAN, the logo is on the screen
#define POST_UI_DATA_SCREEN_FLAGS 7           ///< output: POST_SCREEN_FLAGS
#define POST_UI_DATA_BOOT_DISABLED_MARKER 8   ///< output: UINT16
#define POST_UI_DATA_DRIVER_DISABLED_MARKER 9 ///< output: UINT16
#define POST_UI_DATA_BGRT_TABLE 12            ///< output: VOID *, the installed boot graphics table
/// Output: UINTN, the ACPI table key of the boot graphics table. The status
/// of this call decides whether the engine forwards at all.
#define POST_UI_DATA_BGRT_KEY 13

/// The POST screen flags the override may set (index POST_UI_DATA_SCREEN_FLAGS).
typedef struct {
  UINT8 SignOnDone;            ///< the sign-on set-up has run
  UINT8 LogoPlacementOverride; ///< not 0: draw the logo at the offsets and size below
  UINT16 LogoOffsetX;
  UINT16 LogoOffsetY;
  UINT16 LogoWidth;
  UINT16 LogoHeight;
} POST_SCREEN_FLAGS;

static_assert(sizeof(POST_SCREEN_FLAGS) == 10, "the screen flag record is 10 bytes");

typedef EFI_STATUS(EFIAPI *POST_UI_SHOW_MESSAGE_BOX)(IN CHAR16 *Title, IN CHAR16 *Message,
                                                     IN UINT8 Type, OUT UINT8 *Button OPTIONAL);
typedef EFI_STATUS(EFIAPI *POST_UI_START_PROGRESS_BAR)(IN UINTN X, IN UINTN Y, IN UINTN Width,
                                                       IN UINTN Height, IN UINTN Delta);
typedef EFI_STATUS(EFIAPI *POST_UI_STEP_PROGRESS_BAR)(VOID);
typedef EFI_STATUS(EFIAPI *POST_UI_SHOW_INFO_BOX)(IN CHAR16 *Title, IN CHAR16 *Message,
                                                  IN UINTN Seconds, OUT EFI_EVENT *Event OPTIONAL);
typedef EFI_STATUS(EFIAPI *POST_UI_SHOW_MENU)(IN EFI_HII_HANDLE PackageList OPTIONAL,
                                              IN UINT16 TitleId, IN UINT16 HelpId,
                                              IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                                              IN OUT UINT16 *Selection);
typedef EFI_STATUS(EFIAPI *POST_UI_SHOW_MESSAGE_BOX_EX)(
    IN CHAR16 *Title, IN CHAR16 *Message, IN CHAR16 *StatusText OPTIONAL, IN UINT32 ColourType,
    IN UINT8 Kind, IN UINT16 *ButtonIds OPTIONAL, IN UINT16 ButtonCount,
    IN MSGBOX_KEY *CloseKeys OPTIONAL, IN UINT16 CloseKeyCount, OUT UINT8 *Button OPTIONAL,
    OUT MSGBOX_KEY *Key OPTIONAL);
typedef EFI_STATUS(EFIAPI *POST_UI_SHOW_PROGRESS_BOX)(IN UINT8 State, IN CHAR16 *Title,
                                                      IN CHAR16 *Message,
                                                      IN CHAR16 *StatusText OPTIONAL,
                                                      IN UINT8 Percent, IN OUT VOID **Box,
                                                      OUT MSGBOX_KEY *Key OPTIONAL);
typedef EFI_STATUS(EFIAPI *POST_UI_SHOW_TEXT_BOX)(IN EFI_HII_HANDLE PackageList, IN UINT16 TitleId,
                                                  IN TEXT_BOX_ITEM *Items, IN UINT16 Count,
                                                  IN TEXT_BOX_VALIDATE Validate OPTIONAL);

/// Reads a password into Buffer (MaxChars characters and a terminator) at the given cell.
typedef EFI_STATUS(EFIAPI *POST_UI_READ_PASSWORD_TEXT)(IN OUT CHAR16 *Buffer, IN UINTN MaxChars,
                                                       IN UINTN Column, IN UINTN Row,
                                                       IN UINTN Reserved);
/// Draws the password box; returns the cell where the typed text goes.
typedef EFI_STATUS(EFIAPI *POST_UI_DRAW_PASSWORD_BOX)(IN UINT16 TitleId, IN UINTN Width,
                                                      OUT UINTN *Column, OUT UINTN *Row);
/// Shows a password error in the box; Wait: until a key is pressed.
typedef EFI_STATUS(EFIAPI *POST_UI_SHOW_PASSWORD_ERROR)(IN UINTN Width, IN UINT16 StringId,
                                                        IN UINTN Column, IN UINTN Row,
                                                        IN BOOLEAN Wait);
/// Tells the override which image it serves and its system table.
typedef EFI_STATUS(EFIAPI *POST_UI_SET_IMAGE)(IN EFI_HANDLE ImageHandle,
                                              IN EFI_SYSTEM_TABLE *SystemTable);
/// Hands over one engine item (POST_UI_DATA_*); Set is always TRUE.
typedef EFI_STATUS(EFIAPI *POST_UI_SET_ENGINE_DATA)(IN UINTN Index, IN BOOLEAN Set,
                                                    IN VOID *Input OPTIONAL,
                                                    IN VOID *Output OPTIONAL);
/**
  The whole password prompt.

  @param Mode      0 at boot, 1 on setup entry.
  @param Attempts  Wrong entries so far; updated.

  @return The access level: 0 none, 1 user, 2 administrator.
**/
typedef UINT32(EFIAPI *POST_UI_PASSWORD_PROMPT)(IN UINTN Mode, IN OUT UINTN *Attempts,
                                                IN UINTN Reserved);

typedef struct {
  POST_UI_SHOW_MESSAGE_BOX ShowMessageBox;       ///< 0
  POST_UI_START_PROGRESS_BAR StartProgressBar;   ///< 1
  POST_UI_STEP_PROGRESS_BAR StepProgressBar;     ///< 2
  VOID *Reserved3;                               ///< 3
  POST_UI_SHOW_INFO_BOX ShowInfoBox;             ///< 4
  POST_UI_SHOW_MENU ShowMenu;                    ///< 5
  POST_UI_SHOW_MESSAGE_BOX_EX ShowMessageBoxEx;  ///< 6
  POST_UI_SHOW_PROGRESS_BOX ShowProgressBox;     ///< 7
  POST_UI_SHOW_TEXT_BOX ShowTextBox;             ///< 8
  POST_UI_READ_PASSWORD_TEXT ReadPasswordText;   ///< 9
  POST_UI_DRAW_PASSWORD_BOX DrawPasswordBox;     ///< 10
  POST_UI_SHOW_PASSWORD_ERROR ShowPasswordError; ///< 11
  POST_UI_SET_IMAGE SetImage;                    ///< 12
  VOID *Reserved13;                              ///< 13
  POST_UI_SET_ENGINE_DATA SetEngineData;         ///< 14
  POST_UI_PASSWORD_PROMPT PasswordPrompt;        ///< 15
} ORN_POST_UI_OVERRIDE_PROTOCOL;

static_assert(__builtin_offsetof(ORN_POST_UI_OVERRIDE_PROTOCOL, PasswordPrompt) == 15 * 8,
              "members sit in their slots");

inline EFI_GUID gOrnPostUiOverrideProtocolGuid = {
    0x113FD31A, 0xBE8B, 0x418B, {0xB0, 0x34, 0x7E, 0xAF, 0xE5, 0xC6, 0x0C, 0x99}};
