/** @file
  The UEFI Shell's interfaces, only by GUID: the boot side watches for
  either to learn that a shell has started.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// EFI_SHELL_PROTOCOL (UEFI Shell 2.0).
inline EFI_GUID gEfiShellProtocolGuid = {
    0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}};
/// The shell interface of the 1.0 shells.
inline EFI_GUID gEfiShellInterfaceGuid = {
    0x47C7B223, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
