/** @file
  HWM_REGISTER_ACCESS_PROTOCOL, another platform driver's: byte access to
  the Super I/O hardware monitor's banked registers.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef EFI_STATUS(EFIAPI *HWM_REGISTER_READ)(IN UINT8 Bank, IN UINT8 Register, OUT UINT8 *Value);
typedef EFI_STATUS(EFIAPI *HWM_REGISTER_WRITE)(IN UINT8 Bank, IN UINT8 Register, IN UINT8 Value);
/// The chip's own operations the setup driver does not use.
typedef EFI_STATUS(EFIAPI *HWM_REGISTER_OTHER)(VOID);

typedef struct {
  HWM_REGISTER_OTHER EnterConfig;   ///< slot 0
  HWM_REGISTER_OTHER ExitConfig;    ///< slot 1
  HWM_REGISTER_OTHER Lock;          ///< slot 2
  HWM_REGISTER_OTHER Unlock;        ///< slot 3
  HWM_REGISTER_READ ReadRegister;   ///< slot 4
  HWM_REGISTER_WRITE WriteRegister; ///< slot 5
} HWM_REGISTER_ACCESS_PROTOCOL;

inline EFI_GUID gHwmRegisterAccessProtocolGuid = {
    0x6903637D, 0xEDB3, 0x4B98, {0xA0, 0xC3, 0xD4, 0xAC, 0x7E, 0x87, 0x8B, 0xC3}};
