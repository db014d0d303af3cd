/** @file
  The alternate OS loader service: asks, before an EFI boot, that a loader
  kept in a folder of a fixed disk's EFI directory starts instead.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

#define ORN_ALT_LOADER_FOLDER_CHARS 64
/// A request that the loader of Folder starts.
#define ORN_ALT_LOADER_STATE_REQUESTED 1

#pragma pack(push, 1)
typedef struct {
  UINT8 State;
  CHAR16 Folder[ORN_ALT_LOADER_FOLDER_CHARS]; ///< NUL-terminated folder under \EFI
} ORN_ALT_LOADER_REQUEST;
#pragma pack(pop)

typedef struct {
  EFI_STATUS(EFIAPI *Initialize)(VOID);
  /// Setup is about to open.
  EFI_STATUS(EFIAPI *NotifySetupEntry)(VOID);
  /// TRUE when the alternate loader may run on this boot.
  BOOLEAN(EFIAPI *IsEnabled)(VOID);
  EFI_STATUS(EFIAPI *GetRequest)(OUT ORN_ALT_LOADER_REQUEST *Request);
} ORN_ALT_LOADER_PROTOCOL;

// clang-format off
#define ORN_ALT_LOADER_PROTOCOL_GUID \
  {0x473A2909, 0xED0E, 0x4A61, {0x87, 0x92, 0xDC, 0x33, 0x83, 0xC8, 0xC0, 0x1A}}
/// Signalled just before the alternate loader starts.
#define ORN_ALT_LOADER_START_EVENT_GUID \
  {0x3677770F, 0xEFB2, 0x43B2, {0xB8, 0xAE, 0xB3, 0x02, 0xE9, 0x60, 0x48, 0x82}}
// clang-format on
inline EFI_GUID gOrnAltLoaderProtocolGuid = ORN_ALT_LOADER_PROTOCOL_GUID;
inline EFI_GUID gOrnAltLoaderStartEventGuid = ORN_ALT_LOADER_START_EVENT_GUID;
