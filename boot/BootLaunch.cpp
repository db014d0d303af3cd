// Placeholders until the boot launcher is written.
#include "boot/BootLaunch.h"

// The three launch routines answer with an error and leave their arguments unread, so a caller
// sees a failed attempt and keeps control; the two hot-key routines report nothing and change no
// state.
EFI_STATUS BootLaunchByNumber(IN UINT16 Number, IN UINT16 *Order OPTIONAL, IN UINTN OrderCount) {
  (void)Number;
  (void)Order;
  (void)OrderCount;
  return EFI_NOT_FOUND;
}

EFI_STATUS BootLaunchMenuItem(IN UINT32 Item) {
  (void)Item;
  return EFI_NOT_FOUND;
}

EFI_STATUS BootLaunchOption(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN VOID *LoadOptions OPTIONAL,
                            IN UINTN LoadOptionsSize, IN BOOLEAN Report) {
  (void)DevicePath;
  (void)LoadOptions;
  (void)LoadOptionsSize;
  (void)Report;
  return EFI_UNSUPPORTED;
}

VOID BootLoadHotkeys(VOID) {}

VOID BootAddHotkey(IN CONST CHAR16 *VariableName) {
  (void)VariableName;
}
