// Placeholders until boot options are written: each routine does nothing.
#include "boot/BootOptions.h"

// Answers as an empty option list would: lookups give NULL, the item count is 0, and the routines
// that build or write lists report success without touching a variable.
EFI_STATUS BootLoadOptions(VOID) {
  return EFI_SUCCESS;
}

BOOT_OPTION *BootFindOption(IN UINT16 Number) {
  (void)Number;
  return nullptr;
}

BOOT_OPTION *BootFindDriverOption(IN UINT16 Number) {
  (void)Number;
  return nullptr;
}

BOOLEAN BootIsLegacyOption(IN CONST BOOT_OPTION *Option) {
  (void)Option;
  return FALSE;
}

// The text belongs to the option and is not a copy, so the caller must not free it or keep it
// after the option is gone; a NULL option gives NULL.
CHAR16 *BootGetOptionName(IN BOOT_OPTION *Option) {
  return Option != nullptr ? Option->Description : nullptr;
}

UINT16 BootCountMenuItems(VOID) {
  return 0;
}

CHAR16 *BootGetMenuItemName(IN UINTN Item, IN BOOLEAN InBootOrder) {
  (void)Item;
  (void)InBootOrder;
  return nullptr;
}

BOOLEAN BootIsMenuItemDisabled(IN UINTN Item, IN BOOLEAN InBootOrder, IN UINTN Mode) {
  (void)Item;
  (void)InBootOrder;
  (void)Mode;
  return FALSE;
}

EFI_STATUS BootWriteManagerList(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS BootWriteDriverManagerList(VOID) {
  return EFI_SUCCESS;
}

VOID BootFreeOptions(VOID) {}

EFI_STATUS EFIAPI BootOptionNameWithPort(VOID) {
  return EFI_SUCCESS;
}
