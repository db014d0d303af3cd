/** @file
  Simple Text Output protocol, its mode record and the text attributes.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/* Describes a text console: a function table whose calls change the screen, and a mode record that
   mirrors the result. A caller asks QueryMode for the size of a mode, selects it with SetMode,
   then sets colours and cursor before writing strings. The driver keeps the record current, so
   callers read it and make changes through the functions. An attribute packs the foreground into
   the low four bits and the background above them. */
typedef struct {
  /* This is a count, so valid mode numbers run from 0 to MaxMode - 1. */
  INT32 MaxMode;
  INT32 Mode;
  INT32 Attribute;
  INT32 CursorColumn;
  INT32 CursorRow;
  BOOLEAN CursorVisible;
} SIMPLE_TEXT_OUTPUT_MODE;

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_STATUS(EFIAPI *Reset)
  (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
  EFI_STATUS(EFIAPI *OutputString)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String);
  /* Checks whether the device can render the string, without printing it. */
  EFI_STATUS(EFIAPI *TestString)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String);
  EFI_STATUS(EFIAPI *QueryMode)
  (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber, OUT UINTN *Columns,
   OUT UINTN *Rows);
  EFI_STATUS(EFIAPI *SetMode)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber);
  EFI_STATUS(EFIAPI *SetAttribute)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute);
  EFI_STATUS(EFIAPI *ClearScreen)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  EFI_STATUS(EFIAPI *SetCursorPosition)
  (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column, IN UINTN Row);
  EFI_STATUS(EFIAPI *EnableCursor)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible);
  SIMPLE_TEXT_OUTPUT_MODE *Mode;
};

#define EFI_BLACK 0x00
#define EFI_BLUE 0x01
#define EFI_GREEN 0x02
#define EFI_CYAN 0x03
#define EFI_RED 0x04
#define EFI_MAGENTA 0x05
#define EFI_BROWN 0x06
#define EFI_LIGHTGRAY 0x07
/* Bright is the intensity bit of a foreground: EFI_BLUE | EFI_BRIGHT is 0x09, EFI_LIGHTBLUE. Over
   black it gives dark gray, hence the shared value. */
#define EFI_BRIGHT 0x08
#define EFI_DARKGRAY 0x08
#define EFI_LIGHTBLUE 0x09
#define EFI_LIGHTGREEN 0x0A
#define EFI_LIGHTCYAN 0x0B
#define EFI_LIGHTRED 0x0C
#define EFI_LIGHTMAGENTA 0x0D
#define EFI_YELLOW 0x0E
#define EFI_WHITE 0x0F
/* These values are already shifted, so they are ORed with a foreground directly and not passed to
   EFI_TEXT_ATTR. */
#define EFI_BACKGROUND_BLACK 0x00
#define EFI_BACKGROUND_BLUE 0x10
#define EFI_BACKGROUND_GREEN 0x20
#define EFI_BACKGROUND_CYAN 0x30
#define EFI_BACKGROUND_RED 0x40
#define EFI_BACKGROUND_MAGENTA 0x50
#define EFI_BACKGROUND_BROWN 0x60
#define EFI_BACKGROUND_LIGHTGRAY 0x70
/* Takes two unshifted colours: EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE) is 0x0F | 0x10 = 0x1F.
   Backgrounds stop at EFI_LIGHTGRAY, 0x07. */
#define EFI_TEXT_ATTR(Foreground, Background) ((Foreground) | ((Background) << 4))

inline EFI_GUID gEfiSimpleTextOutProtocolGuid = {
    0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
