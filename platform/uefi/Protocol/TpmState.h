/** @file
  The TPM driver's state record, published as the protocol's interface: the
  bytes setup shows on its Trusted Computing page.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  UINT8 State[24]; ///< device, version and policy bytes; their meaning is the TPM driver's
  UINT32 PcrBanks; ///< bit per supported PCR bank (SHA-1, SHA-256, SHA-384, SHA-512, SM3)
} ORN_TPM_STATE_PROTOCOL;

static_assert(sizeof(ORN_TPM_STATE_PROTOCOL) == 28, "the TPM state record is 28 bytes");

// clang-format off
#define ORN_TPM_STATE_PROTOCOL_GUID \
  {0xBB6CBEFF, 0xE072, 0x40D2, {0xA6, 0xEB, 0xBA, 0xB7, 0x5B, 0xDE, 0x87, 0xE7}}
// clang-format on
inline EFI_GUID gOrnTpmStateProtocolGuid = ORN_TPM_STATE_PROTOCOL_GUID;
