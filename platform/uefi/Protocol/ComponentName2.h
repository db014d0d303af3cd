/** @file
  Component Name 2 and Component Name protocols: the readable names of a
  driver and of the controllers it manages. Component Name 2 takes RFC 4646
  language tags ("en-US"), the older Component Name ISO 639-2 codes ("eng").
  Both have the same members, in the specification's order.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME2_PROTOCOL;

struct EFI_COMPONENT_NAME2_PROTOCOL {
  /// @retval EFI_UNSUPPORTED  The driver has no name in Language.
  EFI_STATUS(EFIAPI *GetDriverName)
  (IN EFI_COMPONENT_NAME2_PROTOCOL *This, IN CHAR8 *Language, OUT CHAR16 **DriverName);
  /// The name of ControllerHandle (ChildHandle NULL) or of one of its children.
  /// @retval EFI_UNSUPPORTED  The driver does not manage the controller, or has
  ///                          no name in Language.
  EFI_STATUS(EFIAPI *GetControllerName)
  (IN EFI_COMPONENT_NAME2_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
   IN EFI_HANDLE ChildHandle OPTIONAL, IN CHAR8 *Language, OUT CHAR16 **ControllerName);
  /// The languages the driver has names in: ';'-separated tags (Component
  /// Name 2) or concatenated three-letter codes (Component Name).
  CHAR8 *SupportedLanguages;
};

/// The older protocol: same layout, ISO 639-2 language codes.
typedef EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME_PROTOCOL;

inline EFI_GUID gEfiComponentName2ProtocolGuid = {
    0x6A7A5CFF, 0xE8D9, 0x4F70, {0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14}};
inline EFI_GUID gEfiComponentNameProtocolGuid = {
    0x107A772C, 0xD5E1, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
