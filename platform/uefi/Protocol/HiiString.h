/** @file
  HII String protocol: reads, adds and changes the strings of a registered
  package list, one string package per language. Members in the
  specification's order.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/UefiSpec.h"

typedef struct EFI_HII_STRING_PROTOCOL EFI_HII_STRING_PROTOCOL;

struct EFI_HII_STRING_PROTOCOL {
  /// Adds String under a new id to every language of the list; Language's
  /// package gets String, the others get it too so the id exists everywhere.
  EFI_STATUS(EFIAPI *NewString)
  (IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
   OUT EFI_STRING_ID *StringId, IN CONST CHAR8 *Language, IN CONST CHAR16 *LanguageName OPTIONAL,
   IN CONST EFI_STRING String, IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL);
  /// StringSize is in bytes, the terminating NUL included.
  EFI_STATUS(EFIAPI *GetString)
  (IN CONST EFI_HII_STRING_PROTOCOL *This, IN CONST CHAR8 *Language, IN EFI_HII_HANDLE PackageList,
   IN EFI_STRING_ID StringId, OUT EFI_STRING String, IN OUT UINTN *StringSize,
   OUT EFI_FONT_INFO **StringFontInfo OPTIONAL);
  EFI_STATUS(EFIAPI *SetString)
  (IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList, IN EFI_STRING_ID StringId,
   IN CONST CHAR8 *Language, IN CONST EFI_STRING String,
   IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL);
  /// Languages is a ';'-separated ASCII list with a terminating NUL; sizes in bytes.
  EFI_STATUS(EFIAPI *GetLanguages)
  (IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList, IN OUT CHAR8 *Languages,
   IN OUT UINTN *LanguagesSize);
  EFI_STATUS(EFIAPI *GetSecondaryLanguages)
  (IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
   IN CONST CHAR8 *PrimaryLanguage, IN OUT CHAR8 *SecondaryLanguages,
   IN OUT UINTN *SecondaryLanguagesSize);
};

inline EFI_GUID gEfiHiiStringProtocolGuid = {
    0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};
