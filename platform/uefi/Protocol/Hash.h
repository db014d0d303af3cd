/** @file
  The platform's hash service: one digest of a buffer with the algorithm a
  GUID names.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  /// Digest must hold the algorithm's digest size (32 bytes for SHA-256).
  EFI_STATUS(EFIAPI *Hash)
  (IN const EFI_GUID *Algorithm, IN const VOID *Data, IN UINTN Size, OUT UINT8 *Digest);
} ORN_HASH_PROTOCOL;

// clang-format off
#define ORN_HASH_PROTOCOL_GUID \
  {0x5F87BA17, 0x957D, 0x433D, {0x9E, 0x15, 0xC0, 0xE7, 0xC8, 0x79, 0x88, 0x99}}
#define ORN_HASH_ALGORITHM_SHA256_GUID \
  {0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}}
// clang-format on
inline EFI_GUID gOrnHashProtocolGuid = ORN_HASH_PROTOCOL_GUID;
inline EFI_GUID gOrnHashAlgorithmSha256Guid = ORN_HASH_ALGORITHM_SHA256_GUID;
