/** @file
  The platform-register service of another platform driver: bytes of the
  board's platform registers (0x83B0 holds the board type).
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct VELK_PLATFORM_REGISTER_PROTOCOL VELK_PLATFORM_REGISTER_PROTOCOL;

typedef EFI_STATUS(EFIAPI *VELK_PLATFORM_REGISTER_WRITE)(IN VELK_PLATFORM_REGISTER_PROTOCOL *This,
                                                         IN UINT32 Register, IN UINT8 Value);
typedef EFI_STATUS(EFIAPI *VELK_PLATFORM_REGISTER_READ)(IN VELK_PLATFORM_REGISTER_PROTOCOL *This,
                                                        IN UINT32 Register, OUT UINT8 *Value);

struct VELK_PLATFORM_REGISTER_PROTOCOL {
  VELK_PLATFORM_REGISTER_WRITE WriteRegister; ///< slot 0
  VELK_PLATFORM_REGISTER_READ ReadRegister;   ///< slot 1
};

/// The register whose low four bits are the board type and bit 7 a flag.
#define PLATFORM_REGISTER_BOARD_TYPE 0x83B0

inline EFI_GUID gVelkPlatformRegisterProtocolGuid = {
    0x9851740C, 0x22E0, 0x440D, {0x90, 0x90, 0xEF, 0x2D, 0x71, 0xC2, 0x51, 0xC9}};
