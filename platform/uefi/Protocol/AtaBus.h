/** @file
  The platform SATA driver's ATA bus protocol. That driver owns the
  interface and its device records; only the fields the setup driver reads
  before a reset are laid down, by their offsets.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/// The platform SATA driver's ATA bus protocol.
#define ORN_ATA_BUS_PROTOCOL_GUID                                                                  \
  {                                                                                                \
    0xB2FA4764, 0x3B6E, 0x43D3, {                                                                  \
      0x91, 0xDF, 0x87, 0xD1, 0x5A, 0x3E, 0x56, 0x68                                               \
    }                                                                                              \
  }

inline EFI_GUID gOrnAtaBusProtocolGuid = ORN_ATA_BUS_PROTOCOL_GUID;

// Where the protocol and its device records keep what this step reads.
#define ATA_BUS_DEVICE_LIST_FIELD 11      ///< pointer-sized field of the interface: first device
#define ATA_BUS_NON_DATA_COMMAND_FIELD 22 ///< pointer-sized field: ATA_BUS_NON_DATA_COMMAND
#define ATA_DEVICE_NEXT_OFFSET 920        ///< next device record, NULL at the end
#define ATA_DEVICE_PORT_OFFSET 187        ///< u16 port, 0xFFFF when none
#define ATA_DEVICE_FLAGS_OFFSET 191       ///< u8; bit 6: the drive takes commands
#define ATA_DEVICE_FEATURES_OFFSET 291    ///< u16; bit 1 supported, bit 2 already off
#define ATA_DEVICE_FLAG_PRESENT 0x40
#define ATA_FEATURE_SSP_SUPPORTED 0x0002
#define ATA_FEATURE_SSP_DISABLED 0x0004

#define ATA_COMMAND_RECORD_SIZE 49
#define ATA_COMMAND_FEATURES_OFFSET 12 ///< u8 SET FEATURES sub-command
#define ATA_COMMAND_COUNT_OFFSET 14    ///< u16 little-endian sector count
#define ATA_COMMAND_OPCODE_OFFSET 23   ///< u8 ATA command
#define ATA_CMD_SET_FEATURES 0xEF
#define ATA_SET_FEATURES_DISABLE_SATA 0x90
#define ATA_SATA_FEATURE_SSP 6

/// Runs one non-data ATA command (a 49-byte command record) on a device record.
typedef EFI_STATUS(EFIAPI *ATA_BUS_NON_DATA_COMMAND)(IN VOID *Device, IN VOID *Command);
