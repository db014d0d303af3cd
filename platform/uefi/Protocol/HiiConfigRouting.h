/** @file
  HII Configuration Routing protocol: carries configuration strings between
  their users and the drivers that own the storage (through each driver's
  HII Config Access protocol), and converts between configuration strings
  and the byte blocks of buffer storage. Members in the specification's
  order.

  A configuration string is CHAR16 text:
    GUID=<32 hex>&NAME=<4 hex per character>&PATH=<device path bytes in hex>
  followed by "&OFFSET=<hex>&WIDTH=<hex>[&VALUE=<hex>]" blocks (buffer
  storage) or "&<name>[=<value>]" pairs (name/value storage). Several such
  sections may follow one another, each starting at its own "GUID=".
**/
#pragma once

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/UefiSpec.h"

typedef struct EFI_HII_CONFIG_ROUTING_PROTOCOL EFI_HII_CONFIG_ROUTING_PROTOCOL;

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  /// Sends each section of Request to the driver its PATH names; *Results is
  /// new pool. *Progress points at the first character not handled.
  EFI_STATUS(EFIAPI *ExtractConfig)
  (IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Request,
   OUT EFI_STRING *Progress, OUT EFI_STRING *Results);
  /// The whole current configuration of every driver that has storage.
  EFI_STATUS(EFIAPI *ExportConfig)
  (IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, OUT EFI_STRING *Results);
  /// Sends each section of Configuration to the driver its PATH names.
  EFI_STATUS(EFIAPI *RouteConfig)
  (IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Configuration,
   OUT EFI_STRING *Progress);
  /// Answers a request from a block: every OFFSET/WIDTH gets its VALUE.
  EFI_STATUS(EFIAPI *BlockToConfig)
  (IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigRequest,
   IN CONST UINT8 *Block, IN CONST UINTN BlockSize, OUT EFI_STRING *Config,
   OUT EFI_STRING *Progress);
  /// Writes every VALUE of a response into Block; *BlockSize is in-out.
  EFI_STATUS(EFIAPI *ConfigToBlock)
  (IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
   IN OUT UINT8 *Block, IN OUT UINTN *BlockSize, OUT EFI_STRING *Progress);
  /// The ALTCFG section of ConfigResp for one storage and one default id
  /// (NULL: the plain configuration), with its header; new pool.
  EFI_STATUS(EFIAPI *GetAltConfig)
  (IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
   IN CONST EFI_GUID *Guid, IN CONST EFI_STRING Name, IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
   IN CONST UINT16 *AltCfgId, OUT EFI_STRING *AltCfgResp);
};

inline EFI_GUID gEfiHiiConfigRoutingProtocolGuid = {
    0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
