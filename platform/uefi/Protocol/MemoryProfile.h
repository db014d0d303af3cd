/** @file
  MEMORY_PROFILE_PROTOCOL, another platform driver's: the memory module's
  overclocking profiles (availability, the stored choice) and, after the
  table, the name of the active profile.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/// 0 no profile, 1 profile 1, 2 profile 2, 3 both.
typedef UINT8(EFIAPI *MEMORY_PROFILE_AVAILABILITY)(VOID);
typedef EFI_STATUS(EFIAPI *MEMORY_PROFILE_SELECT)(IN UINT8 Choice);
/// *Choice is 255 when none is stored.
typedef EFI_STATUS(EFIAPI *MEMORY_PROFILE_STORED_CHOICE)(OUT UINT8 *Choice);

#define MEMORY_PROFILE_NAME_CHARS 40

typedef struct {
  MEMORY_PROFILE_AVAILABILITY GetAvailability;   ///< slot 0
  MEMORY_PROFILE_SELECT SelectProfile;           ///< slot 1
  MEMORY_PROFILE_STORED_CHOICE GetStoredChoice;  ///< slot 2
  CHAR16 ProfileName[MEMORY_PROFILE_NAME_CHARS]; ///< after the table; terminated
} MEMORY_PROFILE_PROTOCOL;

inline EFI_GUID gMemoryProfileProtocolGuid = {
    0x20E28787, 0xDF32, 0x4BDA, {0xB7, 0xE7, 0xCB, 0xBD, 0xA3, 0x37, 0x1E, 0xF8}};
