/** @file
  The password control's encoding of typed passwords into their stored form.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The default of HOOK_ENCODE_PASSWORD: encodes a CHAR16 password field in place.
  It runs through the hook's two-argument shape, so the size in bytes travels
  in the second pointer-sized argument.

  @param Buffer  The CHAR16 field.
  @param Size    Its size in bytes, as (VOID *)(UINTN)Size.

  @retval EFI_SUCCESS  The field is encoded.
**/
EFI_STATUS EFIAPI PwdEncodeDefault(IN OUT VOID *Buffer, IN VOID *Size);
