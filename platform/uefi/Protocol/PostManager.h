/** @file
  Post-manager protocol: the setup driver's services for the platform's boot
  manager and other firmware modules during POST. Slot 0 is the POST
  handshake; the others print POST messages, draw text on the graphics
  screen, run a progress bar and show the setup driver's dialogs. Members
  are in slot order; the layout is fixed because other drivers (and the
  graphical front end, which swaps some members while it runs) index it.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/UefiSpec.h"

typedef struct ORN_POST_MANAGER_PROTOCOL ORN_POST_MANAGER_PROTOCOL;

/// A key as the dialogs report it and take their close keys.
typedef struct {
  UINT16 ScanCode;
  UINT16 UnicodeChar;
  UINT32 ShiftState;
} MSGBOX_KEY;

static_assert(sizeof(MSGBOX_KEY) == 8, "a dialog key is 8 bytes");

/// Called with the item's context when a menu item is chosen.
typedef VOID(EFIAPI *LIST_MENU_CALLBACK)(IN VOID *Context);

/// One row of a menu: string id 0 is a separator line.
typedef struct {
  UINT16 StringId;
  UINT16 Reserved;
  UINT16 HotKeyScanCode; ///< scan code, character and shift state all 0: no hot key
  UINT16 HotKeyChar;
  UINT32 HotKeyShiftState;
  UINT32 Pad;
  LIST_MENU_CALLBACK Callback;
  VOID *Context;
  UINT8 Attribute; ///< 0 normal, 1 greyed, 2 hot key only, 3 hidden
} LIST_MENU_ITEM;

static_assert(sizeof(LIST_MENU_ITEM) == 40 && __builtin_offsetof(LIST_MENU_ITEM, Callback) == 16,
              "a menu row is 40 bytes");

/// One field of a text box.
typedef struct {
  UINT16 PromptId;
  UINT8 MaxLength; ///< characters, at least 1
  UINT8 Class;     ///< 1 digits, 2 letters, 3 both, 4 the validation callback decides, other: all
  UINT8 Hidden;    ///< not 0: echoed as '*'
  CHAR16 *Text;    ///< initial and final text, MaxLength + 1 characters
} TEXT_BOX_ITEM;

static_assert(sizeof(TEXT_BOX_ITEM) == 16, "a text-box field is 16 bytes");

/// Returns non-zero to accept Char typed into field Index (class 4 fields).
typedef BOOLEAN(EFIAPI *TEXT_BOX_VALIDATE)(IN UINT16 Index, IN CHAR16 Char, IN CHAR16 *Text);

// Every member needs the console output unless its comment says otherwise;
// without one it returns EFI_NOT_READY.

/// The POST handshake: enters setup, honours a boot-flow request or boots (no console needed).
typedef EFI_STATUS(EFIAPI *ORN_POST_RUN_BOOT_FLOW)(VOID);
/// Prints Text as new lines of the POST message window.
/// @retval EFI_UNSUPPORTED  POST messages are disabled (setup runs).
typedef EFI_STATUS(EFIAPI *ORN_POST_PRINT_MESSAGE)(IN CHAR16 *Text);
/// Prints Text at the POST cursor; only Mode 1 is accepted (else EFI_UNSUPPORTED).
typedef EFI_STATUS(EFIAPI *ORN_POST_PRINT_MESSAGE_AT_CURSOR)(IN CHAR16 *Text, IN UINTN Mode);
/// Draws Text, 19 pixels high, on the graphics screen while the logo is shown.
typedef EFI_STATUS(EFIAPI *ORN_POST_PRINT_GRAPHIC_TEXT)(
    IN CHAR16 *Text, IN UINTN X, IN UINTN Y, IN UINTN Placement,
    IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground, IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background);
/// A message box; *Button receives the button chosen (0xFF: none).
typedef EFI_STATUS(EFIAPI *ORN_POST_SHOW_MESSAGE_BOX)(IN CHAR16 *Title, IN CHAR16 *Message,
                                                      IN UINT8 Type, OUT UINT8 *Button OPTIONAL);
/// Switches from the logo to the POST text view, once (no console needed).
typedef EFI_STATUS(EFIAPI *ORN_POST_ENTER_POST_SCREEN)(VOID);
/// @retval EFI_UNSUPPORTED  The position lies outside the text geometry (no console needed).
typedef EFI_STATUS(EFIAPI *ORN_POST_SET_CURSOR)(IN UINTN Column, IN UINTN Row);
/// The POST cursor, clamped to the geometry (no console needed).
/// @retval EFI_INVALID_PARAMETER  An output is NULL.
typedef EFI_STATUS(EFIAPI *ORN_POST_GET_CURSOR)(OUT UINTN *Column, OUT UINTN *Row);
/// Sets up the POST progress bar (no console needed).
typedef EFI_STATUS(EFIAPI *ORN_POST_START_PROGRESS_BAR)(IN UINTN X, IN UINTN Y, IN UINTN Width,
                                                        IN UINTN Height, IN UINTN Delta);
/// Advances the POST progress bar by one step (no console needed).
typedef EFI_STATUS(EFIAPI *ORN_POST_STEP_PROGRESS_BAR)(VOID);
/// The POST state word (no console needed); the one member that returns no status.
typedef UINT32(EFIAPI *ORN_POST_GET_POST_STATE)(VOID);
/// An information box that closes itself after Seconds; *Event is signalled then.
typedef EFI_STATUS(EFIAPI *ORN_POST_SHOW_INFO_BOX)(IN CHAR16 *Title, IN CHAR16 *Message,
                                                   IN UINTN Seconds, OUT EFI_EVENT *Event OPTIONAL);
/// Sets the attribute of later POST text (no console needed).
typedef EFI_STATUS(EFIAPI *ORN_POST_SET_TEXT_ATTRIBUTE)(IN UINT8 Attribute);
/// A menu of Count items; *Selection is the initial and the chosen index.
/// @retval EFI_NOT_READY  Also before POST is ready.
typedef EFI_STATUS(EFIAPI *ORN_POST_SHOW_MENU)(IN EFI_HII_HANDLE PackageList OPTIONAL,
                                               IN UINT16 TitleId, IN UINT16 HelpId,
                                               IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                                               IN OUT UINT16 *Selection);
/// A message box with the caller's buttons and close keys.
typedef EFI_STATUS(EFIAPI *ORN_POST_SHOW_MESSAGE_BOX_EX)(
    IN CHAR16 *Title, IN CHAR16 *Message, IN CHAR16 *StatusText OPTIONAL, IN UINT32 ColourType,
    IN UINT8 Kind, IN UINT16 *ButtonIds OPTIONAL, IN UINT16 ButtonCount,
    IN MSGBOX_KEY *CloseKeys OPTIONAL, IN UINT16 CloseKeyCount, OUT UINT8 *Button OPTIONAL,
    OUT MSGBOX_KEY *Key OPTIONAL);
/// State 1 opens a progress box (*Box receives it), 2 updates it, 3 closes it.
typedef EFI_STATUS(EFIAPI *ORN_POST_SHOW_PROGRESS_BOX)(IN UINT8 State, IN CHAR16 *Title,
                                                       IN CHAR16 *Message,
                                                       IN CHAR16 *StatusText OPTIONAL,
                                                       IN UINT8 Percent, IN OUT VOID **Box,
                                                       OUT MSGBOX_KEY *Key OPTIONAL);
/// The attribute of POST text (no console needed).
typedef EFI_STATUS(EFIAPI *ORN_POST_GET_TEXT_ATTRIBUTE)(OUT UINT8 *Attribute);
/// A box of Count editable fields.
typedef EFI_STATUS(EFIAPI *ORN_POST_SHOW_TEXT_BOX)(IN EFI_HII_HANDLE PackageList, IN UINT16 TitleId,
                                                   IN TEXT_BOX_ITEM *Items, IN UINT16 Count,
                                                   IN TEXT_BOX_VALIDATE Validate OPTIONAL);

struct ORN_POST_MANAGER_PROTOCOL {
  ORN_POST_RUN_BOOT_FLOW RunBootFlow;                    // 0
  ORN_POST_PRINT_MESSAGE PrintMessage;                   // 1
  ORN_POST_PRINT_MESSAGE_AT_CURSOR PrintMessageAtCursor; // 2
  ORN_POST_PRINT_GRAPHIC_TEXT PrintGraphicText;          // 3
  ORN_POST_SHOW_MESSAGE_BOX ShowMessageBox;              // 4
  ORN_POST_ENTER_POST_SCREEN EnterPostScreen;            // 5
  ORN_POST_SET_CURSOR SetCursor;                         // 6
  ORN_POST_GET_CURSOR GetCursor;                         // 7
  ORN_POST_START_PROGRESS_BAR StartProgressBar;          // 8
  ORN_POST_STEP_PROGRESS_BAR StepProgressBar;            // 9
  ORN_POST_GET_POST_STATE GetPostState;                  // 10
  ORN_POST_SHOW_INFO_BOX ShowInfoBox;                    // 11
  ORN_POST_SET_TEXT_ATTRIBUTE SetTextAttribute;          // 12
  ORN_POST_SHOW_MENU ShowMenu;                           // 13
  ORN_POST_SHOW_MESSAGE_BOX_EX ShowMessageBoxEx;         // 14
  ORN_POST_SHOW_PROGRESS_BOX ShowProgressBox;            // 15
  ORN_POST_GET_TEXT_ATTRIBUTE GetTextAttribute;          // 16
  ORN_POST_SHOW_TEXT_BOX ShowTextBox;                    // 17
};

static_assert(sizeof(ORN_POST_MANAGER_PROTOCOL) == 18 * sizeof(VOID *),
              "the post manager has 18 slots");

inline EFI_GUID gOrnPostManagerProtocolGuid = {
    0x8A91B1E1, 0x56C7, 0x4ADC, {0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF}};
