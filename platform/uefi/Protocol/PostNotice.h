/** @file
  Another platform driver's POST notice (for example after a failed
  overclock) and the check that decides whether it is shown. Those drivers
  own the interfaces; only the members the setup driver calls are laid down.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/// A platform notice shown at POST.
typedef struct {
  UINT8 Revision;
  UINT8 Pending1; ///< byte 1: a notice is pending
  UINT8 Pending2; ///< byte 2: a second kind of notice is pending
  UINT8 Reserved[5];
  /// Shows the notice; *Choice 1 asks for setup.
  EFI_STATUS(EFIAPI *Show)(OUT UINT8 *Choice);
  /// Prepares the notice without showing it.
  EFI_STATUS(EFIAPI *Prepare)(VOID);
} ORN_POST_NOTICE_PROTOCOL;

inline EFI_GUID gOrnPostNoticeProtocolGuid = {
    0x3EBBF3E6, 0x455B, 0x4526, {0x86, 0x45, 0xAE, 0x5D, 0xF3, 0x27, 0xFB, 0xCD}};

/// Decides whether the notice is shown: EFI_SUCCESS lets a pending notice through.
typedef struct {
  EFI_STATUS(EFIAPI *Check)(IN ORN_POST_NOTICE_PROTOCOL *Notice);
} ORN_POST_NOTICE_CHECK_PROTOCOL;

inline EFI_GUID gOrnPostNoticeCheckProtocolGuid = {
    0xE9B69347, 0x0A01, 0x43BE, {0x99, 0xC1, 0x85, 0xC0, 0xE1, 0x46, 0xD4, 0xE0}};

/// The status the notice's Show answers when the user chose setup.
#define POST_NOTICE_ENTER_SETUP ((EFI_STATUS)0x88000001u)
