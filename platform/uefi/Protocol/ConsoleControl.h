/** @file
  Console control protocol: switches the console between its text screen and
  the graphics screen (logo, graphical setup).
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_CONSOLE_CONTROL_PROTOCOL EFI_CONSOLE_CONTROL_PROTOCOL;

typedef enum {
  EfiConsoleControlScreenText,
  EfiConsoleControlScreenGraphics,
  EfiConsoleControlScreenMaxValue
} EFI_CONSOLE_CONTROL_SCREEN_MODE;

struct EFI_CONSOLE_CONTROL_PROTOCOL {
  /// Mode is required; GopUgaExists and StdInLocked are optional outputs.
  EFI_STATUS(EFIAPI *GetMode)
  (IN EFI_CONSOLE_CONTROL_PROTOCOL *This, OUT EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
   OUT BOOLEAN *GopUgaExists OPTIONAL, OUT BOOLEAN *StdInLocked OPTIONAL);
  /// @retval EFI_UNSUPPORTED  Graphics mode without a graphics device, or a bad mode.
  EFI_STATUS(EFIAPI *SetMode)
  (IN EFI_CONSOLE_CONTROL_PROTOCOL *This, IN EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);
  EFI_STATUS(EFIAPI *LockStdIn)(IN EFI_CONSOLE_CONTROL_PROTOCOL *This, IN CHAR16 *Password);
};

inline EFI_GUID gEfiConsoleControlProtocolGuid = {
    0xF42F7782, 0x012E, 0x4C12, {0x99, 0x56, 0x49, 0xF9, 0x43, 0x04, 0xF7, 0x21}};
