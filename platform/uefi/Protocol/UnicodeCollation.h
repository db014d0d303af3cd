/** @file
  Unicode Collation 2 protocol: case-insensitive comparison, pattern
  matching and case conversion of UCS-2 strings in one language. Members in
  the specification's order.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_UNICODE_COLLATION_PROTOCOL EFI_UNICODE_COLLATION_PROTOCOL;

struct EFI_UNICODE_COLLATION_PROTOCOL {
  /// <0, 0 or >0 as String1 sorts before, with or after String2, ignoring case.
  INTN(EFIAPI *StriColl)
  (IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *String1, IN CHAR16 *String2);
  /// TRUE when String matches Pattern (* ? [set] wild cards), ignoring case.
  BOOLEAN(EFIAPI *MetaiMatch)
  (IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *String, IN CHAR16 *Pattern);
  /// Converts String to lower case in place.
  VOID(EFIAPI *StrLwr)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN OUT CHAR16 *String);
  /// Converts String to upper case in place.
  VOID(EFIAPI *StrUpr)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN OUT CHAR16 *String);
  /// FAT 8.3 name bytes to a string.
  VOID(EFIAPI *FatToStr)
  (IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN UINTN FatSize, IN CHAR8 *Fat, OUT CHAR16 *String);
  /// A string to FAT 8.3 name bytes; TRUE when characters had to be replaced.
  BOOLEAN(EFIAPI *StrToFat)
  (IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *String, IN UINTN FatSize, OUT CHAR8 *Fat);
  /// RFC 4646 codes of the languages the protocol serves, ';'-separated.
  CHAR8 *SupportedLanguages;
};

inline EFI_GUID gEfiUnicodeCollation2ProtocolGuid = {
    0xA4C751FC, 0x23AE, 0x4C3E, {0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49}};

/// The older Unicode Collation protocol: the same member table, ISO 639-2 language codes.
inline EFI_GUID gEfiUnicodeCollationProtocolGuid = {
    0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
